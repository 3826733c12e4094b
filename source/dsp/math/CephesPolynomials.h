#pragma once

// The single-precision minimax polynomials (from Cephes) behind our branch-free logarithms and exponentials.
// The gates evaluate them on scalars a sample at a time, the filter design on four-lane vectors; one
// definition keeps both on the same coefficients. T is float or a compiler vector of floats.
namespace stillmoor::cephes
{
inline float broadcast(float, float c) noexcept
{
    return c;
}

template <typename Vector> Vector broadcast(Vector, float c) noexcept
{
    return Vector{} + c;
}

// For m in [sqrt (1/2) - 1, sqrt (2) - 1) and z = m * m: log (1 + m) = m - z / 2 + logSeries (m, z).
template <typename T> T logSeries(T m, T z) noexcept
{
    T y = broadcast(m, 7.0376836292e-2f);
    y = y * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    return y * m * z;
}

// For |r| <= ln (2) / 2 and z = r * r: e^r.
template <typename T> T expSeries(T r, T z) noexcept
{
    T p = broadcast(r, 1.9875691500e-4f);
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    return p * z + r + 1.0f;
}
} // namespace stillmoor::cephes

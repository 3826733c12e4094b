#pragma once

// The single-precision minimax polynomials (from Cephes) behind our branch-free logarithms and exponentials,
// and the range reductions in front of them. The gates evaluate them on scalars a sample at a time, the
// filter design on four-lane vectors; one definition keeps both on the same steps and coefficients. T is
// float or a compiler vector of floats, Bits int32_t or a compiler vector of them.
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

// ln (2) in two parts (Cody and Waite): the head has few enough bits that n times it is exact.
constexpr float ln2Head = 0.693359375f;
constexpr float ln2Tail = -2.12194440e-4f;
constexpr float log2e = 1.44269504088896341f;
// Mantissas below this are doubled, so the logarithm's polynomial works around 1 from both sides.
constexpr float sqrtHalf = 0.707106781186547524f;

// The nearest integer, ties to even, for |x| below 2^22: adding 1.5 * 2^23 leaves no fraction bits.
template <typename T> T roundToInteger(T x) noexcept
{
    return (x + 12582912.0f) - 12582912.0f;
}

// For the bits of a positive normal float x = m * 2^e with m in [0.5, 1): e, and the bits of m.
template <typename Bits> Bits exponentOfBits(Bits bits) noexcept
{
    return ((bits >> 23) & 0xff) - 126;
}

template <typename Bits> Bits mantissaOfBits(Bits bits) noexcept
{
    return (bits & 0x007fffff) | 0x3f000000;
}

// For n, the nearest integer to x / ln (2): r = x - n ln (2), with |r| <= ln (2) / 2.
template <typename T> T expRemainder(T x, T n) noexcept
{
    const T r = x - n * ln2Head;
    return r - n * ln2Tail;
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

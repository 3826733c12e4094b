#pragma once

#include "dsp/math/CephesPolynomials.h"
#include "dsp/math/EightLaneVectors.h"

// Branch-free logarithm, exponential and sine-cosine on vectors of four or eight lanes (Vec, Vec8), good to
// about one unit in the last place. Each lane runs the same operations whatever the lane count, so the two
// widths give the same results where both fuse the same multiply-adds. Always inlined, so that they take
// the instructions of the function that calls them.
namespace stillmoor::simd
{
template <typename V> struct LaneBits;
template <> struct LaneBits<Vec>
{
    using Type = IVec;
};
template <> struct LaneBits<Vec8>
{
    using Type = IVec8;
};
template <typename V> using BitsOf = typename LaneBits<V>::Type;

template <typename V>
__attribute__((always_inline)) inline V select(BitsOf<V> mask, V whereSet, V elsewhere) noexcept
{
    using Bits = BitsOf<V>;
    return (V)((mask & (Bits)whereSet) | (~mask & (Bits)elsewhere));
}

template <typename V> __attribute__((always_inline)) inline V flipSign(V v, BitsOf<V> mask) noexcept
{
    using Bits = BitsOf<V>;
    return (V)((Bits)v ^ (mask & (int32_t)0x80000000));
}

// Natural logarithm of positive normal values (Cephes' single-precision polynomial).
template <typename V> __attribute__((always_inline)) inline V logPositive(V x) noexcept
{
    using Bits = BitsOf<V>;
    const Bits bits = (Bits)x;
    Bits exponent = cephes::exponentOfBits(bits);
    V m = (V)cephes::mantissaOfBits(bits); // mantissa in [0.5, 1)

    // Mantissas below sqrt(1/2) are doubled so the polynomial works around 1 from both sides.
    const Bits small = m < splatAs<V>(cephes::sqrtHalf);
    exponent += small;
    m = select<V>(small, m + m, m) - 1.0f;
    const V e = __builtin_convertvector(exponent, V);

    const V z = m * m;
    V y = cephes::logSeries(m, z);
    y += e * cephes::ln2Tail;
    y -= 0.5f * z;
    return m + y + e * cephes::ln2Head;
}

// e^x (Cephes' single-precision polynomial), held inside the normal float range.
template <typename V> __attribute__((always_inline)) inline V exponential(V x) noexcept
{
    using Bits = BitsOf<V>;
    x = select<V>(x < splatAs<V>(-87.0f), splatAs<V>(-87.0f), x);
    x = select<V>(x > splatAs<V>(88.0f), splatAs<V>(88.0f), x);

    const V n = cephes::roundToInteger(x * cephes::log2e);
    x = cephes::expRemainder(x, n);

    const V z = x * x;
    const V y = cephes::expSeries(x, z);

    const Bits scale = (__builtin_convertvector(n, Bits) + 127) << 23;
    return y * (V)scale;
}

// sin and cos together: reduction by pi/2 in three parts (Cody and Waite), then Cephes' polynomials on
// [-pi/4, pi/4] and the quadrant's swap and signs.
template <typename V> __attribute__((always_inline)) inline void sineCosine(V x, V& sine, V& cosine) noexcept
{
    using Bits = BitsOf<V>;
    const V q = cephes::roundToInteger(x * 0.636619772367581343f);
    V r = x - q * 1.5703125f;
    r = r - q * 4.837512969970703125e-4f;
    r = r - q * 7.54978995489188216e-8f;

    const V z = r * r;
    V s = splatAs<V>(-1.9515295891e-4f);
    s = s * z + 8.3321608736e-3f;
    s = s * z - 1.6666654611e-1f;
    s = s * z * r + r;

    V c = splatAs<V>(2.443315711809948e-5f);
    c = c * z - 1.388731625493765e-3f;
    c = c * z + 4.166664568298827e-2f;
    c = c * z * z - 0.5f * z + 1.0f;

    const Bits quadrant = __builtin_convertvector(q, Bits);
    const Bits swap = (quadrant & 1) != 0;
    sine = flipSign<V>(select<V>(swap, c, s), (quadrant & 2) != 0);
    cosine = flipSign<V>(select<V>(swap, s, c), ((quadrant + 1) & 2) != 0);
}
} // namespace stillmoor::simd

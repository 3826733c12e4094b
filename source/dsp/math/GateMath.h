#pragma once

#include "dsp/math/CephesPolynomials.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

// Arithmetic shared by the gates and the tail shaper.
//
// fastLog10 and fastExp exist because the per-sample stage needs several logarithms and exponentials per
// sample. They are branch-free and call nothing, so a loop over a run of samples vectorises, and they stay
// within about one unit in the last place of the library functions, which is all the gates' arithmetic
// can tell apart.
namespace stillmoor
{
// ln (10) / 20: a gain in dB to the exponent of its linear value.
constexpr float dbToExponent = 0.115129255f;

// The one-pole coefficient of a time constant: the product of time and rate in double, the rest in single
// precision, so that every stage rounds its coefficients the same way.
inline float onePoleCoefficient(double seconds, double sampleRate) noexcept
{
    return std::exp(-1.0f / (float)(seconds * sampleRate));
}

namespace detail
{
inline int32_t floatBits(float x) noexcept
{
    int32_t i;
    std::memcpy(&i, &x, sizeof i);
    return i;
}

inline float bitsFloat(int32_t i) noexcept
{
    float x;
    std::memcpy(&x, &i, sizeof x);
    return x;
}

using Lane = float __attribute__((vector_size(16)));

// x in the low lane of a vector register, the other lanes whatever that register holds. The helpers below
// read the low lane alone; GCC would otherwise clear the other lanes of every operand first, an instruction
// more on the recurrences they sit in. Clang sees for itself that only the low lane is read.
inline Lane inLowLane(float x) noexcept
{
#if defined(__SSE__) && !defined(__clang__)
    Lane v;
    asm("" : "=x"(v) : "0"(x));
    return v;
#else
    return Lane{x};
#endif
}
} // namespace detail

// a where compare (x, y) holds, else b (compare is std::less<> or another comparison object; a NaN compares
// false), by a compare mask and a blend in the float registers instead of a jump: the detectors' choices
// follow the signal sample by sample, which no branch predictor can follow, and a mask taken through the
// integer registers would add their round trip to the recurrence it sits in.
template <typename Compare>
inline float chooseWhere(Compare compare, float x, float y, float a, float b) noexcept
{
    using detail::inLowLane;
    const detail::Lane chosen = compare(inLowLane(x), inLowLane(y)) ? inLowLane(a) : inLowLane(b);
    return chosen[0];
}

// std::max (a, b) and std::min (a, b) exactly, signed zeros and NaNs included, as one maximum or minimum
// instruction: the compilers otherwise build them from a compare and a blend, or a jump, when the operands
// come from a recurrence. maxss (x, y) and minss (x, y) give y unless x is strictly larger or smaller, which
// is std::max (y, x) and std::min (y, x).
#if defined(__SSE__)
inline float largerOf(float a, float b) noexcept
{
    return _mm_cvtss_f32(_mm_max_ss((__m128)detail::inLowLane(b), (__m128)detail::inLowLane(a)));
}
inline float smallerOf(float a, float b) noexcept
{
    return _mm_cvtss_f32(_mm_min_ss((__m128)detail::inLowLane(b), (__m128)detail::inLowLane(a)));
}
#else
inline float largerOf(float a, float b) noexcept
{
    return std::max(a, b);
}
inline float smallerOf(float a, float b) noexcept
{
    return std::min(a, b);
}
#endif

// std::min (std::max (x, low), high), a NaN x passing through as there.
inline float clampBetween(float x, float low, float high) noexcept
{
    return smallerOf(largerOf(x, low), high);
}

// The same for each lane of a vector: a where x < 0 (a NaN compares false), else b.
inline detail::Lane chooseLanesWhereNegative(detail::Lane x, detail::Lane a, detail::Lane b) noexcept
{
#if defined(__SSE4_1__)
    return (detail::Lane)_mm_blendv_ps((__m128)b, (__m128)a, _mm_cmplt_ps((__m128)x, _mm_setzero_ps()));
#else
    using Mask = int32_t __attribute__((vector_size(16)));
    const Mask negative = (Mask)(x < detail::Lane{});
    return (detail::Lane)(((Mask)a & negative) | ((Mask)b & ~negative));
#endif
}

// clampBetween in each lane, with each lane's own bounds.
inline detail::Lane clampLanesBetween(detail::Lane x, detail::Lane low, detail::Lane high) noexcept
{
#if defined(__SSE__)
    return (detail::Lane)_mm_min_ps((__m128)high, _mm_max_ps((__m128)low, (__m128)x));
#else
    detail::Lane r;
    for (int lane = 0; lane < 4; ++lane)
        r[lane] = clampBetween(x[lane], low[lane], high[lane]);
    return r;
#endif
}

// log10 (x) for positive normal x; callers guard zero and tiny values themselves, as the gates must.
inline float fastLog10(float x) noexcept
{
    // x = m * 2^e with m in [sqrt (1/2), sqrt (2)), then log (m) from the Cephes minimax polynomial on m - 1.
    const int32_t bits = detail::floatBits(x);
    int32_t e = cephes::exponentOfBits(bits);
    float m = detail::bitsFloat(cephes::mantissaOfBits(bits)); // [0.5, 1)
    // Both sides are formed before the choice, so the choice is a blend and the loop stays branch-free.
    const bool low = m < cephes::sqrtHalf;
    const float doubled = m + m - 1.0f;
    const float single = m - 1.0f;
    e -= low ? 1 : 0;
    m = low ? doubled : single;

    const float z = m * m;
    float y = cephes::logSeries(m, z);
    y -= 0.5f * z;

    // log10 (e) and log10 (2) split into a short head (exact products) and a tail, smallest terms first.
    const float fe = (float)e;
    float r = y * 7.00731903251827651129e-4f;
    r += m * 7.00731903251827651129e-4f;
    r += fe * 2.48745663981195213739e-4f;
    r += y * 4.3359375e-1f;
    r += m * 4.3359375e-1f;
    r += fe * 3.0078125e-1f;
    return r;
}

// exp (x) for |x| up to about 87; exactly 1 at 0, so unity gains stay exact.
inline float fastExp(float x) noexcept
{
    x = std::min(std::max(x, -87.0f), 88.0f);

    // x = n ln (2) + r with n the nearest integer (rounded without a library call), |r| <= ln (2) / 2.
    const float n = cephes::roundToInteger(x * cephes::log2e);
    const float r = cephes::expRemainder(x, n);

    const float z = r * r;
    const float p = cephes::expSeries(r, z);

    return p * detail::bitsFloat(((int32_t)n + 127) << 23);
}
} // namespace stillmoor

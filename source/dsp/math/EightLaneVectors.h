#pragma once

#include "dsp/math/FourLaneVectors.h"

#include <cstdlib>

// Eight-lane float vectors for processors with AVX2 and FMA. Code on them is compiled for that processor
// alone (STILLMOOR_EIGHT_LANE_TARGET) and is chosen at run time, by a flag set from eightLanesAvailable()
// where the objects that use it are made, so no loader resolver is involved and sanitized builds run it
// too. Written over the same per-lane operations as a four-lane form, it gives the same results as that
// form's AVX2 copy (STILLMOOR_VECTOR_CLONES), which fuses the same multiply-adds.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STILLMOOR_EIGHT_LANES 1
#if defined(__clang__)
#define STILLMOOR_EIGHT_LANE_TARGET __attribute__((target("avx2,fma")))
#else
#define STILLMOOR_EIGHT_LANE_TARGET __attribute__((target("arch=x86-64-v3")))
#endif
#else
#define STILLMOOR_EIGHT_LANE_TARGET
#endif
// Helpers on eight lanes, always inlined: they take the instructions of the function compiled for eight
// lanes that calls them, so the baseline's way of passing such vectors (the ABI warning) never applies.
#define STILLMOOR_EIGHT_LANE_INLINE __attribute__((always_inline)) inline
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace stillmoor::simd
{
using Vec8 = float __attribute__((vector_size(32)));
using IVec8 = int32_t __attribute__((vector_size(32)));

// Not cached in a static: the first call on the audio thread would then take the guard of its
// initialisation. The processor's features are read once by __builtin_cpu_init and kept by the runtime.
// STILLMOOR_FOUR_LANES set to anything but empty keeps the four-lane forms on any processor, for the checks
// of that path (and to rule the eight-lane one out when something looks wrong). Read where the objects that
// choose are made, never on the audio thread.
inline bool eightLanesAvailable() noexcept
{
#if STILLMOOR_EIGHT_LANES
    const char* fourLanes = std::getenv("STILLMOOR_FOUR_LANES");
    if (fourLanes != nullptr && *fourLanes != 0)
        return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// Whether the four-lane functions run their AVX2 copy on such a processor: then the eight-lane forms give
// bit-identical results to them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(STILLMOOR_SINGLE_TARGET_BUILD)
constexpr bool fourLanesHaveAvx2Copy = true;
#else
constexpr bool fourLanesHaveAvx2Copy = false;
#endif

// Lane-count-generic helpers, so one template serves Vec and Vec8. Always inlined: the caller's target
// (AVX2 or baseline) decides the instructions.
template <typename V> constexpr int laneCount = (int)(sizeof(V) / sizeof(float));

template <typename V> __attribute__((always_inline)) inline V loadAs(const float* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

STILLMOOR_EIGHT_LANE_INLINE void store(float* p, Vec8 v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// Every lane x, the sign of a zero kept (0 + x would turn -0 into +0).
template <typename V> __attribute__((always_inline)) inline V splatAs(float x) noexcept
{
    if constexpr (laneCount<V> == 4)
        return V{x, x, x, x};
    else
        return V{x, x, x, x, x, x, x, x};
}

__attribute__((always_inline)) inline Vec reversedLanes(Vec v) noexcept
{
    return reversed(v);
}

STILLMOOR_EIGHT_LANE_INLINE Vec8 reversedLanes(Vec8 v) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
#else
    return __builtin_shuffle(v, IVec8{7, 6, 5, 4, 3, 2, 1, 0});
#endif
}

// Lanes picked from a (indices 0 to 7) and b (8 to 15).
template <int i0, int i1, int i2, int i3, int i4, int i5, int i6, int i7>
STILLMOOR_EIGHT_LANE_INLINE Vec8 shuffle8(Vec8 a, Vec8 b) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector(a, b, i0, i1, i2, i3, i4, i5, i6, i7);
#else
    return __builtin_shuffle(a, b, IVec8{i0, i1, i2, i3, i4, i5, i6, i7});
#endif
}
} // namespace stillmoor::simd

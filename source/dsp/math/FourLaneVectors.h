#pragma once

#include <cstdint>
#include <cstring>

// Four-lane float vectors through the compilers' vector extensions (SSE2 on x86-64, NEON on ARM), shared by
// the suppressor's transforms and its filter design.
// On x86-64 with GCC, functions marked so are compiled twice, for AVX2 with FMA and for the baseline, and
// the loader binds the copy the processor can run: the same four-lane arithmetic, with fused multiply-adds.
// Sanitized builds define STILLMOOR_SINGLE_TARGET_BUILD and keep the baseline copy alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(STILLMOOR_SINGLE_TARGET_BUILD)
#define STILLMOOR_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define STILLMOOR_VECTOR_CLONES
#endif

namespace stillmoor::simd
{
using Vec = float __attribute__((vector_size(16)));
using IVec = int32_t __attribute__((vector_size(16)));
constexpr int lanes = 4;

// Through memcpy, so no pointer needs any alignment.
inline Vec load(const float* p) noexcept
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Vec v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

inline Vec splat(float x) noexcept
{
    return Vec{x, x, x, x};
}

// Lanes picked from a (indices 0 to 3) and b (4 to 7).
template <int i0, int i1, int i2, int i3> inline Vec shuffle(Vec a, Vec b) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector(a, b, i0, i1, i2, i3);
#else
    return __builtin_shuffle(a, b, IVec{i0, i1, i2, i3});
#endif
}

inline Vec reversed(Vec v) noexcept
{
    return shuffle<3, 2, 1, 0>(v, v);
}
} // namespace stillmoor::simd

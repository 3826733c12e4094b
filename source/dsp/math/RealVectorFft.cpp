#include "dsp/math/VectorFft.h"

#include <cmath>

// This file is compiled without fused multiply-adds (see CMakeLists.txt): its bin passes give the same
// results on every processor and for four and eight lanes alike.

namespace stillmoor
{
namespace
{
using namespace simd;

#define STILLMOOR_INLINE __attribute__((always_inline)) inline

constexpr double twoPi = 6.283185307179586476925286766559;

// Bin k of the real sequence from bins k and N - k of the half-size transform Z of its even (real parts)
// and odd (imaginary parts) samples: X = E + W^k (-j D / 2) with E = (Z[k] + conj Z[N - k]) / 2,
// D = Z[k] - conj Z[N - k] and W^k = e^(-j 2 pi k / 2N). For floats and for vectors of bins alike.
struct SeparateBin
{
    template <typename T>
    STILLMOOR_INLINE void operator()(T aRe, T aIm, T bRe, T bIm, T wRe, T wIm, T& xRe, T& xIm) const noexcept
    {
        const T evenRe = (aRe + bRe) * 0.5f, evenIm = (aIm - bIm) * 0.5f;
        const T oddRe = (aIm + bIm) * 0.5f, oddIm = (bRe - aRe) * 0.5f; // -j D / 2
        xRe = evenRe + (oddRe * wRe - oddIm * wIm);
        xIm = evenIm + (oddRe * wIm + oddIm * wRe);
    }
};

// The reverse: Z'[k] = (X[k] + conj X[N - k]) + j (X[k] - conj X[N - k]) W^-k, twice the half-size spectrum
// of the even and odd samples.
struct CombineBin
{
    template <typename T>
    STILLMOOR_INLINE void operator()(T aRe, T aIm, T bRe, T bIm, T wRe, T wIm, T& zRe, T& zIm) const noexcept
    {
        const T sumRe = aRe + bRe, sumIm = aIm - bIm;
        const T diffRe = aRe - bRe, diffIm = aIm + bIm;
        const T rotatedRe = diffRe * wRe + diffIm * wIm, rotatedIm = diffIm * wRe - diffRe * wIm;
        zRe = sumRe - rotatedIm;
        zIm = sumIm + rotatedRe;
    }
};

// pair(in[k], in[N - k], W^k) into out[k] for k = 1 to N - 1: one bin at a time up to the first full vector,
// then a vector of bins at a time against their mirror bins, taken in reverse. Without outIm (nullptr) the
// real parts alone, without outRe the imaginary parts alone.
template <typename V, typename Pair>
STILLMOOR_INLINE void forBinPairs(int half, const float* inRe, const float* inIm, const float* wRe,
                                  const float* wIm, float* outRe, float* outIm, Pair pair) noexcept
{
    constexpr int lanes = laneCount<V>;
    for (int k = 1; k < lanes; ++k)
    {
        float xRe, xIm;
        pair(inRe[k], inIm[k], inRe[half - k], inIm[half - k], wRe[k], wIm[k], xRe, xIm);
        if (outRe != nullptr)
            outRe[k] = xRe;
        if (outIm != nullptr)
            outIm[k] = xIm;
    }
    for (int k = lanes; k < half; k += lanes)
    {
        V xRe, xIm;
        pair(loadAs<V>(inRe + k), loadAs<V>(inIm + k),
             reversedLanes(loadAs<V>(inRe + half - k - (lanes - 1))),
             reversedLanes(loadAs<V>(inIm + half - k - (lanes - 1))), loadAs<V>(wRe + k), loadAs<V>(wIm + k),
             xRe, xIm);
        if (outRe != nullptr)
            store(outRe + k, xRe);
        if (outIm != nullptr)
            store(outIm + k, xIm);
    }
}

// Real parts into even samples, imaginary parts into odd ones.
STILLMOOR_INLINE void interleave(const float* re, const float* im, int numPairs, float* x, Vec) noexcept
{
    for (int n = 0; n < numPairs; n += 4)
    {
        const Vec a = load(re + n), b = load(im + n);
        store(x + 2 * n, shuffle<0, 4, 1, 5>(a, b));
        store(x + 2 * n + 4, shuffle<2, 6, 3, 7>(a, b));
    }
}

STILLMOOR_EIGHT_LANE_INLINE void interleave(const float* re, const float* im, int half, float* x,
                                            Vec8) noexcept
{
    for (int n = 0; n < half; n += 8)
    {
        const Vec8 a = loadAs<Vec8>(re + n), b = loadAs<Vec8>(im + n);
        store(x + 2 * n, shuffle8<0, 8, 1, 9, 2, 10, 3, 11>(a, b));
        store(x + 2 * n + 8, shuffle8<4, 12, 5, 13, 6, 14, 7, 15>(a, b));
    }
}
} // namespace

template <int order> RealVectorFft<order>::RealVectorFft() noexcept
{
    for (int k = 0; k < half; ++k)
    {
        const double angle = -twoPi * (double)k / (double)size;
        rotationRe[k] = (float)std::cos(angle);
        rotationIm[k] = (float)std::sin(angle);
    }
}

template <int order>
template <typename V>
STILLMOOR_INLINE void RealVectorFft<order>::forwardOn(Input layout, const float* x, const float* window,
                                                      float* binRe, float* binIm) const noexcept
{
    // The half-size transform reads the even and odd samples where they lie.
    float zRe[(size_t)half], zIm[(size_t)half];
    if constexpr (laneCount<V> == 8)
        halfTransform.forwardOfRealEightLanes(layout, x, window, zRe, zIm);
    else
        halfTransform.forwardOfRealFourLanes(layout, x, window, zRe, zIm);

    // Bins 0 and N pair Z[0] with itself: the sum and the difference of its two parts, both real.
    if (binRe != nullptr)
    {
        binRe[0] = zRe[0] + zIm[0];
        binRe[half] = zRe[0] - zIm[0];
    }
    if (binIm != nullptr)
    {
        binIm[0] = 0.0f;
        binIm[half] = 0.0f;
    }
    forBinPairs<V>(half, zRe, zIm, rotationRe, rotationIm, binRe, binIm, SeparateBin{});
}

template <int order>
template <typename V>
STILLMOOR_INLINE void RealVectorFft<order>::forwardOfPartsOn(Input layout, const float* x,
                                                             const float* window, float* binRe,
                                                             float* binIm) const noexcept
{
    // The real or the imaginary parts alone in forms of their own, which leave out the other parts'
    // arithmetic.
    if (binIm == nullptr)
        forwardOn<V>(layout, x, window, binRe, nullptr);
    else if (binRe == nullptr)
        forwardOn<V>(layout, x, window, nullptr, binIm);
    else
        forwardOn<V>(layout, x, window, binRe, binIm);
}

template <int order>
template <typename V>
STILLMOOR_INLINE void RealVectorFft<order>::inverseOn(const float* binRe, const float* binIm, float* x,
                                                      int numSamples) const noexcept
{
    float zRe[(size_t)half], zIm[(size_t)half], packedRe[(size_t)half], packedIm[(size_t)half];
    zRe[0] = binRe[0] + binRe[half];
    zIm[0] = binRe[0] - binRe[half];
    forBinPairs<V>(half, binRe, binIm, rotationRe, rotationIm, zRe, zIm, CombineBin{});
    // The inverse as the forward transform with the parts swapped on both sides (see VectorFft::inverse).
    if constexpr (laneCount<V> == 8)
        halfTransform.forwardEightLanes(zIm, zRe, packedIm, packedRe, numSamples / 2);
    else
        halfTransform.forwardFourLanes(zIm, zRe, packedIm, packedRe, numSamples / 2);
    interleave(packedRe, packedIm, numSamples / 2, x, V{});
}

template <int order>
void RealVectorFft<order>::forwardOfLayout(Input layout, const float* x, const float* window, float* binRe,
                                           float* binIm) const noexcept
{
    if (eightLanes)
        forwardEightLanes(layout, x, window, binRe, binIm);
    else
        forwardFourLanes(layout, x, window, binRe, binIm);
}

template <int order>
void RealVectorFft<order>::forward(const float* x, float* binRe, float* binIm) const noexcept
{
    forwardOfLayout(Input::interleaved, x, nullptr, binRe, binIm);
}

template <int order>
void RealVectorFft<order>::forwardWindowed(const float* x, const float* window, float* binRe,
                                           float* binIm) const noexcept
{
    forwardOfLayout(Input::windowed, x, window, binRe, binIm);
}

template <int order> void RealVectorFft<order>::forwardOfEven(const float* x, float* binRe) const noexcept
{
    forwardOfLayout(Input::even, x, nullptr, binRe, nullptr);
}

template <int order>
void RealVectorFft<order>::forwardOfLowerHalf(const float* x, float* binRe, float* binIm) const noexcept
{
    forwardOfLayout(Input::lowerHalf, x, nullptr, binRe, binIm);
}

template <int order>
void RealVectorFft<order>::inverse(const float* binRe, const float* binIm, float* x) const noexcept
{
    inverseFirst(binRe, binIm, x, size);
}

template <int order>
void RealVectorFft<order>::inverseFirst(const float* binRe, const float* binIm, float* x,
                                        int numSamples) const noexcept
{
    if (eightLanes)
        inverseEightLanes(binRe, binIm, x, numSamples);
    else
        inverseFourLanes(binRe, binIm, x, numSamples);
}

template <int order>
STILLMOOR_VECTOR_CLONES void RealVectorFft<order>::forwardFourLanes(Input layout, const float* x,
                                                                    const float* window, float* binRe,
                                                                    float* binIm) const noexcept
{
    forwardOfPartsOn<Vec>(layout, x, window, binRe, binIm);
}

template <int order>
STILLMOOR_VECTOR_CLONES void RealVectorFft<order>::inverseFourLanes(const float* binRe, const float* binIm,
                                                                    float* x, int numSamples) const noexcept
{
    inverseOn<Vec>(binRe, binIm, x, numSamples);
}

template <int order>
STILLMOOR_EIGHT_LANE_TARGET void RealVectorFft<order>::forwardEightLanes(Input layout, const float* x,
                                                                         const float* window, float* binRe,
                                                                         float* binIm) const noexcept
{
#if STILLMOOR_EIGHT_LANES
    forwardOfPartsOn<Vec8>(layout, x, window, binRe, binIm);
#else
    forwardFourLanes(layout, x, window, binRe, binIm);
#endif
}

template <int order>
STILLMOOR_EIGHT_LANE_TARGET void RealVectorFft<order>::inverseEightLanes(const float* binRe,
                                                                         const float* binIm, float* x,
                                                                         int numSamples) const noexcept
{
#if STILLMOOR_EIGHT_LANES
    inverseOn<Vec8>(binRe, binIm, x, numSamples);
#else
    inverseFourLanes(binRe, binIm, x, numSamples);
#endif
}

template class RealVectorFft<9>;
template class RealVectorFft<10>;
} // namespace stillmoor

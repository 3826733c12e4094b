#pragma once

#include "dsp/math/EightLaneVectors.h"

#include <cstddef>

// The suppressor's own transforms. JUCE's FFTW binding plans for unaligned buffers, which keeps FFTW off
// its vector code, and its real-input plans take scratch memory from the heap on every call; these run on
// four-lane vectors (eight where the processor has AVX2 and FMA, with the same results) over fixed-size
// tables filled at construction, so the audio thread only computes.
namespace stillmoor
{
template <int order> class RealVectorFft;

// DFT of 2^order complex values in split form (real and imaginary parts in separate arrays), unscaled:
// out[m] = sum of in[n] e^(-j 2 pi m n / size). Radix-4 Stockham stages, the last one radix-2 for odd
// orders; the twiddles are computed in double and rounded once.
template <int order> class VectorFft
{
public:
    static_assert(order >= 4 && order <= 10, "the first stage works on four butterflies at a time");
    static constexpr int size = 1 << order;

    VectorFft() noexcept;

    // The input and output arrays must not overlap.
    void forward(const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept;

    // out[m] = sum of in[n] e^(+j 2 pi m n / size), unscaled: swapping the parts of z gives j conj(z), so
    // the forward transform with swapped parts on both sides is the inverse one.
    void inverse(const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept
    {
        forward(inIm, inRe, outIm, outRe);
    }

    // Eight lanes where the processor can; tests turn them off to compare the two forms.
    bool eightLanes = simd::eightLanesAvailable();

private:
    template <int> friend class RealVectorFft;

    void forwardFourLanes(const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept;
    void forwardEightLanes(const float* inRe, const float* inIm, float* outRe, float* outIm) const noexcept;

    static constexpr int numRadix4Stages = order / 2;
    static constexpr int numTwiddles = size / 3 + 1; // size / 4 + size / 16 + ... of the radix-4 stages

    // For each radix-4 stage of sub-size n in turn, for p = 0 to n / 4 - 1: e^(-j 2 pi r p / n), r = 1 to 3.
    float twiddleRe[3][(std::size_t)numTwiddles] = {};
    float twiddleIm[3][(std::size_t)numTwiddles] = {};
};

// Real sequences of 2^order values through the complex transform of half that size: the even samples go in
// as real parts and the odd ones as imaginary parts, and one pass over the bins separates the two spectra.
template <int order> class RealVectorFft
{
public:
    static constexpr int size = 1 << order;
    static constexpr int numBins = size / 2 + 1;

    RealVectorFft() noexcept;

    // Bins 0 to size / 2 of the unscaled DFT of the size real values x.
    void forward(const float* x, float* binRe, float* binIm) const noexcept;

    // x[n] = sum over all size bins of X[k] e^(+j 2 pi k n / size), unscaled, for the spectrum of a real
    // sequence given by its bins 0 to size / 2 (the others are their conjugates). The imaginary parts of
    // bins 0 and size / 2 are taken as 0.
    void inverse(const float* binRe, const float* binIm, float* x) const noexcept;

    // Eight lanes where the processor can, in the bin passes and the half-size transform alike.
    bool eightLanes = simd::eightLanesAvailable();

private:
    static constexpr int half = size / 2;

    template <typename V> void forwardOn(const float* x, float* binRe, float* binIm) const noexcept;
    template <typename V> void inverseOn(const float* binRe, const float* binIm, float* x) const noexcept;
    void forwardFourLanes(const float* x, float* binRe, float* binIm) const noexcept;
    void forwardEightLanes(const float* x, float* binRe, float* binIm) const noexcept;
    void inverseFourLanes(const float* binRe, const float* binIm, float* x) const noexcept;
    void inverseEightLanes(const float* binRe, const float* binIm, float* x) const noexcept;

    VectorFft<order - 1> halfTransform;
    // e^(-j 2 pi k / size), k = 0 to size / 2 - 1.
    float rotationRe[(std::size_t)half] = {};
    float rotationIm[(std::size_t)half] = {};
};
} // namespace stillmoor

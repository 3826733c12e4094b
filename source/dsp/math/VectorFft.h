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

    // Outputs 0 to numOutputs - 1 of forward alone, the same values; numOutputs is size, or a multiple of
    // eight up to the last stage's stride (size / 4 for even orders, size / 2 for odd ones).
    void forwardFirst(const float* inRe, const float* inIm, float* outRe, float* outIm,
                      int numOutputs) const noexcept;

    // Eight lanes where the processor can; tests turn them off to compare the two forms.
    bool eightLanes = simd::eightLanesAvailable();

private:
    template <int> friend class RealVectorFft;

    void forwardFourLanes(const float* inRe, const float* inIm, float* outRe, float* outIm,
                          int numOutputs) const noexcept;
    void forwardEightLanes(const float* inRe, const float* inIm, float* outRe, float* outIm,
                           int numOutputs) const noexcept;

    // For the real transforms: all outputs for the input n = x[2n] + j x[2n + 1] of a real sequence x of
    // twice the size, read as the first stage takes them, without a pass that splits them.
    enum class RealInput
    {
        interleaved,
        windowed,  // of the products x[n] window[n]
        even,      // x[2 size - n] = x[n], given by its values 0 to size
        lowerHalf, // x[n] = 0 for n = size + 1 to 2 size - 1, not read
    };
    void forwardOfRealFourLanes(RealInput layout, const float* x, const float* window, float* outRe,
                                float* outIm) const noexcept;
    void forwardOfRealEightLanes(RealInput layout, const float* x, const float* window, float* outRe,
                                 float* outIm) const noexcept;
    template <typename V>
    void forwardOfRealOn(RealInput layout, const float* x, const float* window, float* outRe,
                         float* outIm) const noexcept;
    template <typename V, typename Input>
    void forwardFrom(const Input& input, float* outRe, float* outIm, int numOutputs) const noexcept;

    static constexpr int numRadix4Stages = order / 2;
    static constexpr int numTwiddles = size / 3 + 1; // size / 4 + size / 16 + ... of the radix-4 stages

    // For each radix-4 stage of sub-size n in turn, for p = 0 to n / 4 - 1: e^(-j 2 pi r p / n), r = 1 to 3.
    float twiddleRe[3][(std::size_t)numTwiddles] = {};
    float twiddleIm[3][(std::size_t)numTwiddles] = {};
    // The second stage's twiddles, each repeated four times: eight lanes take those of two butterfly groups
    // in one load.
    float pairedTwiddleRe[3][(std::size_t)size / 4] = {};
    float pairedTwiddleIm[3][(std::size_t)size / 4] = {};
    // The first stage's twiddles, each eight in the lane order in which eight lanes split the real
    // transforms' samples: 0, 1, 4, 5, 2, 3, 6, 7.
    float splitTwiddleRe[3][(std::size_t)size / 4] = {};
    float splitTwiddleIm[3][(std::size_t)size / 4] = {};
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

    // The same for the values x[n] window[n] (each product rounded to float), without a pass of their own;
    // window nullptr: x alone.
    void forwardWindowed(const float* x, const float* window, float* binRe, float* binIm) const noexcept;

    // x[n] = sum over all size bins of X[k] e^(+j 2 pi k n / size), unscaled, for the spectrum of a real
    // sequence given by its bins 0 to size / 2 (the others are their conjugates). The imaginary parts of
    // bins 0 and size / 2 are taken as 0.
    void inverse(const float* binRe, const float* binIm, float* x) const noexcept;

    // The same for a real, even sequence (x[size - n] = x[n]) given by its values 0 to size / 2, whose
    // spectrum is real and even: the real parts of bins 0 to size / 2 alone, as forward gives them.
    void forwardOfEven(const float* x, float* binRe) const noexcept;

    // forward for a sequence whose values past the middle, size / 2 + 1 to size - 1, are zero: they are not
    // read, and the work on them is left out. The same bins as forward gives with those values +0; binRe
    // nullptr: the imaginary parts alone.
    void forwardOfLowerHalf(const float* x, float* binRe, float* binIm) const noexcept;

    // Samples 0 to numSamples - 1 of inverse alone, the same values; numSamples is a multiple of 16 up to
    // the half-size transform's last stride times two (size / 4 for even orders of that transform).
    void inverseFirst(const float* binRe, const float* binIm, float* x, int numSamples) const noexcept;

    // Eight lanes where the processor can, in the bin passes and the half-size transform alike.
    bool eightLanes = simd::eightLanesAvailable();

private:
    static constexpr int half = size / 2;

    using Input = typename VectorFft<order - 1>::RealInput;

    // binIm nullptr: the real parts alone; binRe nullptr: the imaginary parts alone.
    template <typename V>
    void forwardOn(Input layout, const float* x, const float* window, float* binRe,
                   float* binIm) const noexcept;
    // forwardOn in the form for whichever parts are asked for.
    template <typename V>
    void forwardOfPartsOn(Input layout, const float* x, const float* window, float* binRe,
                          float* binIm) const noexcept;
    template <typename V>
    void inverseOn(const float* binRe, const float* binIm, float* x, int numSamples) const noexcept;
    // The lane count chosen, for every layout.
    void forwardOfLayout(Input layout, const float* x, const float* window, float* binRe,
                         float* binIm) const noexcept;
    void forwardFourLanes(Input layout, const float* x, const float* window, float* binRe,
                          float* binIm) const noexcept;
    void forwardEightLanes(Input layout, const float* x, const float* window, float* binRe,
                           float* binIm) const noexcept;
    void inverseFourLanes(const float* binRe, const float* binIm, float* x, int numSamples) const noexcept;
    void inverseEightLanes(const float* binRe, const float* binIm, float* x, int numSamples) const noexcept;

    VectorFft<order - 1> halfTransform;
    // e^(-j 2 pi k / size), k = 0 to size / 2 - 1.
    float rotationRe[(std::size_t)half] = {};
    float rotationIm[(std::size_t)half] = {};
};
} // namespace stillmoor

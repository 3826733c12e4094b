#include "dsp/MinimumPhaseFilter.h"

#include "dsp/math/FourLaneVectors.h"
#include "dsp/math/HannWindow.h"
#include "dsp/math/VectorFunctions.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// The design and the filtering run once per 64 samples, so they are written for speed: four-lane vectors
// through the compilers' vector extensions (SSE2 on x86-64, NEON on ARM; eight lanes for the design and the
// filter sums where AVX2 and FMA are there), the design's transforms at half size on real data, polynomial
// logarithms and exponentials good to about one unit in the last place instead of a library call per value,
// and filter sums over contiguous history. They match the plain form of the same arithmetic to float
// rounding; only the order in which the sums are taken differs.

namespace
{
using namespace stillmoor;
using namespace stillmoor::simd;

inline float horizontalSum(Vec v) noexcept
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// Both filters over one channel's history, newest sample first.
inline void filterSums(const float* previous, const float* next, const float* history, float& yPrevious,
                       float& yNext) noexcept
{
    Vec p0{}, p1{}, n0{}, n1{};
    for (int k = 0; k < firLength; k += 2 * lanes)
    {
        const Vec h0 = load(history + k), h1 = load(history + k + lanes);
        p0 += load(previous + k) * h0;
        p1 += load(previous + k + lanes) * h1;
        n0 += load(next + k) * h0;
        n1 += load(next + k + lanes) * h1;
    }
    yPrevious = horizontalSum(p0 + p1);
    yNext = horizontalSum(n0 + n1);
}

// The same for two channels at once, so each pair of coefficient vectors is loaded once.
inline void filterSumsStereo(const float* previous, const float* next, const float* historyL,
                             const float* historyR, float (&yPrevious)[2], float (&yNext)[2]) noexcept
{
    Vec pl0{}, pl1{}, nl0{}, nl1{}, pr0{}, pr1{}, nr0{}, nr1{};
    for (int k = 0; k < firLength; k += 2 * lanes)
    {
        const Vec a0 = load(previous + k), a1 = load(previous + k + lanes);
        const Vec b0 = load(next + k), b1 = load(next + k + lanes);
        const Vec l0 = load(historyL + k), l1 = load(historyL + k + lanes);
        const Vec r0 = load(historyR + k), r1 = load(historyR + k + lanes);
        pl0 += a0 * l0;
        pl1 += a1 * l1;
        nl0 += b0 * l0;
        nl1 += b1 * l1;
        pr0 += a0 * r0;
        pr1 += a1 * r1;
        nr0 += b0 * r0;
        nr1 += b1 * r1;
    }
    yPrevious[0] = horizontalSum(pl0 + pl1);
    yNext[0] = horizontalSum(nl0 + nl1);
    yPrevious[1] = horizontalSum(pr0 + pr1);
    yNext[1] = horizontalSum(nr0 + nr1);
}

// The write position moves down, so the history reads forward from it; returns the new position.
inline int32_t pushSample(float* line, int32_t& writeIndex, float x) noexcept
{
    const int32_t p = (writeIndex - 1) & (firLength - 1);
    writeIndex = p;
    line[p] = x;
    line[p + firLength] = x;
    return p;
}

// Smoothstep from the previous filter (first sample) to the new one (last sample).
inline float crossfadeWeight(int i, int numSamples) noexcept
{
    const float a = numSamples == 1 ? 1.0f : (float)i / (float)(numSamples - 1);
    return (3.0f - 2.0f * a) * (a * a);
}

// The weights of a sub-block of numSamples, zero past its end, as the eight-lane filter reads them.
inline void crossfadeWeights(int numSamples, float (&weights)[subBlockSize]) noexcept
{
    for (int i = 0; i < subBlockSize; ++i)
        weights[i] = i < numSamples ? crossfadeWeight(i, numSamples) : 0.0f;
}

inline float crossfade(float yPrevious, float yNext, float w) noexcept
{
    return yPrevious * (1.0f - w) + yNext * w;
}

#if STILLMOOR_EIGHT_LANES
// The filter sums are most of a suppressing sub-block's work. Processors with AVX2 and FMA take them eight
// lanes at a time with fused multiply-adds: the same products and sums, with fewer roundings.
constexpr int historyLength = firLength - 1 + subBlockSize; // the sub-block and the 127 inputs before it

// A channel's inputs in time order: the 127 before the sub-block (from the delay line, newest first at
// the write position) and then the sub-block's own, with zeros after them up to a full sub-block.
inline void gatherHistory(const float* line, const float* input, int numSamples,
                          float (&history)[historyLength]) noexcept
{
    for (int k = 0; k < firLength - 1; ++k)
        history[firLength - 2 - k] = line[k];
    std::copy(input, input + numSamples, history + firLength - 1);
    std::fill(history + firLength - 1 + numSamples, std::end(history), 0.0f);
}

// Output sample i is the sum over j of tap 127 - j times history[i + j]: with the taps reversed once,
// neighbouring outputs of both filters build up side by side, each tap a broadcast and each history vector
// loaded once for both filters, and no load waits for a store of the same sample. The taps reversed are
// the same for every channel, so they are formed once per sub-block.
inline void reverseTaps(const float* taps, float (&reversed)[firLength]) noexcept
{
    for (int j = 0; j < firLength; ++j)
        reversed[j] = taps[firLength - 1 - j];
}

// The reversed taps of both filters and each channel's history, as filterEightLanes reads them: only copies,
// compiled for the same processor so that they move eight values at a time.
STILLMOOR_EIGHT_LANE_TARGET void gatherEightLaneInputs(const float* previousTaps, const float* nextTaps,
                                                       const float* const (&lines)[2],
                                                       const float* const* input, int numServed,
                                                       int numSamples, float (&previousReversed)[firLength],
                                                       float (&nextReversed)[firLength],
                                                       float (&history)[2][historyLength]) noexcept
{
    reverseTaps(previousTaps, previousReversed);
    reverseTaps(nextTaps, nextReversed);
    for (int ch = 0; ch < numServed; ++ch)
        gatherHistory(lines[ch], input[ch], numSamples, history[ch]);
}

// Outputs start to start + count - 1 (count at most 8 * numVectors) of both filters for numChannels
// channels at once, crossfaded. Each pair of tap broadcasts serves every channel; with two channels, three
// vectors of outputs per filter and channel give twelve independent sums, which leave the multiply-adds
// room where eight would keep them waiting on their own latency. Each output's sum runs over the taps in
// the same order whatever the grouping, so the samples are the same.
template <int numChannels, int numVectors>
STILLMOOR_EIGHT_LANE_TARGET STILLMOOR_EIGHT_LANE_INLINE void
filterPass(const float (&previousReversed)[firLength], const float (&nextReversed)[firLength],
           const float* const (&history)[numChannels], const float* weights,
           float* const (&output)[numChannels], int start, int count) noexcept
{
    Vec8 yPrevious[numChannels][numVectors] = {}, yNext[numChannels][numVectors] = {};
    for (int j = 0; j < firLength; ++j)
    {
        const float hp = previousReversed[j], hn = nextReversed[j];
        const Vec8 tapPrevious = {hp, hp, hp, hp, hp, hp, hp, hp};
        const Vec8 tapNext = {hn, hn, hn, hn, hn, hn, hn, hn};
        for (int ch = 0; ch < numChannels; ++ch)
            for (int v = 0; v < numVectors; ++v)
            {
                Vec8 x;
                std::memcpy(&x, history[ch] + start + j + 8 * v, sizeof x);
                // Kept in a register: the compiler would otherwise fold the load into both multiply-adds
                // and load the same misaligned vector twice, and the loads, not the multiply-adds, would
                // set the pace.
                asm("" : "+x"(x));
                yPrevious[ch][v] += tapPrevious * x;
                yNext[ch][v] += tapNext * x;
            }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // A whole pass is stored as it is blended; a shorter one through a buffer, its count of samples.
        float blended[8 * numVectors];
        const bool whole = count == 8 * numVectors;
        float* const to = whole ? output[ch] + start : blended;
        for (int v = 0; v < numVectors; ++v)
        {
            Vec8 w;
            std::memcpy(&w, weights + start + 8 * v, sizeof w);
            const Vec8 y = yPrevious[ch][v] * (1.0f - w) + yNext[ch][v] * w;
            std::memcpy(to + 8 * v, &y, sizeof y);
        }
        if (!whole)
            std::copy(blended, blended + count, output[ch] + start);
    }
}

// One channel, or a sub-block shorter than a whole one, in passes of 32 outputs.
STILLMOOR_EIGHT_LANE_TARGET void filterEightLanes(const float (&previousReversed)[firLength],
                                                  const float (&nextReversed)[firLength],
                                                  const float (&history)[historyLength], const float* weights,
                                                  float* output, int numSamples) noexcept
{
    const float* const histories[1] = {history};
    float* const outputs[1] = {output};
    for (int start = 0; start < numSamples; start += 32)
        filterPass<1, 4>(previousReversed, nextReversed, histories, weights, outputs, start,
                         std::min(32, numSamples - start));
}

// A whole stereo sub-block in passes of 24, 24 and 16 outputs.
STILLMOOR_EIGHT_LANE_TARGET void filterStereoSubBlockEightLanes(const float (&previousReversed)[firLength],
                                                                const float (&nextReversed)[firLength],
                                                                const float (&history)[2][historyLength],
                                                                const float* weights,
                                                                float* const* channels) noexcept
{
    static_assert(subBlockSize == 64, "the passes cover 64 outputs");
    const float* const histories[2] = {history[0], history[1]};
    float* const outputs[2] = {channels[0], channels[1]};
    filterPass<2, 3>(previousReversed, nextReversed, histories, weights, outputs, 0, 24);
    filterPass<2, 3>(previousReversed, nextReversed, histories, weights, outputs, 24, 24);
    filterPass<2, 2>(previousReversed, nextReversed, histories, weights, outputs, 48, 16);
}
#endif

// The design on vectors of V, the same operations in each lane for four and eight lanes.
template <typename V>
__attribute__((always_inline)) inline void
designSteps(const RealVectorFft<cepstrumOrder>& fft, const float (&gains)[numBins],
            const float (&window)[firLength], float (&folded)[cepstrumSize], float (&fir)[firLength]) noexcept
{
    constexpr int width = laneCount<V>;

    // Log gains of the even bins: the 1024-point grid sampled at the 512-point transform's spacing. Raised
    // to -140 dB first, so every value of the design stays finite.
    constexpr int numLogGains = cepstrumSize / 2 + 1;
    constexpr int paddedLogGains = (numLogGains + 7) / 8 * 8; // whole vectors of either width
    float magnitudes[paddedLogGains], logGains[paddedLogGains];
    for (int j = 0; j < numLogGains; ++j)
        magnitudes[j] = std::max(gains[2 * j], 1e-7f);
    std::fill(magnitudes + numLogGains, std::end(magnitudes), 1.0f);
    for (int j = 0; j < paddedLogGains; j += width)
        store(logGains + j, logPositive(loadAs<V>(magnitudes + j)));

    // A real, even log spectrum; its inverse is the real cepstrum, which is real and even too. The forward
    // transform of a real sequence has the same real parts as the inverse one, unscaled.
    // Bins 0 to 256 are written by each transform; only the padding that the vector passes also read needs
    // a value (clearing the whole arrays cost more than a tenth of the design).
    float re[paddedLogGains], im[paddedLogGains];
    std::fill(re + numLogGains, std::end(re), 0.0f);
    std::fill(im + numLogGains, std::end(im), 0.0f);
    fft.forwardOfEven(logGains, re);

    // Folding the anticausal half onto the causal one keeps the magnitude and makes the phase minimal. The
    // inverse transform's 1 / 512 and the fold's doubling are exact powers of two.
    constexpr int half = cepstrumSize / 2;
    constexpr float inverseScale = 1.0f / (float)cepstrumSize;
    // folded's entries past half are zero from construction on and never written.
    folded[0] = re[0] * inverseScale;
    for (int m = 1; m < half; ++m)
        folded[m] = re[m] * (2.0f * inverseScale);
    folded[half] = re[half] * inverseScale;

    // Its spectrum is that of a real sequence: bins 0 to 256 carry all of it, the others are their
    // conjugates, and so are their exponentials. Its real parts are the log gains again (the fold keeps the
    // even part of the cepstrum whole), so only the imaginary parts, the minimum phase, are formed.
    fft.forwardOfLowerHalf(folded, nullptr, im);

    // Complex exponential back to a spectrum. The exponentials of the log gains are the gains themselves,
    // without the rounding of a logarithm and an exponential. A zero phase keeps its sign, as the library's
    // complex exponential does.
    for (int m = 0; m < paddedLogGains; m += width)
    {
        const V y = loadAs<V>(im + m);
        const V magnitude = loadAs<V>(magnitudes + m);
        V sine, cosine;
        sineCosine(y, sine, cosine);
        store(re + m, magnitude * cosine);
        store(im + m, select<V>(y == splatAs<V>(0.0f), y, magnitude * sine));
    }

    // The minimum-phase response, real; its first taps under the falling half window.
    float response[firLength];
    fft.inverseFirst(re, im, response, firLength);
    for (int i = 0; i < firLength; ++i)
        fir[i] = response[i] * inverseScale * window[i];
}

STILLMOOR_VECTOR_CLONES void designFourLanes(const RealVectorFft<cepstrumOrder>& fft,
                                             const float (&gains)[numBins], const float (&window)[firLength],
                                             float (&folded)[cepstrumSize], float (&fir)[firLength]) noexcept
{
    designSteps<Vec>(fft, gains, window, folded, fir);
}

STILLMOOR_EIGHT_LANE_TARGET void designEightLanes(const RealVectorFft<cepstrumOrder>& fft,
                                                  const float (&gains)[numBins],
                                                  const float (&window)[firLength],
                                                  float (&folded)[cepstrumSize],
                                                  float (&fir)[firLength]) noexcept
{
#if STILLMOOR_EIGHT_LANES
    designSteps<Vec8>(fft, gains, window, folded, fir);
#else
    designFourLanes(fft, gains, window, folded, fir);
#endif
}

void setUnitImpulse(float (&fir)[firLength]) noexcept
{
    std::fill(std::begin(fir), std::end(fir), 0.0f);
    fir[0] = 1.0f;
}
} // namespace

void MinimumPhaseFilter::prepare() noexcept
{
    // The falling half of a 256-point Hann: 0.99996 at tap 0, exactly 0 at the last tap.
    for (int i = 0; i < firLength; ++i)
        firWindow[i] = hannValue(i + firLength, (float)(2 * firLength - 1));
    crossfadeWeights(subBlockSize, fullSubBlockWeights);

    reset();
}

void MinimumPhaseFilter::reset() noexcept
{
    atIdentity = false;
    setToIdentity();
    for (auto& line : delayLines)
        std::fill(std::begin(line), std::end(line), 0.0f);
    std::fill(std::begin(delayWriteIndex), std::end(delayWriteIndex), 0);
}

void MinimumPhaseFilter::setToIdentity() noexcept
{
    if (atIdentity)
        return;
    setUnitImpulse(synthesisFir);
    setUnitImpulse(previousFir);
    atIdentity = true;
}

bool MinimumPhaseFilter::canFilterOnEightLanes() noexcept
{
    return simd::eightLanesAvailable();
}

void MinimumPhaseFilter::design(const float (&gains)[numBins]) noexcept
{
    atIdentity = false;
    std::copy(std::begin(synthesisFir), std::end(synthesisFir), previousFir);
    if (eightLaneFilter)
        designEightLanes(cepstrumFft, gains, firWindow, foldedCepstrum, synthesisFir);
    else
        designFourLanes(cepstrumFft, gains, firWindow, foldedCepstrum, synthesisFir);
}

void MinimumPhaseFilter::filter(float* const* channels, int numServed, int numSamples) noexcept
{
#if STILLMOOR_EIGHT_LANES
    if (eightLaneFilter)
    {
        // A whole sub-block, nearly every one, takes the weights formed once in prepare.
        float partialWeights[subBlockSize];
        const float* weights = fullSubBlockWeights;
        if (numSamples != subBlockSize)
        {
            crossfadeWeights(numSamples, partialWeights);
            weights = partialWeights;
        }
        float previousReversed[firLength], nextReversed[firLength];
        float history[2][historyLength];
        const float* lines[2] = {delayLines[0] + delayWriteIndex[0], delayLines[1] + delayWriteIndex[1]};
        gatherEightLaneInputs(previousFir, synthesisFir, lines, channels, numServed, numSamples,
                              previousReversed, nextReversed, history);
        // The delay lines advance as in every mode, before the outputs overwrite the inputs.
        push(channels, numServed, numSamples);
        if (numServed == 2 && numSamples == subBlockSize)
            filterStereoSubBlockEightLanes(previousReversed, nextReversed, history, weights, channels);
        else
            for (int ch = 0; ch < numServed; ++ch)
                filterEightLanes(previousReversed, nextReversed, history[ch], weights, channels[ch],
                                 numSamples);
        return;
    }
#endif

    for (int i = 0; i < numSamples; ++i)
    {
        const float w = crossfadeWeight(i, numSamples);
        float yPrevious[2] = {}, yNext[2] = {};
        if (numServed == 2)
        {
            const int32_t pl = pushSample(delayLines[0], delayWriteIndex[0], channels[0][i]);
            const int32_t pr = pushSample(delayLines[1], delayWriteIndex[1], channels[1][i]);
            filterSumsStereo(previousFir, synthesisFir, delayLines[0] + pl, delayLines[1] + pr, yPrevious,
                             yNext);
        }
        else
        {
            const int32_t p = pushSample(delayLines[0], delayWriteIndex[0], channels[0][i]);
            filterSums(previousFir, synthesisFir, delayLines[0] + p, yPrevious[0], yNext[0]);
        }

        for (int ch = 0; ch < numServed; ++ch)
            channels[ch][i] = crossfade(yPrevious[ch], yNext[ch], w);
    }
}

STILLMOOR_VECTOR_CLONES void MinimumPhaseFilter::push(const float* const* channels, int numServed,
                                                      int numSamples) noexcept
{
    // The same stores as pushSample, in runs down to the line's start: consecutive samples land at
    // falling positions.
    for (int ch = 0; ch < numServed; ++ch)
    {
        float* line = delayLines[ch];
        const float* x = channels[ch];
        int32_t p = delayWriteIndex[ch];
        for (int i = 0; i < numSamples;)
        {
            if (p == 0)
                p = firLength;
            const int run = std::min(numSamples - i, (int)p);
            for (int j = 0; j < run; ++j)
            {
                line[p - 1 - j] = x[i + j];
                line[p - 1 - j + firLength] = x[i + j];
            }
            p -= run;
            i += run;
        }
        delayWriteIndex[ch] = p;
    }
}

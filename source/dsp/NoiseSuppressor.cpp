#include "dsp/NoiseSuppressor.h"

#include <thread>

#include "dsp/math/FourLaneVectors.h"
#include "state/Parameters.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace
{
using namespace stillmoor;

constexpr auto relaxed = std::memory_order_relaxed;

// Below this the amount counts as off, for the knob and for its smoothed value alike.
constexpr float amountOff = stillmoor::parameters::stageOffBound;

// 0.5 - 0.5 cos(2 pi i / denominator), in the float steps the profile's power scale was defined with.
float hannValue(int i, float denominator) noexcept
{
    return std::cos((float)i * 6.2831855f / denominator) * -0.5f + 0.5f;
}

struct SubtractionLaw
{
    float overSubtraction; // times the profile taken off each bin's power
    float floorGain;       // linear; no bin is suppressed below it
};

// Three straight pieces over the smoothed amount, continuous at the seams: the over-subtraction rises from
// 0 to 2.5 and the floor falls from 0 dB to -30 dB.
SubtractionLaw subtractionLaw(float s) noexcept
{
    float a = 0.0f, floorDb = 0.0f;
    if (s <= 0.0f)
    {
    }
    else if (s <= 0.33333334f)
    {
        const float t = s / 0.33333334f;
        a = t;
        floorDb = -12.0f * t;
    }
    else if (s <= 0.6666667f)
    {
        const float t = (s - 0.33333334f) / 0.33333334f;
        a = 1.0f + 0.5f * t;
        floorDb = -12.0f - 8.0f * t;
    }
    else
    {
        // 1 - 0.6666667 in float, so that s = 1 lands exactly on t = 1.
        const float t = (s - 0.6666667f) / 0.33333331f;
        a = 1.5f + t;
        floorDb = -20.0f - 10.0f * t;
    }
    return {a, std::pow(10.0f, floorDb / 20.0f)};
}

template <typename T, size_t N> void fillAll(T (&array)[N], T value) noexcept
{
    std::fill(std::begin(array), std::end(array), value);
}

// In four partial sums: the same terms as one running sum, in another order.
double sumAsDouble(const float (&values)[numBins]) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= numBins; k += 4)
    {
        s0 += (double)values[k];
        s1 += (double)values[k + 1];
        s2 += (double)values[k + 2];
        s3 += (double)values[k + 3];
    }
    for (; k < numBins; ++k)
        s0 += (double)values[k];
    return (s0 + s1) + (s2 + s3);
}

void setUnitImpulse(float (&fir)[firLength]) noexcept
{
    fillAll(fir, 0.0f);
    fir[0] = 1.0f;
}
} // namespace

NoiseSuppressor::NoiseSuppressor()
{
    resetDsp();
}

void NoiseSuppressor::prepare(double processorSampleRate, int numInputChannels)
{
    sampleRate = processorSampleRate;
    numChannels = numInputChannels < 2 ? 1 : 2;

    // About 9 ms of squares; nearbyint rounds ties to even in the default rounding mode.
    const float window = std::nearbyint((float)sampleRate * 0.009f);
    meanSquareWindow = (int32_t)std::clamp(window, 128.0f, (float)squareRingSize);

    // Symmetric Hann over 1024 points (denominator 1023), zero at both ends.
    for (int n = 0; n < fftSize; ++n)
        analysisWindow[n] = hannValue(n, (float)(fftSize - 1));

    // The falling half of a 256-point Hann: 0.99996 at tap 0, exactly 0 at the last tap.
    for (int i = 0; i < firLength; ++i)
        firWindow[i] = hannValue(i + firLength, (float)(2 * firLength - 1));

    resetDsp();
}

void NoiseSuppressor::resetDsp()
{
    fillAll(analysisFifo, 0.0f);
    fillAll(fftBuffer, 0.0f);
    fillAll(framePower, 0.0f);

    setGainsToIdentity();

    squareRingIndex = 0;
    squareRingCount = 0;
    fillAll(squareRing, 0.0f);
    squareSum = 0.0;

    levelTracker = 0.0f;
    levelTrackerReady = false;
    smoothedAmount = 0.0f;

    // The next profile apply copies the pending profile in, whatever generation it carries.
    appliedGeneration = 0;

    for (auto& line : delayLines)
        fillAll(line, 0.0f);
    fillAll(delayWriteIndex, 0);
}

void NoiseSuppressor::takeLearnToggle()
{
    if (!learnToggleRequested.exchange(false, relaxed))
        return;

    if (!learning.load(relaxed))
    {
        fillAll(learnAccumulator, 0.0);
        learnFrameCount = 0;
        learnedSamples = 0;
        learnHopCounter = 0;
        learnPrimed = false;
        learnProgress.store(0.0f, relaxed);
        // A profile in use stays in use while the new one is learned.
        learning.store(true, relaxed);
        return;
    }

    if (learnFrameCount > 0)
    {
        // The audio thread never waits: while another thread is publishing, learning ends at the next block.
        if (publishing.test_and_set(std::memory_order_acquire))
        {
            learnToggleRequested.store(true, relaxed);
            return;
        }
        beginWritingPending();
        for (int k = 0; k < numBins; ++k)
        {
            const float mean = (float)(learnAccumulator[k] / (double)learnFrameCount);
            const float v = mean > 0.0f ? mean : 0.0f; // NaN compares false and becomes 0 too
            activeProfile[k] = v;
            pendingProfile[k].store(v, relaxed);
        }
        profileActive = true;
        profileReady.store(true, relaxed);
        appliedGeneration = profileGeneration.fetch_add(1, std::memory_order_release) + 1;
        endWritingPending();
    }

    learnProgress.store(profileActive ? 1.0f : 0.0f, relaxed);
    learning.store(false, relaxed);
}

void NoiseSuppressor::applyPendingProfile()
{
    const int32_t generation = profileGeneration.load(std::memory_order_acquire);
    if (generation == appliedGeneration)
        return;

    // Copied aside first and taken into use only when no publication overlapped the copy; otherwise the
    // block keeps the profile it had and the next block tries again.
    float copy[numBins];
    bool ready = false;
    if (!copyPending(copy, ready, generation))
        return;

    profileActive = ready;
    std::copy(std::begin(copy), std::end(copy), std::begin(activeProfile));
    appliedGeneration = generation;
}

bool NoiseSuppressor::copyPending(float* values, bool& ready, int32_t generation) const noexcept
{
    if (publishersWriting.load(std::memory_order_acquire) != 0)
        return false;

    ready = profileReady.load(relaxed);
    for (int k = 0; k < numBins; ++k)
        values[k] = pendingProfile[k].load(relaxed);

    // Pairs with the writer's fence: had the copy seen any value of a publication that began meanwhile, the
    // count or the generation read here shows it.
    std::atomic_thread_fence(std::memory_order_acquire);
    return publishersWriting.load(relaxed) == 0 && profileGeneration.load(relaxed) == generation;
}

bool NoiseSuppressor::readPendingProfile(float* values) const noexcept
{
    bool ready = false;
    while (!copyPending(values, ready, profileGeneration.load(std::memory_order_acquire)))
        std::this_thread::yield();
    return ready;
}

void NoiseSuppressor::beginWritingPending() noexcept
{
    publishersWriting.fetch_add(1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void NoiseSuppressor::endWritingPending() noexcept
{
    publishersWriting.fetch_sub(1, std::memory_order_release);
    publishing.clear(std::memory_order_release);
}

void NoiseSuppressor::process(juce::AudioBuffer<float>& buffer, float hiss)
{
    const int numServed = std::min(buffer.getNumChannels(), (int)numChannels);
    const int numSamples = buffer.getNumSamples();
    if (numServed <= 0 || numSamples <= 0)
        return;

    const float target = std::clamp(hiss, 0.0f, 1.0f);

    // Mono samples not yet in the FIFO. Moving the FIFO costs 4 KB of copying, so it moves once per 1024
    // samples, or when an analysis needs it, rather than for every sub-block; the block leaves it whole.
    float pendingMono[fftSize];
    int numPending = 0;

    for (int start = 0; start < numSamples; start += subBlockSize)
    {
        const int n = std::min(subBlockSize, numSamples - start);

        const float* input[2] = {};
        for (int ch = 0; ch < numServed; ++ch)
            input[ch] = buffer.getReadPointer(ch, start);

        if (numPending + n > fftSize)
            shiftIntoFifo(pendingMono, std::exchange(numPending, 0));
        const float meanSquare = mixAndMeasure(input, numServed, n, pendingMono + numPending);
        numPending += n;

        // One-pole of 25 ms advanced by the sub-block's length; nothing to advance once it has arrived.
        if (smoothedAmount != target)
        {
            const float c = 1.0f - std::exp((float)n / ((float)sampleRate * -0.025f));
            smoothedAmount += (target - smoothedAmount) * c;
            if (std::abs(smoothedAmount - target) < 0.00001f)
                smoothedAmount = target;
        }

        const bool apply = profileActive && (target > amountOff || smoothedAmount > amountOff);
        if (apply || learning.load(relaxed))
        {
            shiftIntoFifo(pendingMono, std::exchange(numPending, 0));
            analyseFrame();
            // Read again: the editor's clear may have stopped learning meanwhile.
            if (learning.load(relaxed))
                addToLearningSums(n);
        }

        if (apply)
        {
            suppress(meanSquare);
            designFilter();
            float* output[2] = {};
            for (int ch = 0; ch < numServed; ++ch)
                output[ch] = buffer.getWritePointer(ch, start);
            filterSubBlock(output, numServed, n);
        }
        else
        {
            pass(input, numServed, n, meanSquare);
        }
    }

    shiftIntoFifo(pendingMono, numPending);
}

void NoiseSuppressor::shiftIntoFifo(const float* samples, int count) noexcept
{
    // The oldest count samples leave at index 0; the new ones fill the end, the newest last.
    std::copy(analysisFifo + count, analysisFifo + fftSize, analysisFifo);
    std::copy(samples, samples + count, analysisFifo + fftSize - count);
}

float NoiseSuppressor::mixAndMeasure(const float* const* input, int numServed, int n, float* mono) noexcept
{
    if (numServed == 2)
        for (int i = 0; i < n; ++i)
            mono[i] = (input[0][i] + input[1][i]) / 2.0f;
    else
        std::copy(input[0], input[0] + n, mono);

    float squares[subBlockSize];
    for (int i = 0; i < n; ++i)
        squares[i] = mono[i] * mono[i];

    // The sub-block's change of the sum is gathered in partial sums and added once: the same terms in
    // another order, without one long chain of dependent additions per sample.
    double c0 = 0.0, c1 = 0.0;
    int i = 0;
    while (i < n && squareRingCount < meanSquareWindow)
    {
        // Filling up: nothing leaves yet.
        c0 += (double)squares[i];
        squareRing[squareRingIndex] = squares[i++];
        ++squareRingCount;
        if (++squareRingIndex >= meanSquareWindow)
            squareRingIndex = 0;
    }
    while (i < n)
    {
        // Full: the oldest square leaves as each new one enters, in runs up to the ring's end.
        const int run = std::min(n - i, meanSquareWindow - squareRingIndex);
        float* ring = squareRing + squareRingIndex;
        const float* q = squares + i;
        int j = 0;
        for (; j + 2 <= run; j += 2)
        {
            c0 += (double)q[j] - (double)ring[j];
            c1 += (double)q[j + 1] - (double)ring[j + 1];
            ring[j] = q[j];
            ring[j + 1] = q[j + 1];
        }
        for (; j < run; ++j)
        {
            c0 += (double)q[j] - (double)ring[j];
            ring[j] = q[j];
        }
        i += run;
        squareRingIndex += run;
        if (squareRingIndex >= meanSquareWindow)
            squareRingIndex = 0;
    }
    squareSum += c0 + c1;

    return squareRingCount > 0 ? (float)(squareSum / (double)squareRingCount) : 0.0f;
}

STILLMOOR_VECTOR_CLONES void NoiseSuppressor::analyseFrame() noexcept
{
    float frame[fftSize];
    for (int n = 0; n < fftSize; ++n)
        frame[n] = analysisFifo[n] * analysisWindow[n];

    float re[numBins], im[numBins];
    analysisTransform.forward(frame, re, im);

    // |X[k]| in the layout of a frequency-only transform: magnitudes of bins 0 to 512, zeros above. The
    // squares are summed in double, where they are exact, and rounded once before a float square root that
    // runs four bins at a time.
    float magnitude[numBins];
    for (int k = 0; k < numBins; ++k)
        magnitude[k] = std::sqrt((float)((double)re[k] * re[k] + (double)im[k] * im[k]));
    std::copy(std::begin(magnitude), std::end(magnitude), fftBuffer);
    std::fill(fftBuffer + numBins, std::end(fftBuffer), 0.0f);

    for (int k = 0; k < numBins; ++k)
        framePower[k] = magnitude[k] * magnitude[k];
}

void NoiseSuppressor::addToLearningSums(int n) noexcept
{
    // Saturates rather than wrapping after about 12 hours; the progress has long read 1 by then.
    learnedSamples = learnedSamples > std::numeric_limits<int32_t>::max() - n
                         ? std::numeric_limits<int32_t>::max()
                         : learnedSamples + n;

    const auto fullLength = (float)std::max(std::lround(sampleRate * 0.9), 1024L);
    learnProgress.store(std::clamp((float)learnedSamples / fullLength, 0.0f, 1.0f), relaxed);

    bool addFrame = false;
    if (learnPrimed)
    {
        learnHopCounter += n;
        if (learnHopCounter >= fftSize / 2)
        {
            addFrame = true;
            learnHopCounter -= fftSize / 2;
        }
    }
    else if (learnedSamples >= fftSize)
    {
        // The first frame whose samples all arrived after learning started.
        addFrame = true;
        learnPrimed = true;
        learnHopCounter = 0;
    }

    if (!addFrame)
        return;

    for (int k = 0; k < numBins; ++k)
        learnAccumulator[k] += (double)framePower[k];
    ++learnFrameCount;
}

STILLMOOR_VECTOR_CLONES void NoiseSuppressor::suppress(float meanSquare) noexcept
{
    gainsAtIdentity = false;
    const auto law = subtractionLaw(smoothedAmount);

    for (int k = 0; k < numBins; ++k)
    {
        const float p = std::max(framePower[k], 1e-30f);
        rawGains[k] = std::sqrt(std::max(p - law.overSubtraction * activeProfile[k], 0.0f) / p);
    }

    // Three-bin average, the edge bins counted twice, then held between the floor and 1.
    float gains[numBins];
    gains[0] = (rawGains[0] + rawGains[0] + rawGains[1]) / 3.0f;
    for (int k = 1; k < numBins - 1; ++k)
        gains[k] = (rawGains[k - 1] + rawGains[k] + rawGains[k + 1]) / 3.0f;
    gains[numBins - 1] = (rawGains[numBins - 2] + rawGains[numBins - 1] + rawGains[numBins - 1]) / 3.0f;
    // Written without branches, so it compiles to vector minima and maxima; NaN passes through as before.
    for (int k = 0; k < numBins; ++k)
    {
        const float raised = gains[k] < law.floorGain ? law.floorGain : gains[k];
        gains[k] = 1.0f < raised ? 1.0f : raised;
    }

    // A loud onset well above the profile passes unsuppressed, so attacks are not smeared by the filter.
    if (meanSquare > 0.0f && levelTrackerReady)
    {
        const double ratio = sumAsDouble(framePower) / std::max(sumAsDouble(activeProfile), 1e-30);
        const float snrDb = 10.0f * std::log10((float)std::max(ratio, 1e-30));
        const float jumpDb =
            10.0f * std::log10(std::max(meanSquare, 1e-20f) / std::max(levelTracker, 1e-20f));
        trackLevel(meanSquare);
        if (jumpDb > 9.0f && snrDb > 12.0f)
            fillAll(gains, 1.0f);
    }
    else
    {
        trackLevel(meanSquare);
    }

    // Gains rise fast and fall fast, except in the lowest bins (up to about 150 Hz), where a quick fall
    // would be heard as a flutter of the bass.
    const int lowBinLimit = std::min(std::max((int)std::ceil(153600.0 / sampleRate), 1), numBins - 1);
    for (int k = 0; k <= lowBinLimit; ++k)
    {
        const float d = gains[k] - smoothedGains[k];
        smoothedGains[k] += (d < 0.0f ? 0.08f : 0.25f) * d;
    }
    for (int k = lowBinLimit + 1; k < numBins; ++k)
        smoothedGains[k] += 0.25f * (gains[k] - smoothedGains[k]);
}

void NoiseSuppressor::setGainsToIdentity() noexcept
{
    fillAll(smoothedGains, 1.0f);
    fillAll(rawGains, 1.0f);
    setUnitImpulse(synthesisFir);
    setUnitImpulse(previousFir);
    gainsAtIdentity = true;
}

void NoiseSuppressor::trackLevel(float meanSquare) noexcept
{
    if (levelTrackerReady)
    {
        levelTracker = 0.7f * levelTracker + 0.3f * meanSquare;
    }
    else
    {
        levelTracker = meanSquare;
        levelTrackerReady = true;
    }
}

void NoiseSuppressor::pass(const float* const* input, int numServed, int n, float meanSquare) noexcept
{
    // The history keeps running, so filtering can resume at any sub-block.
    pushSubBlock(input, numServed, n);

    if (!gainsAtIdentity)
        setGainsToIdentity();

    trackLevel(meanSquare);
}

void NoiseSuppressor::publishProfile(const float* values, bool ready, float progress) noexcept
{
    while (publishing.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();

    beginWritingPending();
    for (int k = 0; k < numBins; ++k)
    {
        const float v = values != nullptr ? values[k] : 0.0f;
        pendingProfile[k].store(v > 0.0f ? v : 0.0f, relaxed); // negatives and NaN become 0
    }
    profileReady.store(ready, relaxed);
    learnProgress.store(progress, relaxed);
    profileGeneration.fetch_add(1, std::memory_order_release);
    endWritingPending();
}

void NoiseSuppressor::clearProfile() noexcept
{
    learnToggleRequested.store(false, relaxed);
    learning.store(false, relaxed);
    publishProfile(nullptr, false, 0.0f);
}

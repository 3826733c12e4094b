#include "dsp/SpectrumAnalyser.h"

#include "dsp/math/FourLaneVectors.h"
#include "dsp/math/HannWindow.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
using namespace stillmoor;
} // namespace

int32_t SpectrumAnalyser::learnLength(double sampleRate) noexcept
{
    // nearbyint rounds ties to even in the default rounding mode, like the other rounded lengths.
    return (int32_t)std::max(std::nearbyint(sampleRate * 0.9), (double)fftSize);
}

void SpectrumAnalyser::prepare(double sampleRate) noexcept
{
    // About 9 ms of squares.
    const float window = std::nearbyint((float)sampleRate * 0.009f);
    meanSquareWindow = (int32_t)std::clamp(window, 128.0f, (float)squareRingSize);

    // Symmetric Hann over 1024 points (denominator 1023), zero at both ends.
    for (int n = 0; n < fftSize; ++n)
        analysisWindow[n] = hannValue(n, (float)(fftSize - 1));

    fullLearnLength = learnLength(sampleRate);

    reset();
}

void SpectrumAnalyser::reset() noexcept
{
    std::fill(std::begin(analysisRing), std::end(analysisRing), 0.0f);
    ringStart = 0;
    std::fill(std::begin(power), std::end(power), 0.0f);
    resetMeanSquare();
}

void SpectrumAnalyser::resetMeanSquare() noexcept
{
    squareRingIndex = 0;
    squareRingCount = 0;
    std::fill(std::begin(squareRing), std::end(squareRing), 0.0f);
    squareSum = 0.0;
}

void SpectrumAnalyser::shiftIntoFifo(const float* samples, int count) noexcept
{
    for (int i = 0; i < count;)
    {
        // The oldest sample's slot takes the newest, in runs up to the ring's end.
        const int run = std::min(count - i, fftSize - ringStart);
        std::copy(samples + i, samples + i + run, analysisRing + ringStart);
        std::copy(samples + i, samples + i + run, analysisRing + ringStart + fftSize);
        i += run;
        ringStart = (ringStart + run) & (fftSize - 1);
    }
}

float SpectrumAnalyser::mixAndMeasure(const float* const* input, int numServed, int n, float* mono) noexcept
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

STILLMOOR_VECTOR_CLONES void SpectrumAnalyser::analyseFrame() noexcept
{
    float re[numBins], im[numBins];
    analysisFft.forwardWindowed(analysisRing + ringStart, analysisWindow, re, im);

    // |X[k]| squared, rounded once: the squares are summed in double, where they are exact. A frequency-only
    // transform's magnitude squared again comes within a rounding or two of it, by way of a square root that
    // took most of this pass's time.
    for (int k = 0; k < numBins; ++k)
        power[k] = (float)((double)re[k] * re[k] + (double)im[k] * im[k]);
}

void SpectrumAnalyser::restartLearning() noexcept
{
    std::fill(std::begin(learnAccumulator), std::end(learnAccumulator), 0.0);
    learnFrameCount = 0;
    learned = 0;
    learnHopCounter = 0;
    learnPrimed = false;
}

float SpectrumAnalyser::addToLearningSums(int n) noexcept
{
    // Saturates rather than wrapping after about 12 hours; the progress has long read 1 by then.
    learned =
        learned > std::numeric_limits<int32_t>::max() - n ? std::numeric_limits<int32_t>::max() : learned + n;

    const float progress = std::clamp((float)learned / (float)fullLearnLength, 0.0f, 1.0f);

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
    else if (learned >= fftSize)
    {
        // The first frame whose samples all arrived after learning started.
        addFrame = true;
        learnPrimed = true;
        learnHopCounter = 0;
    }

    if (!addFrame)
        return progress;

    // Checked before anything is added, so a frame that cannot be summed leaves the sums as they were.
    double total = 0.0;
    for (int k = 0; k < numBins; ++k)
        total += (double)power[k];
    if (!(total <= std::numeric_limits<double>::max()))
        return progress;

    for (int k = 0; k < numBins; ++k)
        learnAccumulator[k] += (double)power[k];
    ++learnFrameCount;
    return progress;
}

void SpectrumAnalyser::learnedProfile(float* values) const noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        const float mean = (float)(learnAccumulator[k] / (double)learnFrameCount);
        values[k] = mean > 0.0f ? mean : 0.0f; // NaN compares false and becomes 0 too
    }
}

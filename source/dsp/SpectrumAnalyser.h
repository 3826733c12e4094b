#pragma once

#include "dsp/SuppressorSizes.h"
#include "dsp/math/VectorFft.h"

#include <cstdint>

// The suppressor's view of its input: the mono mix with its running mean square, the last 1024 mono
// samples, the power spectrum of their windowed frame, and the sums a noise profile is learned from.
class SpectrumAnalyser
{
public:
    // Window and mean-square length for the rate, then reset.
    void prepare(double sampleRate) noexcept;
    // The FIFO, the frame and the mean square back to silence; the learning sums survive.
    void reset() noexcept;

    // Mono mix of one sub-block into mono (numServed channels, 1 or 2) and the mean square after it.
    float mixAndMeasure(const float* const* input, int numServed, int numSamples, float* mono) noexcept;

    // The largest sample the analysis takes as audio, about 300 dB over full scale: a frame of such samples
    // still has a finite power in every bin (1024 times it, squared, stays inside the float range). A
    // larger or non-finite sample cannot be analysed; it counts as silence.
    static constexpr float largestSample = 0x1p50f;
    // False once a sample beyond largestSample, or not finite, has entered the mean square: its sum then
    // exceeds the square of the bound or is not a number. One comparison, made once per sub-block.
    bool meanSquareIsSound() const noexcept { return squareSum <= largestSquareSum; }
    // The mean square back to empty, as after a preparation.
    void resetMeanSquare() noexcept;
    // The oldest count samples leave the FIFO; these enter at its end, the newest last.
    void shiftIntoFifo(const float* samples, int count) noexcept;
    // Power of bins 0 to 512 of the windowed FIFO, unnormalised.
    void analyseFrame() noexcept;
    const float (&framePower() const noexcept)[stillmoor::numBins] { return power; }

    // Learning: the sums start empty; each analysed sub-block of numSamples counts towards the learned time
    // and adds the frame once 1024 samples were learned, then every 512. addToLearningSums returns the
    // progress, the learned time over the learn length, at most 1.
    void restartLearning() noexcept;
    float addToLearningSums(int numSamples) noexcept;
    bool hasLearnedFrames() const noexcept { return learnFrameCount > 0; }
    // The mean of the summed frames, negatives and NaN as 0. A frame whose power is not finite is not
    // summed.
    void learnedProfile(float* values) const noexcept;

    // The last 1024 mono samples, oldest first, their window, and the squares in the mean square.
    const float (&fifo() const noexcept)[stillmoor::fftSize]
    {
        return *reinterpret_cast<const float(*)[stillmoor::fftSize]>(analysisRing + ringStart);
    }
    const float (&window() const noexcept)[stillmoor::fftSize] { return analysisWindow; }
    int32_t meanSquareCount() const noexcept { return squareRingCount; }

    int32_t learnedSamples() const noexcept { return learned; }
    int32_t learnedFrames() const noexcept { return learnFrameCount; }
    int32_t meanSquareLength() const noexcept { return meanSquareWindow; }

    // Samples of full learn progress: 0.9 s, the nearest integer with ties to even, at least one frame.
    static int32_t learnLength(double sampleRate) noexcept;

private:
    static constexpr double largestSquareSum = (double)largestSample * (double)largestSample;

    friend struct SpectrumAnalyserProbe; // the tests jump ahead in time and plant values in the sums

    float analysisWindow[stillmoor::fftSize] = {};
    // The FIFO as a mirrored ring: each sample is stored at its position and fftSize after it, so the last
    // fftSize samples always lie in order from the oldest, at ringStart, and a shift moves no old sample.
    float analysisRing[2 * stillmoor::fftSize] = {};
    int32_t ringStart = 0;
    float power[stillmoor::numBins] = {};
    stillmoor::RealVectorFft<stillmoor::fftOrder> analysisFft;

    double learnAccumulator[stillmoor::numBins] = {};
    int32_t learnFrameCount = 0;
    int32_t learned = 0;
    int32_t learnHopCounter = 0;
    bool learnPrimed = false;
    int32_t fullLearnLength = learnLength(48000.0);

    float squareRing[stillmoor::squareRingSize] = {};
    double squareSum = 0.0;
    int32_t meanSquareWindow = 432;
    int32_t squareRingIndex = 0;
    int32_t squareRingCount = 0;
};

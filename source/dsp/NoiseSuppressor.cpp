#include "dsp/NoiseSuppressor.h"

#include "state/Parameters.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
using namespace stillmoor;

// Below this the amount counts as off, for the knob and for its smoothed value alike.
constexpr float amountOff = stillmoor::parameters::stageOffBound;

// A sample the analysis cannot take (not finite, or beyond the largest sample) becomes silence. Runs only
// for a sub-block whose mean square showed such a sample.
void silenceUnanalysableSamples(float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (!(std::abs(samples[i]) <= SpectrumAnalyser::largestSample))
            samples[i] = 0.0f;
}
} // namespace

NoiseSuppressor::NoiseSuppressor()
{
    reset();
}

void NoiseSuppressor::prepare(double processorSampleRate, int numInputChannels)
{
    sampleRate = processorSampleRate;
    numChannels = numInputChannels < 2 ? 1 : 2;

    analysis.prepare(sampleRate);
    gains.prepare(sampleRate);
    minimumPhaseFilter.prepare();

    reset();
}

void NoiseSuppressor::reset()
{
    analysis.reset();
    gains.reset();
    minimumPhaseFilter.reset();
    smoothedAmount = 0.0f;
    exchange.forgetAppliedGeneration();
}

void NoiseSuppressor::takeLearnToggle()
{
    if (!exchange.takeLearnRequest())
        return;

    if (!exchange.isLearning())
    {
        analysis.restartLearning();
        exchange.beginLearning();
        return;
    }

    if (analysis.hasLearnedFrames())
    {
        float learned[numBins];
        analysis.learnedProfile(learned);
        if (!exchange.publishLearned(learned))
            return;
    }

    exchange.endLearning();
}

void NoiseSuppressor::process(juce::AudioBuffer<float>& buffer, float hiss)
{
    const int numServed = std::min(buffer.getNumChannels(), (int)numChannels);
    const int numSamples = buffer.getNumSamples();
    if (numServed <= 0 || numSamples <= 0)
        return;

    // A value that is not a number counts as 0, like one below the range.
    const float target = hiss >= 0.0f ? std::min(hiss, 1.0f) : 0.0f;

    // Mono samples not yet in the FIFO: they enter it when an analysis needs them, or once 1024 have
    // gathered, in one run of copies; the block leaves the FIFO whole.
    float pendingMono[fftSize];
    int numPending = 0;

    for (int start = 0; start < numSamples; start += subBlockSize)
    {
        const int n = std::min(subBlockSize, numSamples - start);

        const float* input[2] = {};
        for (int ch = 0; ch < numServed; ++ch)
            input[ch] = buffer.getReadPointer(ch, start);

        if (numPending + n > fftSize)
            analysis.shiftIntoFifo(pendingMono, std::exchange(numPending, 0));
        float meanSquare = analysis.mixAndMeasure(input, numServed, n, pendingMono + numPending);
        if (!analysis.meanSquareIsSound())
        {
            // Caught before the sub-block reaches the FIFO, the filter's history or the learning sums: the
            // mean square restarts empty and the sub-block runs on with those samples silent.
            for (int ch = 0; ch < numServed; ++ch)
                silenceUnanalysableSamples(buffer.getWritePointer(ch, start), n);
            analysis.resetMeanSquare();
            meanSquare = analysis.mixAndMeasure(input, numServed, n, pendingMono + numPending);
        }
        numPending += n;

        // One-pole of 25 ms advanced by the sub-block's length; nothing to advance once it has arrived.
        if (smoothedAmount != target)
        {
            const float c = 1.0f - std::exp((float)n / ((float)sampleRate * -0.025f));
            smoothedAmount += (target - smoothedAmount) * c;
            if (std::abs(smoothedAmount - target) < 0.00001f)
                smoothedAmount = target;
        }

        const bool apply = exchange.isProfileActive() && (target > amountOff || smoothedAmount > amountOff);
        if (apply || exchange.isLearning())
        {
            analysis.shiftIntoFifo(pendingMono, std::exchange(numPending, 0));
            analysis.analyseFrame();
            // Read again: the editor's clear may have stopped learning meanwhile.
            if (exchange.isLearning())
                exchange.showLearnProgress(analysis.addToLearningSums(n));
        }

        if (apply)
        {
            gains.update(analysis.framePower(), exchange.activeProfile(), smoothedAmount, meanSquare);
            minimumPhaseFilter.design(gains.smoothedGains());
            float* output[2] = {};
            for (int ch = 0; ch < numServed; ++ch)
                output[ch] = buffer.getWritePointer(ch, start);
            minimumPhaseFilter.filter(output, numServed, n);
        }
        else
        {
            // The history keeps running, so filtering can resume at any sub-block.
            minimumPhaseFilter.push(input, numServed, n);
            minimumPhaseFilter.setToIdentity();
            gains.pass(meanSquare);
        }
    }

    analysis.shiftIntoFifo(pendingMono, numPending);
}

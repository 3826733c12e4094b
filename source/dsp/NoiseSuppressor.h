#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/MinimumPhaseFilter.h"
#include "dsp/ProfileExchange.h"
#include "dsp/SpectrumAnalyser.h"
#include "dsp/SuppressionGainRule.h"
#include "dsp/SuppressorSizes.h"

#include <cstdint>

// The spectral noise suppressor, the first stage of the chain: in sub-blocks of 64 samples it analyses the
// mono mix, learns a noise profile on request, and, with a profile in use and an amount above zero, filters
// each served channel by the minimum-phase filter of the subtraction gains. Every buffer is a fixed-size
// member, so nothing is allocated once the object exists.
class NoiseSuppressor
{
public:
    NoiseSuppressor();

    // Fills the windows and the rate-dependent constants for the processor's rate, then resets the signal
    // state. numInputChannels is the processor's number of input channels.
    void prepare(double processorSampleRate, int numInputChannels);

    // Signal state back to silence and identity filters; the profiles, the exchange (but the applied
    // generation) and the learning sums survive.
    void reset();

    // Block start, audio side: take a pending learn request, then apply a newly published profile.
    void takeLearnToggle();
    void applyPendingProfile() { exchange.applyPending(); }

    // The suppressor stage over one block, in place on the served channels.
    void process(juce::AudioBuffer<float>& buffer, float hiss);

    // The profile exchange with the editor, the state and the profile files.
    ProfileExchange& profileExchange() noexcept { return exchange; }
    const ProfileExchange& profileExchange() const noexcept { return exchange; }

    // The parts, for reading.
    const SpectrumAnalyser& analyser() const noexcept { return analysis; }
    const SuppressionGainRule& gainRule() const noexcept { return gains; }
    const MinimumPhaseFilter& filter() const noexcept { return minimumPhaseFilter; }
    MinimumPhaseFilter& filter() noexcept { return minimumPhaseFilter; }

    double getSampleRate() const noexcept { return sampleRate; }
    // Channels served, 1 or 2.
    int getNumChannels() const noexcept { return numChannels; }
    float getSmoothedAmount() const noexcept { return smoothedAmount; }

private:
    friend struct NoiseSuppressorProbe; // the tests reach the analyser's sums

    double sampleRate = 48000.0;
    int32_t numChannels = 2;

    ProfileExchange exchange;
    SpectrumAnalyser analysis;
    SuppressionGainRule gains;
    MinimumPhaseFilter minimumPhaseFilter;

    // The "hiss" amount after a 25 ms one-pole.
    float smoothedAmount = 0.0f;
};

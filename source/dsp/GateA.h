#pragma once

#include "dsp/CoefficientCache.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace stillmoor
{
// Gate A, the soft expander: a side chain of both channels' sum through a 100 Hz high-pass and an envelope
// follower sets a gain, smoothed at 160 Hz, that scales the band above a 40 Hz split. Below the threshold
// the attenuation follows the envelope's distance dB for dB.
class GateA
{
public:
    GateA() noexcept { reset(); }

    void prepare(double sampleRate, int maximumBlockSize) noexcept;
    void reset() noexcept;

    // Channels 0 and 1 of the buffer in place; "decimator" at or below the stage-off bound leaves the audio
    // untouched and the state reset.
    void process(juce::AudioBuffer<float>& buffer, float decimator) noexcept;

    // The smoothed gain after the last sample processed: 1 while the stage is off.
    float gain() const noexcept { return state.gateAGain; }

    // The threshold in dB for a "decimator" value: -85 dB at 0 to -5 dB at 1.
    static float thresholdDb(float decimator) noexcept;

    // What the stage derives once per block from the sample rate and "decimator".
    struct Coefficients
    {
        float threshold, highPassB, highPassA, smootherB, smootherA, splitB, splitA, attack, release;
    };
    static Coefficients coefficients(double sampleRate, float decimator) noexcept;

    struct State
    {
        float gateAHighPassIn, gateAHighPassOut, gateAGainFilterIn, gateAGainFilterOut, gateALowIn[2],
            gateALowOut[2], gateAEnvelope;
        int32_t gateAFlushCounter;
        // The gain smoother's output at the end of the last block, 1 after a reset (the smoother itself
        // starts from 0).
        float gateAGain;
    };
    const State& currentState() const noexcept { return state; }

private:
    friend struct StageProbe; // tests set a state directly

    double sampleRate = 48000.0;
    CoefficientCache<Coefficients, float> coefficientCache;
    State state{};
};
} // namespace stillmoor

#include "dsp/GateA.h"

#include "dsp/math/FourLaneVectors.h"
#include "dsp/math/GateMath.h"
#include "state/Parameters.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace stillmoor
{
void GateA::prepare(double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    coefficientCache.forget();
    reset();
}

void GateA::reset() noexcept
{
    state.gateAHighPassIn = state.gateAHighPassOut = 0.0f;
    state.gateAGainFilterIn = state.gateAGainFilterOut = 0.0f;
    state.gateALowIn[0] = state.gateALowIn[1] = 0.0f;
    state.gateALowOut[0] = state.gateALowOut[1] = 0.0f;
    state.gateAEnvelope = 0.0f;
    state.gateAFlushCounter = 0;
    state.gateAGain = 1.0f;
}

float GateA::thresholdDb(float decimator) noexcept
{
    return 80.0f * std::min(decimator, 1.0f) - 85.0f;
}

GateA::Coefficients GateA::coefficients(double fs, float decimator) noexcept
{
    Coefficients k{};
    // Below the threshold the attenuation follows the envelope's distance dB for dB.
    k.threshold = std::pow(10.0f, thresholdDb(decimator) / 20.0f);

    // First-order sections by the bilinear transform, unwarped: the corners are far below fs / 2.
    const double h = fs + fs;
    const auto pole = [h](double w) { return (float)((h - w) / (h + w)); };
    constexpr double highPassW = 628.3185307179587;  // 100 Hz
    constexpr double smootherW = 1005.3096491487338; // 160 Hz
    constexpr double splitW = 251.32741228718345;    // 40 Hz
    k.highPassB = (float)(h / (h + highPassW));
    k.highPassA = pole(highPassW);
    k.smootherB = (float)(smootherW / (h + smootherW));
    k.smootherA = pole(smootherW);
    k.splitB = (float)(splitW / (h + splitW));
    k.splitA = pole(splitW);

    // Base 10: rising covers 90 % of the way in 50 ms, falling drops 20 dB per 100 ms.
    k.attack = 1.0f - std::pow(10.0f, -1.0f / (float)((double)0.05f * fs));
    k.release = std::pow(10.0f, -1.0f / (float)((double)0.1f * fs));
    return k;
}

STILLMOOR_VECTOR_CLONES void GateA::process(juce::AudioBuffer<float>& buffer, float decimator) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    if (decimator <= parameters::stageOffBound)
    {
        reset();
        return;
    }

    const auto k = coefficientCache.get([this](float d) { return coefficients(sampleRate, d); }, decimator);
    const bool stereo = numChannels >= 2;
    float* const ch0 = buffer.getWritePointer(0);
    float* const ch1 = stereo ? buffer.getWritePointer(1) : nullptr;

    float highPassIn = state.gateAHighPassIn, highPassOut = state.gateAHighPassOut;
    float gainIn = state.gateAGainFilterIn, gainOut = state.gateAGainFilterOut;
    float lowIn0 = state.gateALowIn[0], lowOut0 = state.gateALowOut[0];
    float lowIn1 = state.gateALowIn[1], lowOut1 = state.gateALowOut[1];
    float envelope = state.gateAEnvelope;
    int32_t flushCounter = state.gateAFlushCounter;

    const auto splitAndScale = [&k](float x, float& lowIn, float& lowOut, float gain)
    {
        // Only the band above the split is scaled, so DC and the lowest notes always pass.
        const float low = k.splitB * x + k.splitB * lowIn + k.splitA * lowOut;
        lowIn = x;
        lowOut = low;
        return (x - low) * gain + low;
    };

    // One loop for each channel count, so the per-sample work has no channel test in it.
    const auto runSamples = [&](auto stereoTag)
    {
        constexpr bool twoChannels = decltype(stereoTag)::value;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x0 = ch0[i];
            const float x1 = twoChannels ? ch1[i] : 0.0f;

            // The sum of both channels, or twice the only one: 2 (x0 + x1) / channels.
            const float side = twoChannels ? x0 + x1 : 2.0f * x0;
            const float y = k.highPassB * side - k.highPassB * highPassIn + k.highPassA * highPassOut;
            highPassIn = side;
            highPassOut = y;

            const float magnitude = std::abs(y);
            envelope = chooseWhere(std::greater_equal<>{}, magnitude, envelope,
                                   envelope + (magnitude - envelope) * k.attack, envelope * k.release);

            const float raw = envelope >= k.threshold ? 1.0f : std::clamp(envelope / k.threshold, 0.0f, 1.0f);
            const float gain = k.smootherB * raw + k.smootherB * gainIn + k.smootherA * gainOut;
            gainIn = raw;
            gainOut = gain;

            ch0[i] = splitAndScale(x0, lowIn0, lowOut0, gain);
            if constexpr (twoChannels)
                ch1[i] = splitAndScale(x1, lowIn1, lowOut1, gain);

            // Every 32nd sample, counted across blocks; the filters are left to the flush-to-zero mode.
            if (flushCounter > 30)
            {
                flushCounter = 0;
                if (envelope < 0.00001f)
                    envelope = 0.0f;
            }
            else
            {
                ++flushCounter;
            }
        }
    };
    if (stereo)
        runSamples(std::true_type{});
    else
        runSamples(std::false_type{});

    state.gateAHighPassIn = highPassIn;
    state.gateAHighPassOut = highPassOut;
    state.gateAGainFilterIn = gainIn;
    state.gateAGainFilterOut = gainOut;
    state.gateAGain = gainOut;
    state.gateALowIn[0] = lowIn0;
    state.gateALowOut[0] = lowOut0;
    state.gateALowIn[1] = lowIn1;
    state.gateALowOut[1] = lowOut1;
    state.gateAEnvelope = envelope;
    state.gateAFlushCounter = flushCounter;

    // One sum tells whether any recurrence went non-finite; if one did, the stage starts again from its
    // reset state rather than carry the fault into the next block.
    if (!std::isfinite(highPassIn + highPassOut + gainIn + gainOut + lowIn0 + lowOut0 + lowIn1 + lowOut1 +
                       envelope))
        reset();
}
} // namespace stillmoor

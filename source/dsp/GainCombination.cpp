#include "dsp/math/GateMath.h"
#include "PluginProcessor.h"

#include <algorithm>

StillmoorAudioProcessor::TailBlock StillmoorAudioProcessor::TailBlock::make(double fs, float tail,
                                                                            float tailLengthMs) noexcept
{
    TailBlock k{};
    k.on = tail >= 0.5f;
    // A fall is followed with 2 ms down to -18 dB and with the tail length (at least 1 ms) below it.
    k.fastCoefficient = stillmoor::onePoleCoefficient(0.002, fs);
    const float seconds = std::max(std::clamp(tailLengthMs, 0.0f, 1000.0f) * 0.001f, 0.001f);
    k.slowCoefficient = stillmoor::onePoleCoefficient(seconds, fs);
    return k;
}

StillmoorAudioProcessor::GateActivity
StillmoorAudioProcessor::processSampleStage(juce::AudioBuffer<float>& buffer,
                                            const ParameterSnapshot& snapshot, double fs) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    const auto gateC = GateCBlock::make(fs, snapshot.tight);
    const auto gateB = GateBBlock::make(fs, snapshot.gate, numChannels);
    const auto tail = TailBlock::make(fs, snapshot.tail, snapshot.tailLength);

    // A channel that the buffer lacks reads as silence in both detectors and is not written.
    const float silence[stageRunLength] = {};
    float* const ch0 = numChannels >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* const ch1 = numChannels >= 2 ? buffer.getWritePointer(1) : nullptr;

    GateActivity activity;
    GateCRun c;
    GateBRun b;
    float applied = tailGain;

    for (int start = 0; start < numSamples; start += stageRunLength)
    {
        const int n = std::min(stageRunLength, numSamples - start);
        float* const x0 = ch0 != nullptr ? ch0 + start : nullptr;
        float* const x1 = ch1 != nullptr ? ch1 + start : nullptr;

        processGateC(x0 != nullptr ? x0 : silence, x1 != nullptr ? x1 : silence, n, gateC, c);
        processGateB(x0 != nullptr ? x0 : silence, x1 != nullptr ? x1 : silence, c.curveGain, n, gateB, b);

        for (int i = 0; i < n; ++i)
        {
            // Measured before the combination and the tail, so the badges show the gates, not the tail.
            activity.gateB |= gateB.on && b.gainDb[i] < -0.25f;
            activity.gateC |= gateC.on && (c.curveDb[i] < -0.25f || c.blendDb[i] - c.curveDb[i] < -0.25f);

            float g = c.blendRatio[i] * (c.curveGain[i] * b.gain[i]);

            // The tail slows falls only: fast down to -18 dB, then at the tail length; rises pass at once.
            if (tail.on)
            {
                const float k = applied > 0.12589253f ? tail.fastCoefficient : tail.slowCoefficient;
                // Towards the gain applied before: above g only while the gain falls (g < applied), so the
                // larger of the two is the shaped gain on a fall and g itself otherwise.
                g = std::max(g, g * (1.0f - k) + applied * k);
            }
            applied = g;

            if (x0 != nullptr)
                x0[i] *= g;
            if (x1 != nullptr)
                x1[i] *= g;
        }
    }

    tailGain = applied;
    return activity;
}

#include "dsp/SampleStage.h"

#include "dsp/GateB.h"
#include "dsp/GateC.h"
#include "dsp/TailShaper.h"
#include "dsp/math/FourLaneVectors.h"

#include <algorithm>

namespace stillmoor
{
STILLMOOR_VECTOR_CLONES SampleStageActivity processSampleStage(juce::AudioBuffer<float>& buffer, GateC& gateC,
                                                               GateB& gateB, TailShaper& tail) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // A channel that the buffer lacks reads as silence in both detectors and is not written.
    const float silence[stageRunLength] = {};
    float* const ch0 = numChannels >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* const ch1 = numChannels >= 2 ? buffer.getWritePointer(1) : nullptr;

    const bool gateCOn = gateC.isOn(), gateBOn = gateB.isOn();
    SampleStageActivity activity;
    GateC::Run c;
    GateB::Run b;
    float gain[stageRunLength];

    // Gate C's follower for the next run is carried along Gate B's gain recurrences of this run, which leave
    // room for it: its input is the next run's samples as they arrived, which nothing before has changed.
    const auto runLength = [numSamples](int start) { return std::min(stageRunLength, numSamples - start); };
    const auto channelAt = [&silence](float* channel, int start) -> const float*
    { return channel != nullptr ? channel + start : silence; };
    GateC::FollowerPass pass = gateC.beginRun(channelAt(ch0, 0), channelAt(ch1, 0), runLength(0));

    for (int start = 0; start < numSamples; start += stageRunLength)
    {
        const int n = runLength(start);
        float* const x0 = ch0 != nullptr ? ch0 + start : nullptr;
        float* const x1 = ch1 != nullptr ? ch1 + start : nullptr;

        pass.finish();
        gateC.finishRun(pass, c);
        const int next = start + stageRunLength;
        pass = next < numSamples ? gateC.beginRun(channelAt(ch0, next), channelAt(ch1, next), runLength(next))
                                 : GateC::FollowerPass{};
        gateB.processRun(channelAt(ch0, start), channelAt(ch1, start), c.curveGain, n, b, pass);

        // Measured before the product and the tail, so the badges show the gates, not the tail. The flags
        // gather as integers without a jump, so the loop vectorises.
        int gateBReduces = 0, gateCReduces = 0;
        for (int i = 0; i < n; ++i)
        {
            gateBReduces |= (int)(b.gainDb[i] < -0.25f);
            gateCReduces |= (int)(c.curveDb[i] < -0.25f) | (int)(c.blendDb[i] - c.curveDb[i] < -0.25f);
            gain[i] = c.blendRatio[i] * (c.curveGain[i] * b.gain[i]);
        }
        activity.gateB |= gateBOn && gateBReduces != 0;
        activity.gateC |= gateCOn && gateCReduces != 0;

        tail.processRun(gain, n);

        for (float* const x : {x0, x1})
            if (x != nullptr)
                for (int i = 0; i < n; ++i)
                    x[i] *= gain[i];
    }

    gateC.resetIfNotFinite();
    gateB.resetIfNotFinite();
    tail.resetIfNotFinite();
    return activity;
}
} // namespace stillmoor

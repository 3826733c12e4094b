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
    GateC::Run c[2];
    GateB::Run b;
    float gain[stageRunLength];

    // The gates' followers are short recurrences that would each leave the processor waiting on their steps,
    // so Gate B's gain recurrences of a run, which leave room, carry them for the runs ahead: Gate B's power
    // followers of the next run, which hear that run after Gate C's curve, and Gate C's follower of the run
    // after it, which hears the samples as they arrived. Each gate's gains of a run are therefore formed a
    // run ahead of Gate B's: Gate C's alternate between two buffers.
    const auto runLength = [numSamples](int start) { return std::min(stageRunLength, numSamples - start); };
    const auto channelAt = [&silence](float* channel, int start) -> const float*
    { return channel != nullptr ? channel + start : silence; };
    const auto beginGateC = [&](int start)
    {
        return start < numSamples
                   ? gateC.beginRun(channelAt(ch0, start), channelAt(ch1, start), runLength(start))
                   : GateC::FollowerPass{};
    };

    GateC::FollowerPass gateCPass;
    GateB::PowerPass gateBPass;
    if (numSamples > 0)
    {
        gateCPass = beginGateC(0);
        gateCPass.finish();
        gateC.finishRun(gateCPass, c[0]);
        gateBPass = gateB.beginRun(channelAt(ch0, 0), channelAt(ch1, 0), c[0].curveGain, runLength(0));
        gateCPass = beginGateC(stageRunLength);
        // With no gain recurrences to carry them, these two step side by side (on copies, as finish does),
        // so that each waits on its own chain while the other's runs.
        GateB::PowerPass first = gateBPass;
        GateC::FollowerPass second = gateCPass;
        while (first.next < first.end || second.next < second.end)
        {
            first.stepIfAny();
            second.stepIfAny();
        }
        gateBPass = first;
        gateCPass = second;
    }

    for (int start = 0, run = 0; start < numSamples; start += stageRunLength, ++run)
    {
        const int n = runLength(start);
        float* const x0 = ch0 != nullptr ? ch0 + start : nullptr;
        float* const x1 = ch1 != nullptr ? ch1 + start : nullptr;
        const GateC::Run& gateCRun = c[run & 1];

        // The next run's Gate C gains, its Gate B pass and the pass of Gate C after it.
        const int next = start + stageRunLength;
        GateB::PowerPass gateBAhead;
        GateC::FollowerPass gateCAhead;
        if (next < numSamples)
        {
            GateC::Run& gateCNext = c[(run + 1) & 1];
            gateCPass.finish();
            gateC.finishRun(gateCPass, gateCNext);
            gateCAhead = beginGateC(next + stageRunLength);
            gateBAhead = gateB.beginRun(channelAt(ch0, next), channelAt(ch1, next), gateCNext.curveGain,
                                        runLength(next), gateBPass);
        }
        gateB.finishRun(gateBPass, b, gateCAhead, gateBAhead);
        gateBAhead.finish();
        gateBPass = gateBAhead;
        gateCPass = gateCAhead;

        // Measured before the product and the tail, so the badges show the gates, not the tail. The flags
        // gather as integers without a jump, so the loop vectorises.
        int gateBReduces = 0, gateCReduces = 0;
        for (int i = 0; i < n; ++i)
        {
            gateBReduces |= (int)(b.gainDb[i] < -0.25f);
            gateCReduces |= (int)(gateCRun.curveDb[i] < -0.25f) |
                            (int)(gateCRun.blendDb[i] - gateCRun.curveDb[i] < -0.25f);
            gain[i] = gateCRun.blendRatio[i] * (gateCRun.curveGain[i] * b.gain[i]);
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

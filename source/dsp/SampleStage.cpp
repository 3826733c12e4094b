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

    for (int start = 0; start < numSamples; start += stageRunLength)
    {
        const int n = std::min(stageRunLength, numSamples - start);
        float* const x0 = ch0 != nullptr ? ch0 + start : nullptr;
        float* const x1 = ch1 != nullptr ? ch1 + start : nullptr;

        gateC.processRun(x0 != nullptr ? x0 : silence, x1 != nullptr ? x1 : silence, n, c);
        gateB.processRun(x0 != nullptr ? x0 : silence, x1 != nullptr ? x1 : silence, c.curveGain, n, b);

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

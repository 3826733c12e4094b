#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace stillmoor
{
class GateB;
class GateC;
class TailShaper;

// Whether a gate reduced the gain by more than a quarter decibel anywhere in the block.
struct SampleStageActivity
{
    bool gateB = false, gateC = false;
};

// The per-sample stage over channels 0 and 1, in runs of stageRunLength samples: Gate C, then Gate B on the
// signal after Gate C's curve, the product of their gains, the tail shaper, and the gain applied to both
// channels. The stages must have started the block; each restarts at its end if its state went non-finite.
SampleStageActivity processSampleStage(juce::AudioBuffer<float>& buffer, GateC& gateC, GateB& gateB,
                                       TailShaper& tail) noexcept;
} // namespace stillmoor

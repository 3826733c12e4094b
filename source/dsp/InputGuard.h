#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

// What the processor does with samples that no audio holds: a value that is not finite, or one so large
// that it can only come from a fault upstream, counts as silence for every stage. One pass over the block
// finds the peak for the meter and tells whether the block is clean; only a block that is not is rewritten.
namespace stillmoor::input
{
// +120 dB above full scale: beyond anything a mix produces, and small enough that the stages' squares, sums
// of squares over a frame and levels in dB stay far inside the float range.
constexpr float largestSample = 1.0e6f;

struct BlockScan
{
    float peak; // the largest magnitude over channels 0 and 1, for a clean block; 0 for an empty one
    bool clean; // every sample of channels 0 and 1 within the bound (so finite)
};

// The input is held to largestSample; the output only to being finite.
BlockScan scan(const juce::AudioBuffer<float>& buffer, float bound = largestSample) noexcept;

// The largest magnitude over channels 0 and 1 among the samples within the bound.
float peakWithin(const juce::AudioBuffer<float>& buffer, float bound = largestSample) noexcept;

// Sets every sample of channels 0 and 1 beyond the bound (or not a number) to 0.
void silenceBeyond(juce::AudioBuffer<float>& buffer, float bound = largestSample) noexcept;

// The bound for the output: any finite value.
constexpr float largestFinite = std::numeric_limits<float>::max();
} // namespace stillmoor::input

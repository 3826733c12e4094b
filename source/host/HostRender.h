#pragma once

#include "PluginProcessor.h"
#include "host/HostArguments.h"

#include <functional>

// A headless host that drives the processor the way a plug-in client does: one instance, the state block
// restored before the first preparation, every block under the callback lock, host bypass through
// processBlockBypassed, and the state saved after the last block.
namespace stillmoor::host
{
struct BlockReport
{
    int index = 0;
    juce::int64 start = 0;
    int numSamples = 0;
    bool bypassedByHost = false;
};

// The first sample at or after a time, as the events and the host-bypass ranges count it. A time whose
// sample lies beyond every sample a signal can have gives the largest index, so it is never reached.
juce::int64 secondsToSample(double seconds, double rate);

// Runs the processor over the whole signal in place. onBlock, when given, is called right after each block.
// A --profile-in file is published after the first preparation, so it is mapped onto the rate the blocks
// run at; a refused file throws UsageError with the reader's message.
void render(StillmoorAudioProcessor& processor, juce::AudioBuffer<float>& signal, double fileRate,
            const RenderOptions& options, const std::function<void(const BlockReport&)>& onBlock = {});

// One line of the --report file for the block just processed. JSON has no infinity and no NaN, so a value
// that is not finite is written as null.
juce::String reportLine(const BlockReport& block, const StillmoorAudioProcessor& processor);

int runRenderCommand(const juce::StringArray& args);
int runDemoCommand(const juce::StringArray& args);
} // namespace stillmoor::host

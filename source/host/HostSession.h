#pragma once

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <vector>

// A headless host that drives the processor the way a plug-in client does: one instance, the state block
// restored before the first preparation, every block under the callback lock, host bypass through
// processBlockBypassed, and the state saved after the last block.
namespace stillmoor::host
{
struct UsageError
{
    juce::String message;
};

struct Event
{
    enum class Kind
    {
        setParameter,
        learnRequest,
        prepare
    };

    Kind kind = Kind::setParameter;
    double seconds = 0.0;
    juce::String parameterId;
    float value = 0.0f;
};

struct BypassRange
{
    double from = 0.0, to = 0.0;
};

struct RenderOptions
{
    juce::File input, output;
    std::vector<int> blockSizes{512};
    std::optional<double> rate;
    std::vector<Event> events; // in command-line order
    std::vector<BypassRange> hostBypass;
    std::optional<juce::File> stateIn, stateOut, report;
    std::optional<juce::File> profileIn, profileOut; // noise-profile JSON files
};

// Parses the arguments after "render"; throws UsageError with a one-line message.
RenderOptions parseRenderArguments(const juce::StringArray& args);

struct BlockReport
{
    int index = 0;
    juce::int64 start = 0;
    int numSamples = 0;
    bool bypassedByHost = false;
};

// Runs the processor over the whole signal in place. onBlock, when given, is called right after each block.
// A --profile-in file is published after the first preparation, so it is mapped onto the rate the blocks
// run at; a refused file throws UsageError with the reader's message.
void render(StillmoorAudioProcessor& processor, juce::AudioBuffer<float>& signal, double fileRate,
            const RenderOptions& options, const std::function<void(const BlockReport&)>& onBlock = {});

// One line of the --report file for the block just processed.
juce::String reportLine(const BlockReport& block, const StillmoorAudioProcessor& processor);

// Writes 32-bit float WAV through a temporary file in the same folder, renamed into place when complete.
bool writeWavAtomically(const juce::File& file, const juce::AudioBuffer<float>& signal, double rate);
bool writeBytesAtomically(const juce::File& file, const void* data, size_t size);

int runRenderCommand(const juce::StringArray& args);
int runDemoCommand(const juce::StringArray& args);
} // namespace stillmoor::host

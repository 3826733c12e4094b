#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The command line of stillmoor-host's render command: what to read, what to write and the events to play.
namespace stillmoor::host
{
struct UsageError
{
    juce::String message;
};

// Ends the command with a one-line message; the caller prints it and exits with code 2.
[[noreturn]] void refuse(const juce::String& message);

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

// One command-line argument as text, or nothing when its bytes are not well-formed UTF-8. JUCE reads overlong
// forms such as C0 80 as characters, and a later copy of such a string writes past the end of its buffer, so
// the host refuses them before any juce::String holds them.
std::optional<juce::String> argumentText(const char* bytes, size_t length);

// Parses the arguments after "render"; throws UsageError with a one-line message.
RenderOptions parseRenderArguments(const juce::StringArray& args);
} // namespace stillmoor::host

/*
 * Turns the render command's argument list into a RenderOptions in one pass from left to right,
 * stopping at the first argument it cannot use. Each known option takes its value from the
 * argument after it, and the small parsers check and convert that value before it is stored.
 * Failures leave as an exception through refuse, so a caller never receives half-filled options.
 * Paths are resolved against the working directory but not opened.
 */
#include "host/HostArguments.h"

#include "state/Parameters.h"
#include "state/Utf8Text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace stillmoor::host
{
// Because this does not return, callers can read an optional right after the test that refuses an
// empty one.
void refuse(const juce::String& message)
{
    throw UsageError{message};
}

namespace
{

// The whole text must be one finite number: "12" gives 12, while "12x", "inf" and "1e400" give
// nothing.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    // strtod converts nothing in an empty string and leaves end at its start, which is also its
    // end, so the test below would take it as 0.
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double parseSeconds(const juce::String& text, const juce::String& option)
{
    const auto value = parseNumber(text);
    if (!value || *value < 0.0)
        refuse(option + ": '" + text + "' is not a time in seconds (a number of 0 or more)");
    return *value;
}

// Moves i onto the value so that the caller's loop steps past it: with i = 0 it returns args[1]
// and the loop goes on at 2. The value is not inspected, so "--input --output" takes "--output" as
// the path.
juce::String nextValue(const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        refuse(args[i] + " needs a value");
    return args[++i];
}

const juce::StringArray& parameterIds()
{
    static const juce::StringArray ids(stillmoor::parameters::allIds,
                                       (int)std::size(stillmoor::parameters::allIds));
    return ids;
}

Event parseAssignment(const juce::String& text, double seconds, const juce::String& option)
{
    const int eq = text.indexOfChar('=');
    // The first '=' splits the text. The index is -1 without one and 0 when the ID is empty; both
    // are refused.
    if (eq <= 0)
        refuse(option + ": expected ID=VALUE, got '" + text + "'");

    Event event;
    event.kind = Event::Kind::setParameter;
    event.seconds = seconds;
    event.parameterId = text.substring(0, eq);

    if (!parameterIds().contains(event.parameterId))
        refuse(option + ": unknown parameter '" + event.parameterId +
               "' (known: " + parameterIds().joinIntoString(", ") + ")");

    const auto value = parseNumber(text.substring(eq + 1));
    if (!value)
        refuse(option + ": value '" + text.substring(eq + 1) + "' for " + event.parameterId +
               " is not a number");

    // Parameters are floats: a value beyond their range would become infinite.
    event.value = (float)*value;
    // 1e39 passes parseNumber as a finite double but lies above the largest float, about 3.4e38.
    if (!std::isfinite(event.value))
        refuse(option + ": value '" + text.substring(eq + 1) + "' for " + event.parameterId +
               " is beyond any parameter's range");
    return event;
}

} // namespace

std::optional<juce::String> argumentText(const char* bytes, size_t length)
{
    if (!isWellFormedUtf8(bytes, length))
        return std::nullopt;
    return juce::String::fromUTF8(bytes, (int)length);
}

// When an option is repeated, single values and the block list keep the last one given, while
// events and bypass ranges add up.
RenderOptions parseRenderArguments(const juce::StringArray& args)
{
    RenderOptions options;
    bool haveInput = false, haveOutput = false;

    for (int i = 0; i < args.size(); ++i)
    {
        // This reference stays on the option's name after nextValue has moved i, so later messages
        // name the option and not its value.
        const auto& arg = args[i];

        if (arg == "--input")
        {
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
            haveInput = true;
        }
        else if (arg == "--output")
        {
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
            haveOutput = true;
        }
        else if (arg == "--block")
        {
            const auto list = nextValue(args, i);
            // Replaces the default of 512, or the list of an earlier --block, instead of adding to
            // it.
            options.blockSizes.clear();
            bool anyNonZero = false;
            for (const auto& item : juce::StringArray::fromTokens(list, ",", ""))
            {
                const auto value = parseNumber(item);
                // The upper limit also keeps the cast to int below exact.
                if (!value || *value < 0.0 || *value != std::floor(*value) || *value > 1 << 20)
                    refuse("--block: '" + item +
                           "' is not a block size (a whole number of samples, 0 to 1048576)");
                options.blockSizes.push_back((int)*value);
                anyNonZero = anyNonZero || *value > 0.0;
            }
            // Zero-length blocks may be mixed in, as in "0,512", but a list without any samples is
            // refused.
            if (!anyNonZero)
                refuse("--block: at least one block size must be above 0");
        }
        else if (arg == "--rate")
        {
            const auto text = nextValue(args, i);
            const auto value = parseNumber(text);
            if (!value || *value <= 0.0)
                refuse("--rate: '" + text + "' is not a sample rate in Hz");
            options.rate = *value;
        }
        else if (arg == "--set")
        {
            options.events.push_back(parseAssignment(nextValue(args, i), 0.0, arg));
        }
        else if (arg == "--at")
        {
            const auto text = nextValue(args, i);
            // "1.5:hiss=1" splits at the first colon into 1.5 seconds and the assignment "hiss=1".
            const int colon = text.indexOfChar(':');
            if (colon <= 0)
                refuse("--at: expected SECONDS:ID=VALUE, got '" + text + "'");
            options.events.push_back(
                parseAssignment(text.substring(colon + 1), parseSeconds(text.substring(0, colon), arg), arg));
        }
        else if (arg == "--learn" || arg == "--prepare-at")
        {
            Event event;
            event.kind = arg == "--learn" ? Event::Kind::learnRequest : Event::Kind::prepare;
            event.seconds = parseSeconds(nextValue(args, i), arg);
            options.events.push_back(event);
        }
        else if (arg == "--host-bypass")
        {
            const auto text = nextValue(args, i);
            const int colon = text.indexOfChar(':');
            if (colon <= 0)
                refuse("--host-bypass: expected FROM:TO in seconds, got '" + text + "'");
            BypassRange range{parseSeconds(text.substring(0, colon), arg),
                              parseSeconds(text.substring(colon + 1), arg)};
            // Equal ends pass, as an empty range.
            if (range.to < range.from)
                refuse("--host-bypass: the range '" + text + "' ends before it starts");
            options.hostBypass.push_back(range);
        }
        else if (arg == "--state-in")
        {
            options.stateIn = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else if (arg == "--state-out")
        {
            options.stateOut = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else if (arg == "--profile-in")
        {
            options.profileIn = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else if (arg == "--profile-out")
        {
            options.profileOut = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else if (arg == "--report")
        {
            options.report = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else
        {
            refuse("unknown option '" + arg + "'");
        }
    }

    // Presence is checked only after the loop, so the options may come in any order.
    if (!haveInput)
        refuse("render needs --input IN.wav");
    if (!haveOutput)
        refuse("render needs --output OUT.wav");

    return options;
}
} // namespace stillmoor::host

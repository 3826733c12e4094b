#include "FuzzTarget.h"
#include "host/HostArguments.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// The headless host's render arguments, one per NUL-separated field as in a process's argument vector. Bad
// input must come back as a UsageError; any other exception escaping is a fault, and so is an accepted
// command line that render could not run with.
namespace
{
void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkAccepted(const stillmoor::host::RenderOptions& options)
{
    // render takes the largest block size and steps through the signal by them: none may be negative, and
    // one must be above 0.
    require(!options.blockSizes.empty());
    bool anyNonZero = false;
    for (const int size : options.blockSizes)
    {
        require(size >= 0 && size <= 1 << 20);
        anyNonZero = anyNonZero || size > 0;
    }
    require(anyNonZero);

    if (options.rate)
        require(std::isfinite(*options.rate) && *options.rate > 0.0);

    for (const auto& event : options.events)
    {
        require(std::isfinite(event.seconds) && event.seconds >= 0.0);
        if (event.kind == stillmoor::host::Event::Kind::setParameter)
            require(event.parameterId.isNotEmpty() && std::isfinite(event.value));
    }

    for (const auto& range : options.hostBypass)
        require(std::isfinite(range.from) && range.from >= 0.0 && range.to >= range.from);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::StringArray args;
    const auto* text = reinterpret_cast<const char*>(data);
    for (size_t start = 0; start <= size;)
    {
        size_t end = start;
        while (end < size && text[end] != '\0')
            ++end;
        // The host turns each argument into text the same way, and refuses the command line when one is not
        // UTF-8.
        const auto argument = stillmoor::host::argumentText(text + start, end - start);
        if (!argument)
            return 0;
        args.add(*argument);
        start = end + 1;
    }

    try
    {
        checkAccepted(stillmoor::host::parseRenderArguments(args));
    }
    catch (const stillmoor::host::UsageError& error)
    {
        require(error.message.isNotEmpty());
    }
    return 0;
}

#include "ProfileFiles.h"

#include <cmath>
#include <limits>

namespace stillmoor::profilefile
{
namespace
{
constexpr int fileVersion = 1;
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 384000.0;

// JUCE's parser recurses once per bracket; a file of nothing but brackets would overflow the message
// thread's stack. A profile needs two levels, extra keys rarely more than a few.
constexpr int maxNesting = 256;

// "line:column: error: message", counted the way JUCE's parser counts for its own errors, so every
// "Invalid JSON" message reads alike.
juce::String parserStyleError(const juce::String& text, juce::String::CharPointerType location,
                              const juce::String& message)
{
    int line = 1, column = 1;
    for (auto i = text.getCharPointer(); i < location && !i.isEmpty(); ++i)
    {
        ++column;
        if (*i == '\n')
        {
            column = 1;
            ++line;
        }
    }
    return juce::String(line) + ":" + juce::String(column) + ": error: " + message;
}

// Follows the top-level object or array the way the parser will (strings in either quote, backslash
// escapes) and stops where it closes, since the parser ignores what follows it.
juce::String findExcessiveNesting(const juce::String& text)
{
    auto i = text.getCharPointer().findEndOfWhitespace();
    if (*i != '[' && *i != '{')
        return {};

    int depth = 0;
    juce::juce_wchar quote = 0;
    while (!i.isEmpty())
    {
        const auto here = i;
        const auto c = i.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\' && !i.isEmpty())
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return parserStyleError(text, here,
                                        "Nesting deeper than " + juce::String(maxNesting) + " levels");
        }
        else if ((c == ']' || c == '}') && --depth == 0)
        {
            return {};
        }
    }
    return {};
}

// JUCE's number parser takes the character after a minus sign without looking at it; when the text ends
// right there it reads on past the terminating null. A text whose last visible character is a minus
// cannot parse anyway (the value would sit in a container that never closes, or in an unclosed string), so
// a stand-in digit keeps the parser inside the text and changes only where the error points.
juce::String withParserSafeEnd(const juce::String& text)
{
    return text.trimEnd().getLastCharacter() == '-' ? text + "0" : text;
}

// var's integer conversion truncates a double, but a double beyond the int range has no int value, and
// converting it would be undefined; such a value is never a valid version or size, so it reads as one.
int readInteger(const juce::var& value)
{
    if (value.isDouble())
    {
        const double d = value;
        constexpr double below = (double)std::numeric_limits<int>::min() - 1.0;
        constexpr double above = (double)std::numeric_limits<int>::max() + 1.0;
        return d > below && d < above ? (int)d : std::numeric_limits<int>::min(); // NaN fails both tests
    }
    return (int)value;
}
} // namespace

juce::File getProfileDirectory()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Pellix")
        .getChildFile("Stillmoor")
        .getChildFile("SM");
}

juce::File withJsonExtension(const juce::File& chosen)
{
    if (chosen.hasFileExtension("json"))
        return chosen;

    const auto name = chosen.getFileName();
    const int dot = name.lastIndexOfChar('.');
    return chosen.getSiblingFile((dot >= 0 ? name.substring(0, dot) : name) + ".json");
}

juce::String profileFileText(const float* values, double sampleRate)
{
    juce::Array<juce::var> power;
    power.ensureStorageAllocated(stillmoor::numBins);
    for (int k = 0; k < stillmoor::numBins; ++k)
        power.add((double)values[k]);

    // A DynamicObject keeps its properties in the order they were set, and the writer keeps that order.
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty("format", formatName);
    object->setProperty("version", fileVersion);
    object->setProperty("fftSize", stillmoor::fftSize);
    object->setProperty("sampleRate", sampleRate);
    object->setProperty("power", power);
    return juce::JSON::toString(juce::var(object.get()));
}

juce::String writeProfileFile(const juce::File& file, const StillmoorAudioProcessor& processor)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto& suppressor = processor.noiseSuppressor;

    if (!suppressor.profileReady.load(relaxed))
        return couldNotSave;

    float values[stillmoor::numBins];
    for (int k = 0; k < stillmoor::numBins; ++k)
        values[k] = suppressor.pendingProfile[k].load(relaxed);

    const auto text = profileFileText(values, processor.sampleRate.load(relaxed));
    if (text.isEmpty())
        return couldNotSave;

    return file.replaceWithText(text, false, false, "\r\n") ? juce::String() : juce::String(couldNotSave);
}

juce::String readProfileText(const juce::String& text, StillmoorAudioProcessor& processor)
{
    if (const auto nestingError = findExcessiveNesting(text); nestingError.isNotEmpty())
        return invalidJsonPrefix + nestingError;

    juce::var parsed;
    if (const auto result = juce::JSON::parse(withParserSafeEnd(text), parsed); result.failed())
        return invalidJsonPrefix + result.getErrorMessage();

    const auto* object = parsed.getDynamicObject();
    if (object == nullptr || object->getProperty("format").toString() != formatName ||
        readInteger(object->getProperty("version")) != fileVersion ||
        readInteger(object->getProperty("fftSize")) != stillmoor::fftSize)
        return notSupported;

    const double fileRate = object->getProperty("sampleRate");
    if (!std::isfinite(fileRate) || fileRate < minSampleRate || fileRate > maxSampleRate)
        return invalidSampleRate;

    const auto* power = object->getProperty("power").getArray();
    if (power == nullptr || power->size() != stillmoor::numBins)
        return incompleteSpectrum;

    float fileValues[stillmoor::numBins];
    for (int i = 0; i < stillmoor::numBins; ++i)
    {
        const double v = power->getReference(i);
        if (!std::isfinite(v) || v < 0.0)
            return invalidSpectrum;
        fileValues[i] = (float)v;
    }

    float mapped[stillmoor::numBins];
    mapToRate(fileValues, fileRate, processor.sampleRate.load(std::memory_order_relaxed), mapped);

    // Leaves the learn request and a learning run alone: a run in progress goes on and, when it ends,
    // replaces the loaded profile.
    processor.noiseSuppressor.publishProfile(mapped, true, 1.0f);
    return {};
}

juce::String readProfileBytes(const void* data, size_t size, StillmoorAudioProcessor& processor)
{
    const auto text =
        size <= maxFileBytes ? juce::String::createStringFromData(data, (int)size) : juce::String();
    return readProfileText(text, processor);
}

juce::String readProfileFile(const juce::File& file, StillmoorAudioProcessor& processor)
{
    // Read at most one byte past the limit, so neither a huge file nor an endless device is read whole.
    juce::MemoryBlock bytes;
    if (file.existsAsFile())
    {
        juce::FileInputStream stream(file);
        if (stream.openedOk())
            stream.readIntoMemoryBlock(bytes, (ssize_t)maxFileBytes + 1);
    }
    return readProfileBytes(bytes.getData(), bytes.getSize(), processor);
}

void mapToRate(const float* fileValues, double fileRate, double processorRate, float* mapped)
{
    if (std::abs(fileRate - processorRate) < 0.5)
    {
        std::copy(fileValues, fileValues + stillmoor::numBins, mapped);
        return;
    }

    constexpr int lastBin = stillmoor::numBins - 1;
    for (int k = 0; k < stillmoor::numBins; ++k)
    {
        // The file bin at the frequency of processor bin k.
        const double q = (double)k * processorRate / fileRate;
        if (q >= (double)lastBin)
        {
            // The tolerance keeps the top bin when the rates' ratio rounds q a hair above it.
            mapped[k] = q <= (double)lastBin + 1.0e-9 ? fileValues[lastBin] : 0.0f;
            continue;
        }

        const int i0 = (int)std::floor(q);
        const float f = (float)(q - (double)i0);
        mapped[k] = fileValues[i0] + (fileValues[i0 + 1] - fileValues[i0]) * f;
    }
}
} // namespace stillmoor::profilefile

#include "state/ProfileFiles.h"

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

// Counts the digits of the run at i without its leading zeros and moves i past the run.
int significantDigits(juce::String::CharPointerType& i)
{
    int count = 0;
    while (i.isDigit())
        if (i.getAndAdvance() != '0' || count > 0)
            ++count;
    return count;
}

bool isExponentMark(juce::juce_wchar c)
{
    return c == 'e' || c == 'E';
}

// JUCE's number parsing accumulates an integer part in a 64-bit integer and an exponent in an int, without
// a bound: more digits than these (leading zeros aside) overflow, which is undefined and in practice a
// wrong value.
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 9;

// Finds what JUCE's parser cannot take safely. It follows the top-level object or array the way the
// parser will (strings in either quote, backslash escapes) up to where it closes, since the parser ignores
// what follows it, and stops at:
// - nesting deeper than maxNesting, since the parser recurses once per bracket;
// - a minus sign that no digit follows, since the parser takes the next character unchecked as the first
//   digit and, when the minus ends the text, reads past its end;
// - a number with too many digits, as above.
// Each of these is refused as invalid JSON, in the parser's own format of error.
juce::String findParserHazard(const juce::String& text)
{
    auto i = text.getCharPointer().findEndOfWhitespace();
    if (*i != '[' && *i != '{')
        return {};

    int depth = 0;
    juce::juce_wchar quote = 0, previous = 0, beforePrevious = 0;
    while (!i.isEmpty())
    {
        const auto here = i;

        if (quote == 0 && i.isDigit())
        {
            const bool fraction = previous == '.';
            const bool exponent = isExponentMark(previous) ||
                                  ((previous == '+' || previous == '-') && isExponentMark(beforePrevious));
            const int digits = significantDigits(i);
            if (!fraction && digits > (exponent ? maxExponentDigits : maxIntegerDigits))
                return parserStyleError(text, here, "Number with too many digits");
            beforePrevious = previous;
            previous = '0';
            continue;
        }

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
        else if (c == '-' && !isExponentMark(previous))
        {
            if (const auto next = i.findEndOfWhitespace(); !next.isDigit())
                return parserStyleError(text, next, "Syntax error in number");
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

        beforePrevious = previous;
        previous = c;
    }
    return {};
}

// var's text-to-number conversion has the same exponent overflow. Such an exponent puts the number far
// outside every range the reader accepts, so it reads as not a number.
double readDouble(const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString();
        for (auto i = text.getCharPointer(); !i.isEmpty();)
        {
            if (!isExponentMark(i.getAndAdvance()))
                continue;
            if (*i == '+' || *i == '-')
                ++i;
            if (significantDigits(i) > maxExponentDigits)
                return std::numeric_limits<double>::quiet_NaN();
        }
    }
    return value;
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

std::optional<juce::MemoryBlock> pendingProfileFileBytes(const StillmoorAudioProcessor& processor)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto& exchange = processor.noiseSuppressor.profileExchange();

    if (!exchange.isProfileReady())
        return std::nullopt;

    float values[stillmoor::numBins];
    if (!exchange.readPending(values)) // cleared meanwhile
        return std::nullopt;

    const auto text = profileFileText(values, processor.sampleRate.load(relaxed));
    if (text.isEmpty())
        return std::nullopt;

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream(bytes, false);
    if (!stream.writeText(text, false, false, "\r\n"))
        return std::nullopt;
    stream.flush();
    return bytes;
}

juce::String writeProfileFile(const juce::File& file, const StillmoorAudioProcessor& processor)
{
    const auto bytes = pendingProfileFileBytes(processor);
    if (!bytes)
        return couldNotSave;

    // File::replaceWithData ignores a failed write (a full disk) and would put an empty file in place.
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk() || !stream.write(bytes->getData(), bytes->getSize()))
            return couldNotSave;
        stream.flush();
        if (stream.getStatus().failed())
            return couldNotSave;
    }
    return temporary.overwriteTargetFileWithTemporary() ? juce::String() : juce::String(couldNotSave);
}

juce::String readProfileText(const juce::String& text, StillmoorAudioProcessor& processor)
{
    if (const auto hazard = findParserHazard(text); hazard.isNotEmpty())
        return invalidJsonPrefix + hazard;

    juce::var parsed;
    if (const auto result = juce::JSON::parse(text, parsed); result.failed())
        return invalidJsonPrefix + result.getErrorMessage();

    const auto* object = parsed.getDynamicObject();
    if (object == nullptr || object->getProperty("format").toString() != formatName ||
        readInteger(object->getProperty("version")) != fileVersion ||
        readInteger(object->getProperty("fftSize")) != stillmoor::fftSize)
        return notSupported;

    const double fileRate = readDouble(object->getProperty("sampleRate"));
    if (!std::isfinite(fileRate) || fileRate < minSampleRate || fileRate > maxSampleRate)
        return invalidSampleRate;

    const auto* power = object->getProperty("power").getArray();
    if (power == nullptr || power->size() != stillmoor::numBins)
        return incompleteSpectrum;

    float fileValues[stillmoor::numBins];
    for (int i = 0; i < stillmoor::numBins; ++i)
    {
        const double v = readDouble(power->getReference(i));
        // A finite double beyond the float range would become an infinite bin of the profile.
        if (!std::isfinite(v) || v < 0.0 || !std::isfinite((float)v))
            return invalidSpectrum;
        fileValues[i] = (float)v;
    }

    float mapped[stillmoor::numBins];
    mapToRate(fileValues, fileRate, processor.sampleRate.load(std::memory_order_relaxed), mapped);

    // Leaves the learn request and a learning run alone: a run in progress goes on and, when it ends,
    // replaces the loaded profile.
    processor.noiseSuppressor.profileExchange().publish(mapped, true, 1.0f);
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

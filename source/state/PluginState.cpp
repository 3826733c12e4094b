#include "PluginProcessor.h"
#include "state/Utf8Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

// The state block is JUCE's binary XML form: "VC2!", the byte length of the text, the parameter tree as
// single-line XML, a terminating 0. Hosts keep these blocks with their projects, so every attribute written
// here is part of a format that later versions must go on reading.

namespace
{
constexpr uint32_t stateMagic = 0x21324356; // "VC2!" read as a little-endian uint32
constexpr int stateHeaderBytes = 8;

const juce::Identifier noiseProfileReadyKey{"noiseProfileReady"};
const juce::Identifier noiseProfileKey{"noiseProfileB64"};
const juce::Identifier hissLearnCountKey{"hissLearnCount"};
const juce::Identifier hissLearnNoiseDbKey{"hissLearnNoiseDb"};

juce::Identifier indexedKey(const char* stem, int index)
{
    return juce::String(stem) + juce::String(index);
}

uint32_t readLittleEndian32(const uint8_t* bytes) noexcept
{
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

void writeLittleEndian32(uint8_t* bytes, uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = (uint8_t)(value >> (8 * i));
}

int clampedCount(int count) noexcept
{
    return juce::jlimit(0, 3, count);
}

// JUCE's double-to-text converts the value to int on its way, which is undefined for NaN. A NaN restored
// from a block is written back as the text that reads as NaN again; every other value goes through JUCE.
juce::var doubleVar(double value)
{
    return std::isnan(value) ? juce::var("nan") : juce::var(value);
}

// Blocks come from the host's project files and may hold any bytes, so the text is held to what JUCE's
// parser and trees can take. Their recursion goes as deep as the elements nest, and every level needs its
// own '<'; every attribute needs its own '=', and JUCE's string pool and its attribute writer take time
// that grows with the square of their count. No block this plug-in writes comes near either cap.
constexpr int maxTagOpenings = 256;
constexpr int maxAttributes = 4096;

bool withinParserLimits(const juce::String& text)
{
    // A document type declaration lets JUCE's parser expand entities into one another without end, and a
    // hexadecimal character reference that meets the end of a text carries it past the terminator. JUCE
    // writes neither (its references are decimal).
    if (text.contains("<!DOCTYPE") || text.containsIgnoreCase("&#x"))
        return false;

    int openings = 0, assignments = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if ((c == '<' && ++openings > maxTagOpenings) || (c == '=' && ++assignments > maxAttributes))
            return false;
    }
    return true;
}

// The text of a whole block: the header, exactly the declared length of well-formed UTF-8 without a 0 byte,
// and the terminating 0 (zero bytes may pad the block after it). Empty for anything else: a block whose size
// disagrees with its length was cut short or is not a state block, and JUCE's parser steps over a UTF-8
// lead byte by its pattern alone, so a stray byte would carry it past the end; such text is refused, not
// repaired.
juce::String readStateText(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateHeaderBytes)
        return {};

    const auto* bytes = static_cast<const uint8_t*>(data);
    if (readLittleEndian32(bytes) != stateMagic)
        return {};

    const auto declaredLength = (int32_t)readLittleEndian32(bytes + 4); // 2^31 and more read as negative
    if (declaredLength <= 0 || (int64_t)declaredLength + stateHeaderBytes + 1 > (int64_t)sizeInBytes)
        return {};

    const auto* text = reinterpret_cast<const char*>(bytes + stateHeaderBytes);
    const auto length = (size_t)declaredLength;
    const auto* end = reinterpret_cast<const char*>(bytes) + sizeInBytes;
    if (std::memchr(text, 0, length) != nullptr ||
        std::any_of(text + length, end, [](char c) { return c != 0; }))
        return {};

    if (!stillmoor::isWellFormedUtf8(text, length))
        return {};
    return juce::String::fromUTF8(text, declaredLength);
}

// JUCE's parser takes a document that ends early as if it were whole: an element cut after its name, or
// inside its closing tag, comes back with what was read so far, and an end tag's name is not compared with
// its start tag's. A block is read only when its text is one whole document: the declaration and comments
// or processing instructions around one root element, every start tag closed by an end tag of its own name,
// every attribute a name, '=' and a quoted value, no name twice in one element, and nothing else after the
// root.
class XmlWholenessCheck
{
public:
    explicit XmlWholenessCheck(std::string_view textToCheck) : text(textToCheck) {}

    bool isWhole()
    {
        if (!skipMisc())
            return false;
        if (!at("<") || !element())
            return false;
        return skipMisc() && position == text.size();
    }

private:
    std::string_view text;
    size_t position = 0;
    std::vector<std::string_view> attributes; // of the element being read

    bool at(std::string_view s) const { return text.substr(position, s.size()) == s; }

    void skipSpace()
    {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t' ||
                                          text[position] == '\r' || text[position] == '\n'))
            ++position;
    }

    // Moves past the next `end`; false when the text has none.
    bool skipPast(std::string_view end)
    {
        const auto found = text.find(end, position);
        if (found == std::string_view::npos)
            return false;
        position = found + end.size();
        return true;
    }

    // White space, comments and processing instructions (the declaration among them).
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (at("<?"))
            {
                if (!skipPast("?>"))
                    return false;
            }
            else if (at("<!--"))
            {
                if (!skipPast("-->"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    static bool isNameByte(char c)
    {
        const auto u = (unsigned char)c;
        return u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    std::string_view name()
    {
        const auto start = position;
        while (position < text.size() && isNameByte(text[position]))
            ++position;
        return text.substr(start, position - start);
    }

    bool element()
    {
        std::vector<std::string_view> open;
        for (;;)
        {
            // At a '<' that starts an element.
            ++position;
            const auto tag = name();
            if (tag.empty())
                return false;

            bool empty = false;
            attributes.clear();
            for (;;)
            {
                skipSpace();
                if (at("/>"))
                {
                    position += 2;
                    empty = true;
                    break;
                }
                if (at(">"))
                {
                    ++position;
                    break;
                }
                const auto attribute = name();
                if (attribute.empty())
                    return false;
                // A binary attribute ("base64:" name) lands in the value tree under the name after the
                // prefix.
                constexpr std::string_view binaryPrefix{"base64:"};
                attributes.push_back(attribute.substr(0, binaryPrefix.size()) == binaryPrefix
                                         ? attribute.substr(binaryPrefix.size())
                                         : attribute);
                skipSpace();
                if (!at("="))
                    return false;
                ++position;
                skipSpace();
                if (!at("\"") && !at("'"))
                    return false;
                const auto quote = text[position++];
                const auto close = text.find(quote, position);
                if (close == std::string_view::npos)
                    return false;
                position = close + 1;
            }

            // An element's attribute names are unique; JUCE would keep both of a pair and save them apart.
            std::sort(attributes.begin(), attributes.end());
            if (std::adjacent_find(attributes.begin(), attributes.end()) != attributes.end())
                return false;

            if (!empty)
                open.push_back(tag);

            // Content up to the next element or the end tag of the innermost open one.
            for (;;)
            {
                if (open.empty())
                    return true;
                const auto next = text.find('<', position);
                if (next == std::string_view::npos)
                    return false;
                position = next;

                if (at("</"))
                {
                    position += 2;
                    if (name() != open.back())
                        return false;
                    skipSpace();
                    if (!at(">"))
                        return false;
                    ++position;
                    open.pop_back();
                }
                else if (at("<!--"))
                {
                    if (!skipPast("-->"))
                        return false;
                }
                else if (at("<![CDATA["))
                {
                    if (!skipPast("]]>"))
                        return false;
                }
                else if (at("<?"))
                {
                    if (!skipPast("?>"))
                        return false;
                }
                else
                {
                    break; // a child element
                }
            }
        }
    }
};

bool isWholeXmlDocument(const juce::String& text)
{
    return XmlWholenessCheck(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8())).isWhole();
}

// A binary attribute ("base64:" name) makes ValueTree::fromXml allocate the byte count that its text
// declares, so a block could ask for gigabytes with a few characters. JUCE's own writer never declares
// more bytes than the characters carry, nor leaves the name empty.
bool binaryAttributesAreSound(const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName(i);
        if (!name.startsWith("base64:"))
            continue;

        const auto value = element.getAttributeValue(i);
        const int dot = value.indexOfChar('.');
        if (dot < 0)
            continue; // JUCE keeps such a value as plain text

        if (name.length() == 7)
            return false;

        const auto declaredBytes = (juce::int64)value.substring(0, dot).getIntValue();
        const auto carriedBits = (juce::int64)(value.length() - dot - 1) * 6;
        if (declaredBytes < 0 || declaredBytes * 8 > carriedBits + 7)
            return false;
    }

    for (auto* child : element.getChildIterator())
        if (!binaryAttributesAreSound(*child))
            return false;
    return true;
}

// A value tree has no text elements; ValueTree::fromXml skips them too, but asserts on each first.
void removeTextElements(juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeTextElements(*child);
}

std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes)
{
    const auto text = readStateText(data, sizeInBytes);
    if (text.isEmpty() || !withinParserLimits(text) || !isWholeXmlDocument(text))
        return {};

    auto xml = juce::parseXML(text);
    if (xml == nullptr || !binaryAttributesAreSound(*xml))
        return {};

    removeTextElements(*xml);
    return xml;
}

// JUCE sets each parameter from the "value" of the child that carries its ID: it clamps a value outside
// the range (asserting on the way) but hands a NaN on to the parameter, and from there to the audio. A
// value that is not a number is dropped here, so the parameter takes its default as it does for a missing
// value, and one outside the range is clamped before JUCE sees it.
void keepParameterValuesInRange(juce::XmlElement& root,
                                const juce::Array<juce::AudioProcessorParameter*>& all)
{
    const juce::Identifier valueKey{"value"};
    for (auto* child : root.getChildIterator())
    {
        if (!child->hasAttribute(valueKey))
            continue;

        const auto id = child->getStringAttribute("id");
        for (auto* parameter : all)
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            if (ranged == nullptr || ranged->paramID != id)
                continue;

            const auto value = (float)child->getDoubleAttribute(valueKey);
            const auto& range = ranged->getNormalisableRange();
            if (std::isnan(value))
                child->removeAttribute(valueKey);
            else if (value < range.start || value > range.end)
                child->setAttribute(valueKey, (double)juce::jlimit(range.start, range.end, value));
        }
    }
}

// JUCE writes a parameter's value into the tree only when it differs from what the tree's text reads as, so a
// restored value such as "abc" (read as 0) would be saved back as it came, and a child that a restored block
// lacked would be saved without a value. Every saved block carries each parameter's real value instead.
void writeParameterValues(juce::ValueTree& state, const juce::Array<juce::AudioProcessorParameter*>& all)
{
    const juce::Identifier idKey{"id"}, valueKey{"value"};
    for (auto* parameter : all)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const auto value = (double)ranged->convertFrom0to1(ranged->getValue());
        for (auto child : state)
            if (child.getProperty(idKey).toString() == ranged->paramID)
                child.setProperty(valueKey, value, nullptr);
    }
}

// The restored profile, accepted only when the attribute decodes to exactly one value per bin.
bool decodeProfile(const juce::String& text, float (&values)[stillmoor::numBins])
{
    // MemoryBlock::fromBase64Encoding sizes its block by the count before the '.', whatever that count is,
    // so anything but the one size that can be accepted is refused before decoding.
    const int dot = text.indexOfChar('.');
    if (dot < 0 || text.substring(0, dot).getIntValue() != stillmoor::profileBytes)
        return false;

    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(text) || block.getSize() != (size_t)stillmoor::profileBytes)
        return false;

    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    for (int k = 0; k < stillmoor::numBins; ++k)
    {
        const uint32_t bits = readLittleEndian32(bytes + 4 * k);
        std::memcpy(&values[k], &bits, sizeof(float));
    }
    return true;
}
} // namespace

void StillmoorAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    constexpr auto relaxed = std::memory_order_relaxed;

    auto state = parameters.copyState();
    writeParameterValues(state, getParameters());

    // The values and the ready flag of one whole publication, even while another thread publishes.
    float values[stillmoor::numBins];
    const bool ready = noiseSuppressor.profileExchange().readPending(values);

    juce::MemoryBlock profile((size_t)stillmoor::profileBytes);
    auto* bytes = static_cast<uint8_t*>(profile.getData());
    for (int k = 0; k < stillmoor::numBins; ++k)
    {
        const float value = values[k];
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        writeLittleEndian32(bytes + 4 * k, bits);
    }

    state.setProperty(noiseProfileReadyKey, ready, nullptr);
    state.setProperty(noiseProfileKey, profile.toBase64Encoding(), nullptr);
    state.setProperty(hissLearnCountKey, clampedCount(hissLearn.count.load(relaxed)), nullptr);
    state.setProperty(hissLearnNoiseDbKey, doubleVar(hissLearn.noiseDb.load(relaxed)), nullptr);
    for (int i = 0; i < 3; ++i)
    {
        state.setProperty(indexedKey("hissLearnFreq", i), doubleVar(hissLearn.freq[i].load(relaxed)),
                          nullptr);
        state.setProperty(indexedKey("hissLearnQ", i), doubleVar(hissLearn.q[i].load(relaxed)), nullptr);
        state.setProperty(indexedKey("hissLearnDepth", i), doubleVar(hissLearn.depth[i].load(relaxed)),
                          nullptr);
        state.setProperty(indexedKey("hissLearnPeak", i), doubleVar(hissLearn.peak[i].load(relaxed)),
                          nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void StillmoorAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    constexpr auto relaxed = std::memory_order_relaxed;

    const auto xml = parseStateBlock(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(parameters.state.getType().toString()))
        return;

    keepParameterValuesInRange(*xml, getParameters());

    // The whole element becomes the tree: attributes this version does not know survive into later saves.
    const auto restored = juce::ValueTree::fromXml(*xml);
    parameters.replaceState(restored);

    float profile[stillmoor::numBins];
    const bool ready = (bool)restored.getProperty(noiseProfileReadyKey, false);
    if (ready && decodeProfile(restored.getProperty(noiseProfileKey).toString(), profile))
        noiseSuppressor.profileExchange().publish(profile, true, 1.0f);
    else
        noiseSuppressor.profileExchange().publish(nullptr, false, 0.0f);

    const auto readFloat = [&restored](const juce::Identifier& key, double fallback)
    { return (float)(double)restored.getProperty(key, fallback); };

    hissLearn.noiseDb.store(readFloat(hissLearnNoiseDbKey, -90.0), relaxed);
    for (int i = 0; i < 3; ++i)
    {
        hissLearn.freq[i].store(readFloat(indexedKey("hissLearnFreq", i), 0.0), relaxed);
        hissLearn.q[i].store(readFloat(indexedKey("hissLearnQ", i), 12.0), relaxed);
        hissLearn.depth[i].store(readFloat(indexedKey("hissLearnDepth", i), 0.0), relaxed);
        hissLearn.peak[i].store(readFloat(indexedKey("hissLearnPeak", i), -120.0), relaxed);
    }
    hissLearn.count.store(clampedCount((int)restored.getProperty(hissLearnCountKey, 0)), relaxed);
}

/*
 * Exercises saving and restoring the processor's state: the block's header and XML text, the noise
 * profile, the hissLearn values and the parameters. Tests build a block from XML fragments,
 * restore it into a processor, then read the live values or save again and parse the text. Two
 * rules run through them: a readable block is applied with defaults for what it lacks, and a block
 * that is not whole or well formed is refused without changing anything. A restored profile waits
 * as pending in the exchange until the next processed block takes it into use.
 */
#include "TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using namespace testing_support;

namespace
{
// One float per bin, so a stored profile is 513 * 4 = 2052 bytes, the byte count that the saved
// text starts with.
constexpr int numBins = 513;
// The root tag follows directly after the trailing space. The text has 39 characters, which the
// byte positions in the cut-off cases below depend on.
const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// The plug-in's own root attributes, in the order in which a save first writes them.
const std::vector<juce::String> ownAttributes = {
    "noiseProfileReady", "noiseProfileB64", "hissLearnCount",  "hissLearnNoiseDb",
    "hissLearnFreq0",    "hissLearnQ0",     "hissLearnDepth0", "hissLearnPeak0",
    "hissLearnFreq1",    "hissLearnQ1",     "hissLearnDepth1", "hissLearnPeak1",
    "hissLearnFreq2",    "hissLearnQ2",     "hissLearnDepth2", "hissLearnPeak2"};

// The steps of 0.25 are exact in a float, so profiles can be compared with ==. No bin is 0 (bin 0
// is 1.0, bin 8 is 3.0, bin 512 is 129.0), which tells a restored profile from a cleared one.
std::vector<float> rampProfile()
{
    std::vector<float> values(numBins);
    for (int k = 0; k < numBins; ++k)
        values[(size_t)k] = 0.25f * (float)k + 1.0f;
    return values;
}

// Saves the processor and parses the text of the block. The result is null if that text is not
// well-formed XML, so check it before use.
std::unique_ptr<juce::XmlElement> savedXml(StillmoorAudioProcessor& processor)
{
    return juce::parseXML(stateText(saveState(processor)));
}

// Keeps the order of the attributes in the element, because the tests compare order as well as
// content.
std::vector<juce::String> attributeNames(const juce::XmlElement& element)
{
    std::vector<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.push_back(element.getAttributeName(i));
    return names;
}

// Returns the first PARAM child with this id, or null if there is none. The pointer belongs to the
// root and is valid only as long as the root is.
const juce::XmlElement* paramChild(const juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id)
            return child;
    return nullptr;
}

// Writes three of the seven parameters. The four left out make each block built from this text a
// partial one, so a restore has to fill them with their defaults.
juce::String paramElements(float gate, float tailLength, bool tail)
{
    return "<PARAM id=\"gate\" value=\"" + juce::String(gate) + "\"/><PARAM id=\"tailLength\" value=\"" +
           juce::String(tailLength) + "\"/><PARAM id=\"tail\" value=\"" + juce::String(tail ? 1 : 0) + "\"/>";
}

// A readable block: the given root attributes and parameter children under a root of the given tag.
juce::MemoryBlock blockWith(const juce::String& rootAttributes, const juce::String& children = {},
                            const juce::String& tag = "PARAMETERS")
{
    // The inner parentheses make the first addition one with a juce::String. Without them the
    // declaration and "<" would be two plain character pointers, which cannot be added.
    return stateBlock(declaration + ("<" + tag + " " + rootAttributes + ">" + children + "</" + tag + ">"));
}

// Gives the two attributes that together make a profile usable. The vector's length is not
// checked, so a test can pass one bin too few or too many on purpose.
juce::String readyProfile(const std::vector<float>& values)
{
    return "noiseProfileReady=\"1\" noiseProfileB64=\"" + profileText(values) + "\"";
}

// Holds what a refused block must leave alone. The saved block covers the parameters and the
// state's text; the other fields are read straight from the processor, so a change that a save
// would not show, such as an extra publish raising the generation, is still noticed.
struct Snapshot
{
    juce::MemoryBlock saved;
    int32_t generation = 0;
    bool ready = false;
    float progress = 0.0f;
    std::vector<float> profile;
    float q0 = 0.0f;
    int32_t count = 0;

    // The braces fill the fields by position, so the values must stay in the order in which the
    // fields are declared.
    static Snapshot of(StillmoorAudioProcessor& processor)
    {
        auto& ns = processor.noiseSuppressor;
        return {saveState(processor),
                ns.profileExchange().generation(),
                ns.profileExchange().isProfileReady(),
                ns.profileExchange().learnProgress(),
                pendingProfile(processor),
                processor.hissLearn.q[0].load(),
                processor.hissLearn.count.load()};
    }

    // Compares exactly, with no tolerance. A NaN in the profile or in q0 would differ even from
    // itself, so the state under test must hold none. The checks do not stop at the first
    // difference, so one run reports every field that moved.
    void expectSameAs(const Snapshot& other) const
    {
        // Compared as text, so that a failure prints the two XML documents instead of raw bytes.
        EXPECT_EQ(stateText(saved), stateText(other.saved));
        EXPECT_EQ(generation, other.generation);
        EXPECT_EQ(ready, other.ready);
        EXPECT_EQ(progress, other.progress);
        EXPECT_EQ(profile, other.profile);
        EXPECT_EQ(q0, other.q0);
        EXPECT_EQ(count, other.count);
    }
};

// An instance that already holds a restored state worth losing: parameters off their defaults, a ready
// profile and hissLearn values.
struct RestoredInstance : ::testing::Test
{
    StillmoorAudioProcessor processor;

    void SetUp() override
    {
        // The values differ from those of a new instance: gate 0.7 instead of 0.35, tailLength 300
        // instead of 85, count 2 instead of 0. The vendor attribute is not one of the plug-in's
        // own and stands for foreign data that has to be carried along.
        restoreState(processor, blockWith(readyProfile(rampProfile()) +
                                              " hissLearnCount=\"2\" hissLearnQ0=\"4.5\" vendor=\"kept\"",
                                          paramElements(0.7f, 300.0f, true)));
        // A fatal failure here skips the test body. Otherwise a test that expects no change could
        // pass on an instance that had nothing to lose.
        ASSERT_FLOAT_EQ(parameterValue(processor, "gate"), 0.7f);
        ASSERT_TRUE(processor.noiseSuppressor.profileExchange().isProfileReady());
    }
};
} // namespace

// Pins the saved format byte by byte, then attribute by attribute, for an instance that nothing
// has been restored into.
TEST(PluginState, FreshInstanceSavesTheConstructionValuesInTheFixedAttributeOrder)
{
    StillmoorAudioProcessor processor;
    const auto block = saveState(processor);

    // Header: "VC2!", then the text's byte length, which is the block size less 9; a 0 byte closes it.
    ASSERT_GE(block.getSize(), 9u);
    // Read as unsigned bytes, because a plain char may be signed and would then spoil the length
    // for byte values above 127.
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    EXPECT_EQ(juce::String::fromUTF8((const char*)bytes, 4), "VC2!");
    // Puts the little-endian length together by hand, so the check holds on any host byte order.
    // The top byte is cast first because a shift by 24 could otherwise reach the sign bit of an
    // int.
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t)bytes[7] << 24);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto text = stateText(block);
    EXPECT_TRUE(text.startsWith(declaration + juce::String("<PARAMETERS ")));
    // The whole document is on one line, with no break after the declaration or between elements.
    EXPECT_FALSE(text.containsAnyOf("\r\n"));
    // The length field counts UTF-8 bytes, not characters, and leaves out the terminating 0.
    EXPECT_EQ((uint32_t)text.getNumBytesAsUTF8(), length);

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(attributeNames(*xml), ownAttributes);

    // 2052 zero bytes are 2736 characters of JUCE's base-64 alphabet, whose first character is '.'.
    const auto profile = xml->getStringAttribute("noiseProfileB64");
    // Five characters for "2052." plus 2052 * 8 / 6 = 2736 characters of six bits each.
    EXPECT_EQ(profile.length(), 2741);
    EXPECT_EQ(profile, "2052." + juce::String::repeatedString(".", 2736));

    EXPECT_EQ(xml->getStringAttribute("noiseProfileReady"), "0");
    EXPECT_EQ(xml->getStringAttribute("hissLearnCount"), "0");
    EXPECT_EQ(xml->getStringAttribute("hissLearnNoiseDb"), "-90.0"); // JUCE's text of a whole double
    // Index 4 skips the four attributes checked above. A new instance holds 0 in its freq, q,
    // depth and peak values, unlike a restore that lacks them, which sets q to 12 and peak to
    // -120.
    for (size_t i = 4; i < ownAttributes.size(); ++i)
        EXPECT_EQ(xml->getStringAttribute(ownAttributes[i]), "0.0") << ownAttributes[i];

    const std::pair<const char*, float> defaults[] = {
        {"gate", 0.35f}, {"hiss", 0.0f},        {"tight", 0.0f}, {"decimator", 0.0f},
        {"tail", 0.0f},  {"tailLength", 85.0f}, {"bypass", 0.0f}};
    // Together with the loop below, this proves that there is one PARAM for each parameter and no
    // other child.
    EXPECT_EQ(xml->getNumChildElements(), 7);
    for (const auto& [id, value] : defaults)
    {
        const auto* param = paramChild(*xml, id);
        ASSERT_NE(param, nullptr) << id;
        // The fallback of -1 matches none of the defaults, so a PARAM without a value fails too.
        EXPECT_FLOAT_EQ((float)param->getDoubleAttribute("value", -1.0), value) << id;
    }
}

// Follows one profile from publish through the saved text into a second instance. The byte check
// keeps the stored layout fixed even if saving and restoring were changed together.
TEST(PluginState, SavedProfileIsTheLittleEndianPendingProfileAndRestoresBitForBit)
{
    StillmoorAudioProcessor source;
    const auto values = rampProfile();
    source.noiseSuppressor.profileExchange().publish(values.data(), true, 1.0f);
    const auto xml = savedXml(source);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("noiseProfileReady"), "1");

    juce::MemoryBlock decoded;
    ASSERT_TRUE(decoded.fromBase64Encoding(xml->getStringAttribute("noiseProfileB64")));
    ASSERT_EQ(decoded.getSize(), 2052u);
    // Bin 0 holds 1.0f: 0x3F800000, least significant byte first.
    const auto* bytes = static_cast<const uint8_t*>(decoded.getData());
    EXPECT_THAT(std::vector<uint8_t>(bytes, bytes + 4), ::testing::ElementsAre(0x00, 0x00, 0x80, 0x3F));
    // The first four bytes alone would not show a wrong order or encoding further on, so the whole
    // text is compared with the helper's own encoding.
    EXPECT_EQ(xml->getStringAttribute("noiseProfileB64"), profileText(values));

    StillmoorAudioProcessor restored;
    // Read before the restore, because the check is on the difference: one restore publishes
    // exactly once.
    const auto generationBefore = restored.noiseSuppressor.profileExchange().generation();
    restoreState(restored, saveState(source));
    // For finite values other than 0, as in the ramp, == on floats means equal bits.
    EXPECT_EQ(pendingProfile(restored), values);
    EXPECT_TRUE(restored.noiseSuppressor.profileExchange().isProfileReady());
    EXPECT_EQ(restored.noiseSuppressor.profileExchange().learnProgress(), 1.0f);
    EXPECT_EQ(restored.noiseSuppressor.profileExchange().generation(), generationBefore + 1);
}

// Puts one special value into each of bins 1 to 5 and leaves the rest of the ramp alone, so the
// test also shows that cleaning one bin does not disturb its neighbours.
TEST(PluginState, RestoredProfileValuesBelowZeroOrNotANumberBecomeZeroAndPositiveInfinityStays)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    auto values = rampProfile();
    values[1] = -3.0f;
    values[2] = std::numeric_limits<float>::quiet_NaN();
    values[3] = -inf;
    values[4] = inf;
    values[5] = -0.0f;

    StillmoorAudioProcessor processor;
    restoreState(processor, blockWith(readyProfile(values)));

    auto expected = values;
    // Bin 4 is left out on purpose: positive infinity is expected to come back. Replacing the NaN
    // also makes the comparison possible, since a NaN equals nothing.
    expected[1] = expected[2] = expected[3] = expected[5] = 0.0f;
    const auto restored = pendingProfile(processor);
    EXPECT_EQ(restored, expected);
    // The comparison above takes -0 and 0 as equal, so the sign has to be checked on its own.
    EXPECT_FALSE(std::signbit(restored[5]));
    EXPECT_EQ(processor.noiseSuppressor.profileExchange().learnProgress(), 1.0f);
}

// A restore alone only sets the pending profile. The processor must be prepared and must process a
// block before activeProfile() shows it, and a single block of 64 samples is enough.
TEST(PluginState, RestoredProfileComesIntoUseAtTheNextProcessedBlock)
{
    StillmoorAudioProcessor processor;
    prepare(processor);
    restoreState(processor, blockWith(readyProfile(rampProfile())));

    // A sine of amplitude 0 gives two silent channels.
    auto silence = sine(2, 64, 1000.0, 0.0f);
    processInBlocks(processor, silence, 64);
    EXPECT_TRUE(processor.noiseSuppressor.profileExchange().isProfileActive());
    EXPECT_EQ(std::vector<float>(std::begin(processor.noiseSuppressor.profileExchange().activeProfile()),
                                 std::end(processor.noiseSuppressor.profileExchange().activeProfile())),
              rampProfile());
}

namespace
{
struct ProfileCase
{
    const char* what;
    juce::String attributes;
};
} // namespace

// Separates a bad profile from a bad block. The XML is sound here, so the parameters are restored,
// but the profile is replaced by zeros instead of leaving the earlier one in use.
TEST(PluginState, BlockWithoutAUsableProfileRestoresTheParametersAndDropsTheProfileInUse)
{
    const auto values = rampProfile();
    // The first three cases hold good data under a flag that does not say ready. The 2048 and 2056
    // byte cases are one float short and one too long (512 * 4 and 514 * 4). The rest declare
    // ready but give no data, or data whose byte count is absent, negative or larger than the text
    // can fill.
    const ProfileCase cases[] = {
        {"no ready flag", "noiseProfileB64=\"" + profileText(values) + "\""},
        {"ready flag 0", "noiseProfileReady=\"0\" noiseProfileB64=\"" + profileText(values) + "\""},
        {"ready flag 'no'", "noiseProfileReady=\"no\" noiseProfileB64=\"" + profileText(values) + "\""},
        {"2048 bytes", readyProfile(std::vector<float>(values.begin(), values.end() - 1))},
        {"2056 bytes", readyProfile(
                           [&]
                           {
                               auto longer = values;
                               longer.push_back(1.0f);
                               return longer;
                           }())},
        {"profile missing", "noiseProfileReady=\"1\""},
        {"text without a byte count", "noiseProfileReady=\"1\" noiseProfileB64=\"AAAA\""},
        {"negative byte count", "noiseProfileReady=\"1\" noiseProfileB64=\"-4.AAAA\""},
        {"byte count far beyond the text", "noiseProfileReady=\"1\" noiseProfileB64=\"1999999999.AAAA\""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StillmoorAudioProcessor processor;
        prepare(processor);
        // Brings a profile into actual use first, which takes a publish and a processed block.
        // Without that, there would be nothing to drop.
        processor.noiseSuppressor.profileExchange().publish(values.data(), true, 1.0f);
        auto silence = sine(2, 64, 1000.0, 0.0f);
        processInBlocks(processor, silence, 64);
        ASSERT_TRUE(processor.noiseSuppressor.profileExchange().isProfileActive());

        // Taken after the publish above, so that only the restore is counted.
        const auto generationBefore = processor.noiseSuppressor.profileExchange().generation();
        restoreState(processor, blockWith(c.attributes, paramElements(0.8f, 500.0f, true)));

        EXPECT_FLOAT_EQ(parameterValue(processor, "gate"), 0.8f);
        EXPECT_FLOAT_EQ(parameterValue(processor, "tailLength"), 500.0f);
        EXPECT_EQ(pendingProfile(processor), std::vector<float>(numBins, 0.0f));
        EXPECT_FALSE(processor.noiseSuppressor.profileExchange().isProfileReady());
        EXPECT_EQ(processor.noiseSuppressor.profileExchange().learnProgress(), 0.0f);
        // Clearing counts as a publish too. The raised generation goes with the change that the
        // next block picks up.
        EXPECT_EQ(processor.noiseSuppressor.profileExchange().generation(), generationBefore + 1);

        // The old profile stays active until a block is processed, so the drop can only be seen
        // after this call.
        processInBlocks(processor, silence, 64);
        EXPECT_FALSE(processor.noiseSuppressor.profileExchange().isProfileActive());
    }
}

// A number other than 0 means ready, and so do "true" and "yes" in any case and with blanks around
// them. Other words, such as "on", and an empty text mean not ready.
TEST(PluginState, ReadyFlagFollowsJuceTextRules)
{
    const std::pair<const char*, bool> cases[] = {{"1", true},      {"7", true},     {"true", true},
                                                  {"YES", true},    {" yes ", true}, {"0", false},
                                                  {"false", false}, {"", false},     {"on", false}};
    for (const auto& [text, ready] : cases)
    {
        SCOPED_TRACE(text);
        StillmoorAudioProcessor processor;
        restoreState(processor, blockWith(juce::String("noiseProfileReady=\"") + text +
                                          "\" noiseProfileB64=\"" + profileText(rampProfile()) + "\""));
        EXPECT_EQ(processor.noiseSuppressor.profileExchange().isProfileReady(), ready);
        // Bin 8 of the ramp is 0.25 * 8 + 1 = 3.0. With the flag not set, the pending profile is
        // zero although the text holds good data.
        EXPECT_EQ(pendingProfile(processor)[8], ready ? 3.0f : 0.0f);
    }
}

// The text is read as a whole number before it is clamped: "2.9" becomes 2, "abc" becomes 0, "7"
// becomes 3 and "-2" becomes 0.
TEST(PluginState, HissLearnCountIsClampedToZeroToThree)
{
    const std::pair<const char*, int> cases[] = {{"7", 3}, {"-2", 0},  {"2", 2},
                                                 {"3", 3}, {"2.9", 2}, {"abc", 0}};
    for (const auto& [text, count] : cases)
    {
        SCOPED_TRACE(text);
        StillmoorAudioProcessor processor;
        restoreState(processor, blockWith(juce::String("hissLearnCount=\"") + text + "\""));
        EXPECT_EQ(processor.hissLearn.count.load(), count);
        // The save writes the clamped count, not the text that was read, so the odd value does not
        // live on in the host's project.
        EXPECT_EQ(savedXml(processor)->getStringAttribute("hissLearnCount"), juce::String(count));
    }
}

// A restore sets each hissLearn value, present or not. These defaults differ from the values of a
// new instance, which holds 0 for q and peak.
TEST(PluginState, MissingHissLearnValuesRestoreTheirDefaultsWhichTheNextSaveWritesBack)
{
    StillmoorAudioProcessor processor;
    // Two given values among the missing ones show that a default does not overwrite what was read
    // and that the indices are not mixed up.
    restoreState(processor, blockWith("hissLearnFreq1=\"1234.5\" hissLearnDepth2=\"-6.25\""));

    const auto xml = savedXml(processor);
    ASSERT_NE(xml, nullptr);
    const std::pair<const char*, double> expected[] = {
        {"hissLearnNoiseDb", -90.0}, {"hissLearnFreq0", 0.0},    {"hissLearnQ0", 12.0},
        {"hissLearnDepth0", 0.0},    {"hissLearnPeak0", -120.0}, {"hissLearnFreq1", 1234.5},
        {"hissLearnQ1", 12.0},       {"hissLearnDepth1", 0.0},   {"hissLearnPeak1", -120.0},
        {"hissLearnFreq2", 0.0},     {"hissLearnQ2", 12.0},      {"hissLearnDepth2", -6.25},
        {"hissLearnPeak2", -120.0},  {"hissLearnCount", 0.0}};
    // The fallback of 999 is none of the expected values, so an attribute missing from the save
    // fails. Exact comparison works because the values have an exact binary form.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(xml->getDoubleAttribute(key, 999.0), value) << key;
    EXPECT_EQ(processor.hissLearn.q[2].load(), 12.0f);
    EXPECT_EQ(processor.hissLearn.peak[0].load(), -120.0f);
}

// Unlike the count and the parameters, these values are neither clamped nor cleaned. Code that
// uses them has to cope with NaN and infinity.
TEST(PluginState, HissLearnValuesOutOfRangeOrNotANumberAreKeptAsRead)
{
    StillmoorAudioProcessor processor;
    restoreState(processor, blockWith("hissLearnQ0=\"nan\" hissLearnPeak1=\"1e300\" hissLearnNoiseDb=\"x\" "
                                      "hissLearnFreq2=\"0.1\""));

    EXPECT_TRUE(std::isnan(processor.hissLearn.q[0].load()));
    // 1e300 fits a double but not a float, so it becomes infinity when it is stored.
    EXPECT_EQ(processor.hissLearn.peak[1].load(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(processor.hissLearn.noiseDb.load(), 0.0f); // text that is not a number reads as 0
    // 0.1 has no exact binary form. Getting the same float back, here and after the second
    // restore, needs enough digits in the saved text.
    EXPECT_EQ(processor.hissLearn.freq[2].load(), 0.1f);

    // Carried on unchanged: a second instance restored from the next save holds the same values.
    StillmoorAudioProcessor next;
    restoreState(next, saveState(processor));
    EXPECT_TRUE(std::isnan(next.hissLearn.q[0].load()));
    EXPECT_EQ(next.hissLearn.peak[1].load(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(next.hissLearn.freq[2].load(), 0.1f);
}

// Saving must not change what the next save writes. This is checked both for an instance with a
// restored tree and for a new one.
TEST_F(RestoredInstance, SavingTwiceGivesIdenticalBlocks)
{
    EXPECT_EQ(saveState(processor), saveState(processor));

    StillmoorAudioProcessor fresh;
    EXPECT_EQ(saveState(fresh), saveState(fresh));
}

// Attributes keep the position they had in the restored block. The plug-in's own ones that the
// block lacked are added behind them, in the usual order.
TEST_F(RestoredInstance, UnknownRootAttributesStayInTheirPlaceAndOwnOnesAreReplacedInPlace)
{
    restoreState(processor, blockWith("first=\"a\" hissLearnQ1=\"3\" noiseProfileReady=\"0\" second=\"b\""));

    const auto xml = savedXml(processor);
    ASSERT_NE(xml, nullptr);
    // Four names come from the block in its own order; the loop then appends the 14 own names that
    // it did not hold.
    std::vector<juce::String> expected = {"first", "hissLearnQ1", "noiseProfileReady", "second"};
    for (const auto& name : ownAttributes)
        if (name != "hissLearnQ1" && name != "noiseProfileReady")
            expected.push_back(name);
    EXPECT_EQ(attributeNames(*xml), expected);
    EXPECT_EQ(xml->getStringAttribute("first"), "a");
    EXPECT_EQ(xml->getStringAttribute("second"), "b");
    EXPECT_EQ(xml->getDoubleAttribute("hissLearnQ1"), 3.0);
    EXPECT_FALSE(xml->hasAttribute("vendor")); // the earlier restore's attribute went with its tree
}

// The tag is compared without regard to case, and the spelling found is kept for the next save.
TEST(PluginState, RootTagInAnotherCaseIsAcceptedAndWrittenBackInThatCase)
{
    for (const juce::String tag : {"parameters", "Parameters"})
    {
        SCOPED_TRACE(tag);
        StillmoorAudioProcessor processor;
        restoreState(processor, blockWith("hissLearnCount=\"1\"", paramElements(0.6f, 85.0f, false), tag));
        EXPECT_FLOAT_EQ(parameterValue(processor, "gate"), 0.6f);

        const auto saved = saveState(processor);
        const auto xml = juce::parseXML(stateText(saved));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getTagName(), tag);

        // Closes the circle: a block saved with the unusual spelling must itself be restorable.
        StillmoorAudioProcessor next;
        restoreState(next, saved);
        EXPECT_FLOAT_EQ(parameterValue(next, "gate"), 0.6f);
        EXPECT_EQ(next.hissLearn.count.load(), 1);
    }
}

namespace
{
struct BadBlock
{
    const char* what;
    juce::MemoryBlock block;
};

// Takes the block by value, so the caller's block stays intact. The index counts from the start of
// the block, so the text begins at 8, and it must lie inside the block because nothing checks it.
juce::MemoryBlock withByte(juce::MemoryBlock block, size_t index, uint8_t value)
{
    static_cast<uint8_t*>(block.getData())[index] = value;
    return block;
}

// Takes the bytes as they are, including zeros, and adds no header, length or terminator.
juce::MemoryBlock rawBlock(const std::string& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

// Every attribute starts with a blank, so the result can stand directly after other text. The
// numbered names are all different, so duplicates are not what a block built from them is judged
// by.
juce::String manyAttributes(int count)
{
    std::string attributes;
    for (int i = 0; i < count; ++i)
        attributes += " unknown" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return attributes;
}

// Writes all opening tags, then all closing tags, so depth 2 gives <n><n></n></n>. The result is
// well formed at any depth, which leaves the depth itself as the only thing to object to.
juce::String nested(int depth)
{
    std::string inner;
    for (int i = 0; i < depth; ++i)
        inner += "<n>";
    for (int i = 0; i < depth; ++i)
        inner += "</n>";
    return inner;
}
} // namespace

// Covers broken headers, text that is not an acceptable document and documents of excessive size
// or depth. For each one the restore must return with the instance unchanged.
TEST_F(RestoredInstance, UnreadableBlocksChangeNothing)
{
    // Its parameters and count differ from the fixture's, so applying any part of it would show up
    // in the snapshot.
    const auto good = blockWith("hissLearnCount=\"1\"", paramElements(0.1f, 10.0f, false));
    const auto goodXml = juce::String(declaration) + "<PARAMETERS hissLearnCount=\"1\"/>";
    const auto cut = [](const juce::MemoryBlock& b, size_t size)
    { return juce::MemoryBlock(b.getData(), size); };

    // Both cuts inside the attribute value fall at the same place. The declaration takes 39 bytes,
    // "<PARAMETERS " 12, and hissLearnCount="1 another 17, which makes 68 bytes of text, or 76
    // with the 8 header bytes; the closing quote is lost. The multi-byte case passes its size of
    // 25 because the zeros in its length field would otherwise end the string early.
    const BadBlock cases[] = {
        {"empty", {}},
        {"header only, 8 bytes", cut(good, 8)},
        {"magic byte 0 wrong", withByte(good, 0, 'W')},
        {"magic byte 1 wrong", withByte(good, 1, 'c')},
        {"magic byte 2 wrong", withByte(good, 2, '3')},
        {"magic byte 3 wrong", withByte(good, 3, '?')},
        {"length 0", stateBlock(goodXml, 0u)},
        {"length 2^31", stateBlock(goodXml, 0x80000000u)},
        {"length 2^32 - 1", stateBlock(goodXml, 0xFFFFFFFFu)},
        {"text starts with 0", withByte(stateBlock(goodXml), 8, 0)},
        {"not XML", stateBlock("hissLearnCount=1")},
        {"cut inside an attribute value", cut(good, 76)},
        {"length ends inside an attribute value", stateBlock(goodXml, 68u)},
        {"another root", blockWith("hissLearnCount=\"1\"", {}, "PARAMETERSX")},
        {"another root, JUCE's plugin state", blockWith("hissLearnCount=\"1\"", {}, "PLUGINSTATE")},
        {"text cut inside a multi-byte character",
         rawBlock(std::string("VC2!\x15\0\0\0<PARAMETERS a=\"\xF0\x9F", 25))},
        {"document type with self-referring entities",
         stateBlock(
             juce::String(declaration) +
             "<!DOCTYPE PARAMETERS [<!ENTITY x \"y\"> <!ENTITY a \"&xxxxa;\">]><PARAMETERS n=\"&a;\"/>")},
        {"hexadecimal reference at the end of the text",
         stateBlock(juce::String(declaration) + "<PARAMETERS hissLearnCount=\"1\" a=\"&#x")},
        {"elements nested a thousand deep", blockWith("hissLearnCount=\"1\"", nested(1000))},
        {"elements nested a hundred thousand deep", blockWith("hissLearnCount=\"1\"", nested(100000))},
        {"fifty thousand attributes", blockWith(manyAttributes(50000))},
        {"binary attribute claiming a gigabyte", blockWith("base64:blob=\"1000000000.AAAA\"")},
        {"binary attribute claiming a negative size", blockWith("base64:blob=\"-1.AAAA\"")},
        {"an attribute given twice", blockWith("hissLearnCount=\"1\" hissLearnCount=\"2\"")},
        {"a PARAM's value given twice", blockWith({}, "<PARAM id=\"gate\" value=\"0.5\" value=\"0.6\"/>")},
        {"a binary attribute under a name given plainly too", blockWith("a=\"x\" base64:a=\"3.AAAA\"")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, so a block that wrongly changes something fails only under its
        // own name and not in the cases after it.
        const auto before = Snapshot::of(processor);
        restoreState(processor, c.block);
        Snapshot::of(processor).expectSameAs(before);
    }
}

// These blocks come close to being valid, often with all parameters readable, so a lenient reader
// could apply part of them. The last step shows that the undamaged block is accepted, which proves
// that the damage is what gets the others refused.
TEST_F(RestoredInstance, BlocksThatAreNotWholeChangeNothing)
{
    const auto xml = juce::String(declaration) + "<PARAMETERS hissLearnCount=\"1\">" +
                     paramElements(0.2f, 300.0f, true) + "</PARAMETERS>";
    const auto textBytes = (uint32_t)xml.getNumBytesAsUTF8();
    const auto whole = stateBlock(xml);
    const auto cut = [](const juce::MemoryBlock& b, size_t size)
    { return juce::MemoryBlock(b.getData(), size); };
    // The text cut after `bytes` bytes, its length field and terminator matching the cut text.
    const auto textCutAt = [&](const juce::String& fragment)
    { return stateBlock(xml.substring(0, xml.indexOf(fragment) + fragment.length())); };
    // The character index can serve as a byte offset because the text is plain ASCII; the 8 skips
    // the header. It is the first byte of the searched text that is replaced.
    const auto withTextByte = [&](const juce::String& before, uint8_t value)
    { return withByte(whole, 8 + (size_t)xml.indexOf(before), value); };

    // A block around text bytes that a juce::String could not hold, with a length field that matches them.
    const auto bytesBlock = [](const std::string& text)
    {
        const auto n = (uint32_t)text.size();
        std::string bytes = "VC2!";
        for (int i = 0; i < 4; ++i)
            bytes += (char)(uint8_t)(n >> (8 * i));
        return rawBlock(bytes + text + std::string(1, '\0'));
    };

    // A text of n bytes makes a block of n + 9. A length of n + 1 would take in the terminator, so
    // n + 2 is the first that points past the end, while n - 1 leaves the final '>' where the 0 is
    // expected. In the overlong case, C0 BC spells the code 0x3C in two bytes although one is
    // enough.
    const BadBlock cases[] = {
        {"length far beyond the end", stateBlock(xml, 0x7FFFFFFFu)},
        {"length one beyond the terminating 0", stateBlock(xml, textBytes + 2)},
        {"length one short of the text", stateBlock(xml, textBytes - 1)},
        {"no terminating 0", cut(whole, whole.getSize() - 1)},
        {"no terminating 0 and length beyond the end",
         [&]
         {
             auto b = stateBlock(xml, 100000u);
             b.setSize(b.getSize() - 1);
             return b;
         }()},
        {"cut inside the closing tag", cut(whole, whole.getSize() - 4)},
        {"cut inside the closing tag, length and terminator to match", textCutAt("</PARAMETERS")},
        {"cut right after the root's name", textCutAt("<PARAMETERS")},
        {"cut after a child element", textCutAt("<PARAM id=\"tail\" value=\"1\"/>")},
        {"cut inside a child's start tag", textCutAt("<PARAM id=\"tail\"")},
        {"end tag of another name", stateBlock(xml.replace("</PARAMETERS>", "</PARAMETERX>"))},
        {"text after the root", stateBlock(xml + "<PARAMETERS/>")},
        {"an attribute twice in the root",
         stateBlock(xml.replace("hissLearnCount=\"1\"", "hissLearnCount=\"1\" hissLearnCount=\"3\""))},
        {"an attribute twice in a child", stateBlock(xml.replace("id=\"tail\"", "id=\"tail\" id=\"gate\""))},
        {"a 0 byte inside the text", withTextByte("</PARAMETERS", 0)},
        {"bytes other than 0 after the terminator",
         [&]
         {
             auto b = whole;
             b.append("x", 1);
             return b;
         }()},
        {"an attribute name's 'h' with a flipped top bit", withTextByte("hissLearnCount", 'h' | 0x80)},
        {"a PARAM id's first byte with its top bit flipped", withTextByte("tailLength", 't' | 0x80)},
        {"an overlong form of '<' in a value",
         bytesBlock("<PARAMETERS hissLearnCount=\"2\" a=\"\xC0\xBC\"/>")},
        {"a lone continuation byte in a value", bytesBlock("<PARAMETERS hissLearnCount=\"2\" a=\"\x80\"/>")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = Snapshot::of(processor);
        restoreState(processor, c.block);
        Snapshot::of(processor).expectSameAs(before);
        // A parameter missing from an applied block falls back to its default, and 85 is the
        // default of tailLength. This catches a block that was applied after its damaged PARAM had
        // been lost.
        EXPECT_NE(parameterValue(processor, "tailLength"), 85.0f) << "nothing was applied";
    }

    // Zero bytes after the terminator are padding a host may add; the block is whole.
    auto padded = whole;
    // The size is given because the literal consists of zeros, which would count as an empty
    // string.
    padded.append("\0\0\0", 3);
    restoreState(processor, padded);
    // Gate 0.2 and count 1 show that the block was applied, since the fixture started with 0.7 and
    // 2.
    EXPECT_FLOAT_EQ(parameterValue(processor, "gate"), 0.2f);
    EXPECT_FLOAT_EQ(parameterValue(processor, "tailLength"), 300.0f);
    EXPECT_EQ(processor.hissLearn.count.load(), 1);
}

// Text such as "abc" or "120ms" must not survive in the tree and be saved again. The save has to
// write the number that the parameter really holds.
TEST(PluginState, EverySavedBlockWritesEachParameterValueAsTheParameterHoldsIt)
{
    // What a restored PARAM's value text reads as, and what the next save must write for it.
    const struct
    {
        const char* what;
        juce::String children;
        const char* id;
        float saved;
    } cases[] = {
        {"text that is not a number reads as 0", "<PARAM id=\"gate\" value=\"abc\"/>", "gate", 0.0f},
        {"a number with trailing text", "<PARAM id=\"tailLength\" value=\"120ms\"/>", "tailLength", 120.0f},
        {"a PARAM without a value takes the default", "<PARAM id=\"tailLength\"/>", "tailLength", 85.0f},
        {"no PARAM at all takes the default", {}, "tailLength", 85.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StillmoorAudioProcessor processor;
        // Moves the parameter away from the expected result first, gate to 0.7 and tailLength to
        // 10, so a restore that did nothing would fail.
        setParameter(processor, c.id, c.saved == 0.0f ? 0.7f : 10.0f);
        restoreState(processor, blockWith({}, c.children));
        ASSERT_FLOAT_EQ(parameterValue(processor, c.id), c.saved);

        const auto saved = juce::parseXML(stateText(saveState(processor)));
        ASSERT_NE(saved, nullptr);
        // Goes through all the processor's parameters, not only the one in the case, because the
        // save must write a PARAM even for those that the block did not mention.
        for (auto* parameter : processor.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ASSERT_NE(ranged, nullptr);
            const auto* child = saved->getChildByAttribute("id", ranged->paramID);
            ASSERT_NE(child, nullptr) << ranged->paramID;
            const auto text = child->getStringAttribute("value");
            // The allowed characters are those of a plain or exponent number, so leftover letters
            // such as the "ms" of "120ms" and words such as "nan" are caught.
            EXPECT_TRUE(text.containsOnly("0123456789.-e")) << ranged->paramID << ": '" << text << "'";
            EXPECT_FLOAT_EQ((float)text.getDoubleValue(), parameterValue(processor, ranged->paramID));
        }
    }
}

TEST(PluginState, RestoredParameterValuesAreClampedIntoRangeAndNotANumberMeansTheDefault)
{
    StillmoorAudioProcessor processor;
    // Moved off its default of 0, so that the 0 expected below proves that the NaN caused a reset
    // and was not merely ignored.
    setParameter(processor, "decimator", 0.4f);
    restoreState(processor, blockWith({}, "<PARAM id=\"gate\" value=\"nan\"/><PARAM id=\"hiss\" value=\"7\"/>"
                                          "<PARAM id=\"tailLength\" value=\"-5\"/>"
                                          "<PARAM id=\"decimator\" value=\"NaN\"/>"));

    // The NaN gives the default 0.35, whereas 7 and -5 go to the nearest end of their ranges, 1
    // and 0.
    EXPECT_FLOAT_EQ(parameterValue(processor, "gate"), 0.35f);
    EXPECT_FLOAT_EQ(parameterValue(processor, "hiss"), 1.0f);
    EXPECT_FLOAT_EQ(parameterValue(processor, "tailLength"), 0.0f);
    EXPECT_FLOAT_EQ(parameterValue(processor, "decimator"), 0.0f);

    // The corrected values must also be what is saved. Gate starts at 0.9 here, so it can only
    // reach 0.35 through the saved block.
    StillmoorAudioProcessor reopened;
    setParameter(reopened, "gate", 0.9f);
    restoreState(reopened, saveState(processor));
    EXPECT_FLOAT_EQ(parameterValue(reopened, "gate"), 0.35f);
    EXPECT_FLOAT_EQ(parameterValue(reopened, "hiss"), 1.0f);
}

TEST(PluginState, ParameterThatARestoredBlockLacksReturnsToItsDefaultAndStaysThereAfterReopening)
{
    StillmoorAudioProcessor processor;
    setParameter(processor, "bypass", 1.0f);
    setParameter(processor, "tailLength", 400.0f);
    // Two ways of lacking a value: bypass has no PARAM at all, and tailLength has one without a
    // value attribute.
    restoreState(processor, blockWith({}, "<PARAM id=\"gate\" value=\"0.5\"/><PARAM id=\"tailLength\"/>"));

    StillmoorAudioProcessor reopened;
    // The second instance also starts with bypass on. It ends up off in both, whatever the
    // instance held before.
    setParameter(reopened, "bypass", 1.0f);
    restoreState(reopened, saveState(processor));
    for (auto* instance : {&processor, &reopened})
    {
        EXPECT_FLOAT_EQ(parameterValue(*instance, "gate"), 0.5f);
        EXPECT_EQ(parameterValue(*instance, "bypass"), 0.0f);
        EXPECT_FLOAT_EQ(parameterValue(*instance, "tailLength"), 85.0f);
    }
}

// Limits on size must leave room for blocks like this one, with 2001 attributes, whereas fifty
// thousand attributes are refused in UnreadableBlocksChangeNothing.
TEST(PluginState, BlockWithHundredsOfUnknownElementsAndAttributesIsRestoredAndCarriedOn)
{
    juce::String children = paramElements(0.3f, 85.0f, false);
    for (int i = 0; i < 200; ++i)
        children << "<extra index=\"" << i << "\"/>";

    StillmoorAudioProcessor processor;
    restoreState(processor, blockWith(manyAttributes(2000) + " hissLearnCount=\"2\"", children));
    EXPECT_FLOAT_EQ(parameterValue(processor, "gate"), 0.3f);
    EXPECT_EQ(processor.hissLearn.count.load(), 2);

    const auto xml = savedXml(processor);
    ASSERT_NE(xml, nullptr);
    // The hissLearnCount in the block is one of the plug-in's own 16 attributes, so it is not
    // counted twice: 2000 + 16 = 2016.
    EXPECT_EQ(xml->getNumAttributes(), 2000 + (int)ownAttributes.size());
    EXPECT_EQ(xml->getStringAttribute("unknown1999"), "1999");
    // The block had three PARAM elements. The save adds the other four, so seven stand beside the
    // 200 unknown ones.
    EXPECT_EQ(xml->getNumChildElements(), 200 + 7);
}

/*
 * Exercises writing a noise profile to a JSON file and reading it back into a processor. Writing
 * needs a ready profile; reading checks the text step by step, maps the spectrum to the
 * processor's sample rate and publishes it as pending and ready. Both return an empty text on
 * success and a message otherwise, and a refused file must leave the profile exchange as it was.
 * The tests compare snapshots of that exchange before and after, and process a block where a learn
 * request or a new profile has to be taken up.
 */
#include "state/ProfileFiles.h"
#include "ProfileTestHelpers.h"
#include "TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace testing_support;
namespace pf = stillmoor::profilefile;

namespace
{
// Gives each test its own empty folder and a processor prepared at 48 kHz. The TemporaryFile only
// supplies an unused name; the folder made under that name is removed with its contents in
// TearDown.
struct ProfileFiles : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File dir;
    StillmoorAudioProcessor processor;

    void SetUp() override
    {
        dir = folderName.getFile();
        ASSERT_TRUE(dir.createDirectory());
        prepare(processor, 48000.0);
    }
    void TearDown() override { dir.deleteRecursively(); }

    Spectrum pending() const { return ExchangeSnapshot::of(processor).pending; }

    // Lets the processor act on what waits in the exchange, such as a learn request or a pending
    // profile. The buffer has to be cleared because a new AudioBuffer's samples are not
    // initialised.
    void processOneBlock()
    {
        juce::AudioBuffer<float> block(2, 64);
        block.clear();
        processInBlocks(processor, block, 64);
    }
};

// Values across the whole float range a learned profile can hold, including a denormal and zero.
Spectrum awkwardValues()
{
    Spectrum s{};
    // The fixed seed gives the same values on each run. The exponents go from -30 to 29, so the
    // products stay within the range of a float.
    juce::Random random(7);
    for (size_t k = 0; k < s.size(); ++k)
        s[k] = random.nextFloat() * std::pow(10.0f, (float)(random.nextInt(60) - 30));
    s[0] = 0.0f;
    s[1] = std::numeric_limits<float>::denorm_min();
    s[2] = std::numeric_limits<float>::max();
    s[3] = 0.1f;
    return s;
}
} // namespace

TEST(ProfileFileNames, SaveDialogResultWithoutTheJsonExtensionIsSavedUnderTheCorrectedName)
{
    // The dot in the folder's name shows that only the file name is searched for an extension.
    const auto folder = juce::File("/tmp/profiles.v2");
    // Only the last extension is replaced, so "my.noise.txt" keeps its "my.noise". An extension
    // that is already right apart from case is left as it was typed.
    const std::pair<const char*, const char*> cases[] = {
        {"noise", "noise.json"},
        {"noise.txt", "noise.json"},
        {"my.noise.txt", "my.noise.json"},
        {"noise.JSON", "noise.JSON"},
        {"noise.json", "noise.json"},
        {"noise.", "noise.json"},
        {"Stillmoor Noise Profile.json", "Stillmoor Noise Profile.json"},
    };

    for (const auto& [chosen, saved] : cases)
        EXPECT_EQ(pf::withJsonExtension(folder.getChildFile(chosen)), folder.getChildFile(saved)) << chosen;
}

TEST(ProfileFileNames, ProfileFolderIsPellixStillmoorSmInTheUserConfigFolderAndIsNotCreated)
{
    juce::TemporaryFile homeName;
    const auto home = homeName.getFile();
    ASSERT_TRUE(home.createDirectory());
    // Copied into a String at once, because setenv may invalidate the pointer that getenv
    // returned.
    const juce::String oldHome = std::getenv("HOME");
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto folder = pf::getProfileDirectory();

    // Put back before the checks, so that code running after the call sees the real home folder
    // again.
    setenv("HOME", oldHome.toRawUTF8(), 1);
    EXPECT_EQ(folder.getFullPathName(), home.getFullPathName() + "/.config/Pellix/Stillmoor/SM");
    // Asking for the folder must have no effect on the disk.
    EXPECT_FALSE(home.getChildFile(".config").exists());
    home.deleteRecursively();
}

// Source and target run at the same rate in each pass, so no mapping takes place and the values
// can be expected back unchanged. Later passes also overwrite the file of the pass before.
TEST_F(ProfileFiles, SavedFileLoadsBackAsTheSameValuesAtTheSameRate)
{
    const auto values = awkwardValues();
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        StillmoorAudioProcessor source, target;
        prepare(source, rate);
        prepare(target, rate);
        source.noiseSuppressor.profileExchange().publish(values.data(), true, 1.0f);

        const auto file = dir.getChildFile("round trip.json");
        ASSERT_EQ(pf::writeProfileFile(file, source), "");
        ASSERT_EQ(pf::readProfileFile(file, target), "");

        const auto loaded = ExchangeSnapshot::of(target);
        // Compares bits, not values, which is stricter than ==. The denormal, the largest float
        // and 0.1 come back only if the file holds enough digits.
        EXPECT_EQ(std::memcmp(loaded.pending.data(), values.data(), sizeof(values)), 0);
        EXPECT_TRUE(loaded.ready);
        EXPECT_EQ(loaded.progress, 1.0f);
    }
}

TEST_F(ProfileFiles, SavedFileIsTheFiveKeysInOrderOnCrLfLinesWithoutByteOrderMark)
{
    // Most bins are 0; the first two and the last are set so that the start and the end of the
    // list can be recognised.
    Spectrum values{};
    values[0] = 0.5f;
    values[1] = 2.0f;
    values[512] = 0.25f;
    StillmoorAudioProcessor source;
    prepare(source, 44100.0);
    source.noiseSuppressor.profileExchange().publish(values.data(), true, 1.0f);

    const auto file = dir.getChildFile("layout.json");
    ASSERT_EQ(pf::writeProfileFile(file, source), "");

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const auto text = bytes.toString();
    ASSERT_GT(bytes.getSize(), 3u);
    EXPECT_EQ(static_cast<const char*>(bytes.getData())[0], '{') << "no byte-order mark";
    // Once all CR LF pairs are removed, a CR or LF that is left over must have stood alone.
    EXPECT_FALSE(text.replace("\r\n", "").containsAnyOf("\r\n")) << "every line ends with CR LF";
    EXPECT_TRUE(text.endsWith("]\r\n}"));

    juce::StringArray lines;
    // Splits at LF only, so the CR stays at the end of each line and is part of the expected
    // texts.
    lines.addTokens(text, "\n", "");
    // The opening brace, five keys, 513 values and the two closing lines make 521. The last line
    // has no line end, so there is no empty one after it.
    ASSERT_EQ(lines.size(), 1 + 5 + stillmoor::numBins + 2);
    const char* head[] = {"{\r",
                          "  \"format\": \"Stillmoor Noise Profile\",\r",
                          "  \"version\": 1,\r",
                          "  \"fftSize\": 1024,\r",
                          "  \"sampleRate\": 44100.0,\r",
                          "  \"power\": [\r"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lines[i], head[i]);
    EXPECT_EQ(lines[6], "    0.5,\r");
    EXPECT_EQ(lines[7], "    2.0,\r");
    EXPECT_EQ(lines[8], "    0.0,\r");
    EXPECT_EQ(lines[6 + 512], "    0.25\r");
    EXPECT_EQ(lines[6 + 513], "  ]\r");
}

// Failures are reported with the same message whether the profile or the target is the cause. An
// existing file must not be emptied or replaced before it is certain that there is something to
// write.
TEST_F(ProfileFiles, SaveWithoutAReadyProfileOrIntoAnImpossiblePlaceSaysCouldNotSaveAndWritesNothing)
{
    const auto existing = dir.getChildFile("existing.json");
    ASSERT_TRUE(existing.replaceWithText("keep me"));

    // Not ready: nothing written, an existing file keeps its contents.
    EXPECT_EQ(pf::writeProfileFile(existing, processor), "Could not save the noise profile.");
    EXPECT_EQ(existing.loadFileAsString(), "keep me");
    EXPECT_EQ(pf::writeProfileFile(dir.getChildFile("new.json"), processor),
              "Could not save the noise profile.");
    EXPECT_FALSE(dir.getChildFile("new.json").exists());

    // Ready, but the folder is a file.
    const auto values = binNumbers();
    processor.noiseSuppressor.profileExchange().publish(values.data(), true, 1.0f);
    EXPECT_EQ(pf::writeProfileFile(existing.getChildFile("inside.json"), processor),
              "Could not save the noise profile.");
    EXPECT_EQ(existing.loadFileAsString(), "keep me");
    // Only existing.json may be left in the folder, so a temporary file left behind would fail
    // this too.
    EXPECT_EQ(dir.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1);
}

// Each case breaks one thing in an otherwise valid profile, so the message shows which check
// refused it.
TEST_F(ProfileFiles, RefusedFileNamesTheFailedCheckAndLeavesTheProcessorAsItWas)
{
    const auto power = binNumbers();
    // Replaces the JSON text of one key. The text goes in as it is, so the caller adds the quotes
    // for a string value.
    const auto with = [&](const juce::String& key, const juce::String& json)
    {
        auto members = validProfileMembers(power);
        for (auto& m : members)
            if (m.key == key)
                m.json = json;
        return jsonObject(members);
    };
    const auto without = [&](const juce::String& key)
    {
        auto members = validProfileMembers(power);
        members.erase(std::remove_if(members.begin(), members.end(), [&](auto& m) { return m.key == key; }),
                      members.end());
        return jsonObject(members);
    };
    // Builds a spectrum of count bin numbers with one entry exchanged; an index of -1 exchanges
    // none, for cases where only the count is wrong.
    const auto powerWith = [&](int count, int index, const juce::String& json)
    {
        juce::StringArray values;
        for (int i = 0; i < count; ++i)
            values.add(i == index ? json : juce::String(i));
        return with("power", "[" + values.joinIntoString(",") + "]");
    };

    const juce::String notSupported = "This is not a supported Stillmoor Noise Profile.";
    const juce::String badRate = "The profile has an invalid sample rate.";
    const juce::String incomplete = "The profile spectrum is incomplete.";
    const juce::String badData = "The profile contains invalid spectrum data.";

    // The rates lie just outside the limits of 8000 and 384000, which
    // AcceptedFilePublishesTheProfileReadyWithProgressOne shows to be valid themselves. In
    // {"format" 1} the colon is expected where the 1 stands, the 11th character, hence the
    // position 1:11.
    const struct
    {
        const char* what;
        juce::String text, message;
    } cases[] = {
        {"not JSON", "{\"format\" 1}", "Invalid JSON: 1:11: error: Expected ':'"},
        {"plain words", "hello", "Invalid JSON: 1:1: error: Expected '{' or '['"},
        {"an empty file", "", notSupported},
        {"an array", "[1, 2, 3]", notSupported},
        {"format in other case", with("format", "\"stillmoor noise profile\""), notSupported},
        {"no format", without("format"), notSupported},
        {"version 2", with("version", "2"), notSupported},
        {"no version", without("version"), notSupported},
        {"version far beyond an int", with("version", "1e300"), notSupported},
        {"fftSize 512", with("fftSize", "512"), notSupported},
        {"rate 7999.99", with("sampleRate", "7999.99"), badRate},
        {"rate 384000.5", with("sampleRate", "384000.5"), badRate},
        {"no rate", without("sampleRate"), badRate},
        {"infinite rate", with("sampleRate", "1e999"), badRate},
        {"no power", without("power"), incomplete},
        {"power not an array", with("power", "\"loud\""), incomplete},
        {"512 values", powerWith(512, -1, ""), incomplete},
        {"514 values", powerWith(514, -1, ""), incomplete},
        {"a negative value", powerWith(513, 300, "-0.001"), badData},
        {"an infinite value", powerWith(513, 512, "1e999"), badData},
        {"a not-a-number value", powerWith(513, 0, "\"nan\""), badData},
        {"a value beyond the float range", powerWith(513, 7, "1e300"), badData},
        {"a text value with an endless exponent", powerWith(513, 7, "\"1e-12345678901\""), badData},
        {"a text rate with an endless exponent", with("sampleRate", "\"4.8e12345678901\""), badRate},
    };

    // A profile in use and a learning run with a pending request: none of it may move.
    const auto before = binNumbers();
    // The order matters: the processed block takes the first request and starts learning, while
    // the second request, made after it, stays pending. The snapshot then holds a ready profile, a
    // running learn and an open request all at once.
    processor.noiseSuppressor.profileExchange().publish(before.data(), true, 1.0f);
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    processOneBlock();
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    const auto snapshot = ExchangeSnapshot::of(processor);
    ASSERT_TRUE(snapshot.learning);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pf::readProfileText(c.text, processor), c.message);
        EXPECT_TRUE(ExchangeSnapshot::of(processor) == snapshot);
    }
}

// Covers extreme nesting, a minus sign without digits, and numbers or exponents with very many
// digits. They are refused as JSON before the profile's own checks are reached.
TEST_F(ProfileFiles, TextsThatJuceParsesUnsafelyAreRefusedAsInvalidJson)
{
    const auto power = binNumbers();
    auto deepExtra = validProfileMembers(power);
    // The nesting sits under an extra key of an otherwise valid profile, so being an unknown key
    // does not exempt it.
    deepExtra.push_back(
        {"extra", juce::String::repeatedString("[", 300) + juce::String::repeatedString("]", 300)});

    // Leading zeros alone are no reason to refuse a number, as the accepted cases below show. In
    // 2.5E+0001234567890 ten digits remain after the zeros.
    const juce::String texts[] = {
        juce::String::repeatedString("[", 200000),
        juce::String::repeatedString("{\"a\":", 200000),
        jsonObject(deepExtra),
        "[-",
        "{\"power\": [1, 2, -  \r\n",
        "[1, -x5]",
        "[1, 1234567890123456789]",
        "[1, 1e1234567890]",
        "[1, 2.5E+0001234567890]",
    };

    const auto snapshot = ExchangeSnapshot::of(processor);
    for (const auto& text : texts)
    {
        // Shortened because some of these texts are hundreds of thousands of characters long.
        SCOPED_TRACE(text.substring(0, 40));
        // Only the form with line and column is checked, since the position and the reason differ
        // from text to text.
        EXPECT_THAT(pf::readProfileText(text, processor).toStdString(),
                    ::testing::MatchesRegex("Invalid JSON: [0-9]+:[0-9]+: error: .*"));
        EXPECT_TRUE(ExchangeSnapshot::of(processor) == snapshot);
    }
}

TEST_F(ProfileFiles, AcceptedFilePublishesTheProfileReadyWithProgressOne)
{
    const auto power = binNumbers();
    auto members = validProfileMembers(power);

    // In reverse order the spectrum comes before the sample rate, so the reader must not depend on
    // the order of the keys.
    auto reordered = members;
    std::reverse(reordered.begin(), reordered.end());
    auto extras = members;
    // The nested "format" must not be mistaken for the one at the root.
    extras.push_back({"comment", "{\"nested\": [[[[1]]]], \"format\": \"other\"}"});
    extras.insert(extras.begin(), {"name", "\"hall hum\""});

    const auto with = [&](const juce::String& key, const juce::String& json)
    {
        auto m = members;
        for (auto& member : m)
            if (member.key == key)
                member.json = json;
        return jsonObject(m);
    };
    juce::StringArray withMinusZero;
    for (int i = 0; i < stillmoor::numBins; ++i)
        withMinusZero.add(i == 0 ? "-0.0" : juce::String(i));

    // Whole numbers may be written as 1.0 or as text, and the two limits of the sample rate are
    // included in the range.
    const struct
    {
        const char* what;
        juce::String text;
        double rate;
    } cases[] = {
        {"the written layout", jsonObject(members), 48000.0},
        {"version 1.0", with("version", "1.0"), 48000.0},
        {"version as text", with("version", "\"1\""), 48000.0},
        {"rate 8000", with("sampleRate", "8000"), 8000.0},
        {"rate 384000", with("sampleRate", "384000"), 384000.0},
        {"keys in reverse order", jsonObject(reordered), 48000.0},
        {"extra keys", jsonObject(extras), 48000.0},
        {"-0 in the spectrum", with("power", "[" + withMinusZero.joinIntoString(",") + "]"), 48000.0},
        {"numbers with many leading zeros", with("fftSize", "00000000000000000000001024"), 48000.0},
        {"an exponent with many leading zeros", with("sampleRate", "4.8e000000000000004"), 48000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StillmoorAudioProcessor target;
        prepare(target, c.rate); // the file's own rate: the values arrive unmapped
        const auto before = ExchangeSnapshot::of(target);

        ASSERT_EQ(pf::readProfileText(c.text, target), "");
        const auto after = ExchangeSnapshot::of(target);
        EXPECT_TRUE(after.ready);
        EXPECT_EQ(after.progress, 1.0f);
        // A load publishes exactly once, and a learning state or an open request is left as it
        // was.
        EXPECT_EQ(after.generation, before.generation + 1);
        EXPECT_EQ(after.learning, before.learning);
        EXPECT_EQ(after.requested, before.requested);
        // This comparison takes -0 and 0 as equal, which is why the sign is checked separately
        // below.
        EXPECT_TRUE(after.pending == power);
        EXPECT_FALSE(std::signbit(after.pending[0])) << "-0 is stored as 0";
    }
}

TEST_F(ProfileFiles, LoadingAtAnotherRateTakesEachBinFromItsFrequencyInTheFile)
{
    // With bin numbers as the spectrum, processor bin k reads the file bin q = k * R / r it was
    // interpolated at, and 0 above the file's top bin (a 24 kHz file at 48 kHz reaches it exactly at bin
    // 256).
    const struct
    {
        const char* fileRate;
        double processorRate;
    } cases[] = {
        {"44100", 48000.0}, {"48000", 44100.0}, {"48000.5", 48000.0}, {"22050", 96000.0}, {"24000", 48000.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileRate);
        StillmoorAudioProcessor target;
        prepare(target, c.processorRate);
        ASSERT_EQ(pf::readProfileText(jsonObject(validProfileMembers(binNumbers(), c.fileRate)), target), "");

        const auto mapped = ExchangeSnapshot::of(target).pending;
        const double r = juce::String(c.fileRate).getDoubleValue();
        for (int k = 0; k < stillmoor::numBins; ++k)
        {
            const double q = k * c.processorRate / r;
            // Exactly 512 still counts as inside the file, so that bin takes the top value and not
            // 0.
            if (q > 512.0)
                ASSERT_EQ(mapped[(size_t)k], 0.0f) << "bin " << k;
            else
                ASSERT_NEAR(mapped[(size_t)k], q, 1e-4) << "bin " << k;
        }
    }

    // The named bins: at 48 kHz a 44.1 kHz file's bin 470 lies between file bins 511 and 512 and bin 471
    // is beyond the file; at 44.1 kHz a 48 kHz file's top bin lies between file bins 470 and 471.
    StillmoorAudioProcessor at48k, at44k;
    prepare(at48k, 48000.0);
    prepare(at44k, 44100.0);
    ASSERT_EQ(pf::readProfileText(jsonObject(validProfileMembers(binNumbers(), "44100")), at48k), "");
    ASSERT_EQ(pf::readProfileText(jsonObject(validProfileMembers(binNumbers(), "48000")), at44k), "");
    const auto up = ExchangeSnapshot::of(at48k).pending, down = ExchangeSnapshot::of(at44k).pending;
    // 470 * 48000 / 44100 = 511.5646, while bin 471 would need 512.65. In the other direction 512
    // * 44100 / 48000 = 470.4.
    EXPECT_NEAR(up[470], 511.5646f, 1e-3f);
    EXPECT_EQ(up[471], 0.0f);
    EXPECT_NEAR(down[512], 470.4f, 1e-3f);
}

TEST_F(ProfileFiles, RatesWithinHalfAHertzCopyTheValuesUnchanged)
{
    for (const char* rate : {"48000.4", "47999.6", "48000"})
    {
        SCOPED_TRACE(rate);
        StillmoorAudioProcessor target;
        prepare(target, 48000.0);
        ASSERT_EQ(pf::readProfileText(jsonObject(validProfileMembers(binNumbers(), rate)), target), "");
        // An interpolated spectrum would differ: at 48000.4 the last bin would come out at about
        // 511.996 instead of 512.
        EXPECT_TRUE(ExchangeSnapshot::of(target).pending == binNumbers());
    }
}

// Loading and learning are independent: the load makes a profile pending and ready but neither
// ends the learning run nor uses up a waiting click.
TEST_F(ProfileFiles, LoadWhileLearningKeepsLearningAndTheProfileIsUsedFromTheNextBlock)
{
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    processOneBlock();
    ASSERT_TRUE(processor.noiseSuppressor.profileExchange().isLearning());
    processor.noiseSuppressor.profileExchange()
        .requestLearnToggle(); // the user's second click, not yet taken

    const auto file = dir.getChildFile("hum.json");
    ASSERT_TRUE(file.replaceWithText(jsonObject(validProfileMembers(binNumbers()))));
    ASSERT_EQ(pf::readProfileFile(file, processor), "");

    const auto& ns = processor.noiseSuppressor;
    EXPECT_TRUE(ns.profileExchange().isLearning());
    EXPECT_TRUE(ns.profileExchange().isLearnToggleRequested());
    EXPECT_EQ(ns.profileExchange().learnProgress(), 1.0f);

    // Removes the waiting request by hand. Otherwise the next block would take it and end the
    // learning run that is checked at the end.
    processor.noiseSuppressor.profileExchange().takeLearnRequest();
    processOneBlock();
    EXPECT_TRUE(ns.profileExchange().isProfileActive());
    EXPECT_EQ(ns.profileExchange().activeProfile()[300], 300.0f);
    EXPECT_TRUE(ns.profileExchange().isLearning());
}

TEST_F(ProfileFiles, MissingOrOversizedFileReadsAsEmptyText)
{
    // The content would be accepted if it were shorter, so its size is the only reason for the
    // refusal.
    const auto huge = dir.getChildFile("huge.json");
    {
        // A valid profile followed by enough blanks to pass the size limit.
        juce::FileOutputStream out(huge);
        out << jsonObject(validProfileMembers(binNumbers()));
        out.writeRepeatedByte(' ', pf::maxFileBytes);
    }
    const auto snapshot = ExchangeSnapshot::of(processor);

    EXPECT_EQ(pf::readProfileFile(dir.getChildFile("missing.json"), processor),
              "This is not a supported Stillmoor Noise Profile.");
    // A folder given in place of a file is treated in the same way as a missing file.
    EXPECT_EQ(pf::readProfileFile(dir, processor), "This is not a supported Stillmoor Noise Profile.");
    EXPECT_EQ(pf::readProfileFile(huge, processor), "This is not a supported Stillmoor Noise Profile.");
    EXPECT_TRUE(ExchangeSnapshot::of(processor) == snapshot);
}

/*
 * Exercises the stillmoor-host command line from outside: a test writes input files into the
 * fixture's folder, starts a render through runHost, and judges it by exit code, printed text and
 * the files left behind. Successful runs are read back and compared sample by sample or byte by
 * byte, while refused runs must exit with 2 and leave existing files alone. WavBytes builds WAV
 * files field by field, so header values can contradict each other or the real file length.
 * Several tests loop over a table of cases sharing one output path, so a file left by one case
 * would spoil the checks of the next.
 */
#include "host/HostFiles.h"
#include "ProfileTestHelpers.h"
#include "TestHelpers.h"
#include "host/HostRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace testing_support;
using namespace stillmoor::host;
using namespace host_testing;

TEST_F(HostFiles, RendersAFileInPlaceAsThirtyTwoBitFloatOfTheSameShape)
{
    // One channel, 1000 frames and 44.1 kHz are unlike the stereo and 48 kHz used in most other
    // tests, so a host that forced a fixed layout or rate would fail the shape checks below.
    const auto input = wav("in.wav", whiteNoise(1, 1000, 0.5f), 44100.0);
    const auto output = dir.getChildFile("out.wav");

    const auto run = runHost({"render", "--input", input.getFullPathName(), "--output",
                              output.getFullPathName(), "--set", "gate=0"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Both start at 0, so the comparisons below hold only if readWav filled them from the rendered
    // file's header.
    double rate = 0.0;
    int bits = 0;
    const auto rendered = readWav(output, &rate, &bits);
    EXPECT_EQ(rendered.getNumChannels(), 1);
    EXPECT_EQ(rendered.getNumSamples(), 1000);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(bits, 32);
}

TEST_F(HostFiles, RefusesBadInvocationsWithOneLineAndExitTwoLeavingNoOutput)
{
    const auto good = wav("in.wav", whiteNoise(2, 100, 0.1f)).getFullPathName();
    const auto threeChannels = wav("three.wav", whiteNoise(3, 100, 0.1f)).getFullPathName();
    const auto notAudio = dir.getChildFile("text.wav");
    notAudio.replaceWithText("this is not a wave file");
    const auto out = dir.getChildFile("out.wav");
    const auto outPath = out.getFullPathName();
    const auto missingState = dir.getChildFile("missing.state").getFullPathName();

    // Apart from the last two, each row is a complete render command with one thing wrong. 1e39
    // and -1e300 are finite as doubles but lie beyond the float range of about 3.4e38, "2:1" ends
    // before it starts, "64,-1" hides a negative size behind a good one, and "0" leaves no block
    // size above zero. The last two rows lack an output and name an unknown command.
    const std::vector<juce::StringArray> cases = {
        {"render", "--input", dir.getChildFile("missing.wav").getFullPathName(), "--output", outPath},
        {"render", "--input", notAudio.getFullPathName(), "--output", outPath},
        {"render", "--input", threeChannels, "--output", outPath},
        {"render", "--input", good, "--output", outPath, "--set", "loudness=1"},
        {"render", "--input", good, "--output", outPath, "--set", "hiss=lots"},
        {"render", "--input", good, "--output", outPath, "--set", "hiss=1e39"},
        {"render", "--input", good, "--output", outPath, "--at", "1:tight=-1e300"},
        {"render", "--input", good, "--output", outPath, "--at", "soon:hiss=1"},
        {"render", "--input", good, "--output", outPath, "--at", "-1:hiss=1"},
        {"render", "--input", good, "--output", outPath, "--host-bypass", "2:1"},
        {"render", "--input", good, "--output", outPath, "--host-bypass", "1"},
        {"render", "--input", good, "--output", outPath, "--learn", "x"},
        {"render", "--input", good, "--output", outPath, "--block", "64,-1"},
        {"render", "--input", good, "--output", outPath, "--block", "0"},
        {"render", "--input", good, "--output", outPath, "--rate", "fast"},
        {"render", "--input", good, "--output", outPath, "--state-in", missingState},
        {"render", "--input", good, "--output", outPath, "--bogus"},
        {"render", "--input", good},
        {"explode"},
    };

    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto run = runHost(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.output.isNotEmpty());
        // The output path is shared by the cases and never created by the test, so this also
        // proves that no earlier case wrote it.
        EXPECT_FALSE(out.exists());
    }

    // One look after the loop is enough, because nothing in the test deletes such files and a
    // leftover from any case would still be there.
    for (const auto& leftover : dir.findChildFiles(juce::File::findFiles, false, "*.part-*"))
        ADD_FAILURE() << "temporary file left behind: " << leftover.getFileName();
}

TEST_F(HostFiles, StateSavedByOneRunRestoresTheNextRunWhichSavesTheSameBlockAndRendersTheSameAudio)
{
    // Multiples of 0.5 up to 256 are exact in a float, so the comparison at the end can demand
    // equality instead of a tolerance.
    std::vector<float> profile(513);
    for (size_t k = 0; k < profile.size(); ++k)
        profile[k] = 0.5f * (float)k;
    const auto seed = dir.getChildFile("seed.state");
    // A hand-made block carrying a ready profile and learning values, none of which the command
    // line below sets. They can reach the second saved state only by being restored and saved
    // twice.
    const auto seedBlock = stateBlock(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS noiseProfileReady=\"1\" noiseProfileB64=\"" +
        profileText(profile) + "\" hissLearnQ1=\"3.5\" hissLearnCount=\"2\"/>");
    ASSERT_TRUE(seed.replaceWithData(seedBlock.getData(), seedBlock.getSize()));

    const auto input = wav("in.wav", whiteNoise(2, 4800, 0.2f));
    const auto first = dir.getChildFile("first.state"), second = dir.getChildFile("second.state");
    const auto firstWav = dir.getChildFile("first.wav"), secondWav = dir.getChildFile("second.wav");

    // The seed holds no parameter values, so the four --set options supply them. This run's saved
    // state then has to carry both the settings and the seed's profile.
    auto run =
        runHost({"render", "--input", input.getFullPathName(), "--output", firstWav.getFullPathName(),
                 "--state-in", seed.getFullPathName(), "--set", "gate=0.62", "--set", "tail=1", "--set",
                 "tailLength=300", "--set", "tight=0.4", "--state-out", first.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // No --set here: if the first state had lost a parameter, this run would use another value and
    // the audio or the saved block would differ.
    run = runHost({"render", "--input", input.getFullPathName(), "--output", secondWav.getFullPathName(),
                   "--state-in", first.getFullPathName(), "--state-out", second.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    juce::MemoryBlock firstBlock, secondBlock;
    ASSERT_TRUE(first.loadFileAsData(firstBlock));
    ASSERT_TRUE(second.loadFileAsData(secondBlock));
    EXPECT_EQ(firstBlock, secondBlock);
    EXPECT_TRUE(bitIdentical(readWav(firstWav), readWav(secondWav)));

    // Two equal blocks could both lack the same value, so the second one is also restored into a
    // processor and its contents are checked against what was put in.
    StillmoorAudioProcessor reopened;
    restoreState(reopened, secondBlock);
    EXPECT_FLOAT_EQ(parameterValue(reopened, "gate"), 0.62f);
    EXPECT_FLOAT_EQ(parameterValue(reopened, "tight"), 0.4f);
    EXPECT_EQ(parameterValue(reopened, "tail"), 1.0f);
    EXPECT_FLOAT_EQ(parameterValue(reopened, "tailLength"), 300.0f);
    EXPECT_EQ(pendingProfile(reopened), profile);
    EXPECT_EQ(reopened.hissLearn.q[1].load(), 3.5f);
    EXPECT_EQ(reopened.hissLearn.count.load(), 2);
}

TEST_F(HostFiles, ProfileInIsInUseFromTheFirstBlockAndProfileOutWritesItBackAtTheRenderRate)
{
    const auto profileIn = dir.getChildFile("in.json");
    ASSERT_TRUE(profileIn.replaceWithText(jsonObject(validProfileMembers(binNumbers(), "48000"))));

    // A 48 kHz file rendered at 44.1 kHz: processor bin 512 sits between file bins 470 and 471.
    const struct
    {
        // Bin 512 of 513 is half the sample rate. At 44.1 kHz that is 22050 Hz, and the file's
        // bins are 48000 / 1024 = 46.875 Hz apart, so it falls at 22050 / 46.875 = 470.4. Since
        // the stored powers are the bin numbers, interpolating between 470 and 471 gives 470.4 as
        // well.
        double rate;
        float topBin;
    } cases[] = {{48000.0, 512.0f}, {44100.0, 470.4f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        const auto input = wav("in.wav", whiteNoise(2, 2000, 0.1f), c.rate);
        const auto profileOut = dir.getChildFile("out.json");
        const auto report = dir.getChildFile("report.jsonl");

        const auto run = runHost({"render", "--input", input.getFullPathName(), "--output",
                                  dir.getChildFile("out.wav").getFullPathName(), "--profile-in",
                                  profileIn.getFullPathName(), "--profile-out", profileOut.getFullPathName(),
                                  "--report", report.getFullPathName()});
        ASSERT_EQ(run.exitCode, 0) << run.output;

        // The first report line is the one that matters: a profile taken up a block late would
        // still look right in the later lines.
        const auto first = readReport(report).at(0);
        EXPECT_TRUE((bool)first["profileReady"]);
        EXPECT_TRUE((bool)first["profileActive"]);
        EXPECT_EQ((float)first["learnProgress"], 1.0f);

        const auto written = juce::JSON::parse(profileOut);
        EXPECT_EQ((double)written["sampleRate"], c.rate);
        ASSERT_EQ(written["power"].size(), stillmoor::numBins);
        EXPECT_EQ((float)written["power"][0], 0.0f);
        // The tolerance leaves room for float rounding in the rate mapping; at 48 kHz the expected
        // value is the bin number itself.
        EXPECT_NEAR((float)written["power"][512], c.topBin, 1e-3f);

        // Read back at its own rate, the written file comes out again byte for byte.
        const auto again = dir.getChildFile("again.json");
        // The profile now matches the render rate, so no mapping moves the values, and any
        // difference would come from reading or writing the text.
        const auto rerun = runHost({"render", "--input", input.getFullPathName(), "--output",
                                    dir.getChildFile("out.wav").getFullPathName(), "--profile-in",
                                    profileOut.getFullPathName(), "--profile-out", again.getFullPathName()});
        ASSERT_EQ(rerun.exitCode, 0) << rerun.output;
        EXPECT_TRUE(again.hasIdenticalContentTo(profileOut));
    }
}

TEST_F(HostFiles, RefusedProfileFileOrNoProfileToWriteEndsTheRunWithTheMessageAndNoOutput)
{
    const auto good = wav("in.wav", whiteNoise(2, 100, 0.1f)).getFullPathName();
    const auto out = dir.getChildFile("out.wav");
    const auto report = dir.getChildFile("report.jsonl");
    const auto profileOut = dir.getChildFile("profile.json");

    // Returns the path so that a case can name the file directly. It uses EXPECT because the
    // ASSERT macros return without a value and cannot stand in a lambda that returns one.
    const auto file = [&](const char* name, const juce::String& text)
    {
        const auto f = dir.getChildFile(name);
        EXPECT_TRUE(f.replaceWithText(text));
        return f.getFullPathName();
    };
    // Starts from a member list the reader accepts and changes a single member, so the refusal can
    // come from nothing else.
    auto members = validProfileMembers(binNumbers());
    members[1].json = "2";
    const auto version2 = file("version2.json", jsonObject(members));
    const auto broken = file("broken.json", "{oops");

    const struct
    {
        juce::StringArray args;
        juce::String line;
    } cases[] = {
        {{"--profile-in", broken},
         "stillmoor-host: Invalid JSON: 1:2: error: Expected a property name in double-quotes"},
        {{"--profile-in", version2}, "stillmoor-host: This is not a supported Stillmoor Noise Profile."},
        {{"--profile-in", dir.getChildFile("missing.json").getFullPathName()},
         "stillmoor-host: cannot read profile file '" + dir.getChildFile("missing.json").getFullPathName() +
             "': no such file"},
        {{"--profile-out", profileOut.getFullPathName()},
         "stillmoor-host: Could not save the noise profile."},
        {{"--profile-in"}, "stillmoor-host: --profile-in needs a value"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        // An output and a report are requested in every case, so the checks below show that a
        // profile failure holds back the other files too.
        juce::StringArray args{"render",
                               "--input",
                               good,
                               "--output",
                               out.getFullPathName(),
                               "--report",
                               report.getFullPathName()};
        // The case's options must come last: the final case is a bare --profile-in, which lacks a
        // value only because nothing follows it.
        args.addArray(c.args);

        const auto run = runHost(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output.trim(), c.line);
        EXPECT_FALSE(out.exists());
        EXPECT_FALSE(report.exists());
        EXPECT_FALSE(profileOut.exists());
    }
}

namespace
{
// A WAV file's bytes, field by field, so that a test can make any of them disagree with the rest.
struct WavBytes
{
    // The defaults describe a consistent file: format 3 is IEEE float, here in stereo at 48 kHz
    // with 32 bits. A test sets just the fields it wants to differ.
    uint16_t format = 3;
    uint16_t channels = 2;
    uint32_t rate = 48000;
    uint16_t bits = 32;
    // Left empty, the frame size follows from channels and bits in bytes(); a value set here is
    // written as it is, even if it contradicts them.
    std::optional<uint16_t> blockAlign;
    std::string extensible; // the 24 bytes after the 16 of a format chunk, for format 0xfffe
    std::string samples;
    // Left empty, these two are computed from the bytes really present. Setting one makes the
    // header claim a length the file does not have.
    std::optional<uint32_t> dataSize, riffSize;
    std::string before, after; // whole chunks before the format chunk and after the data
    bool formatAfterData = false;

    // Writes the lowest byte first, as RIFF requires: le(22, 2) gives 0x16 0x00. At most 4 bytes
    // may be asked for, since shifting a 32-bit value by 32 or more is undefined; higher bytes
    // that are not asked for are dropped.
    static std::string le(uint32_t value, int bytes)
    {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += (char)(uint8_t)(value >> (8 * i));
        return s;
    }

    // The id must have four characters, as exactly four are copied. The size field counts the body
    // alone, without the 8 bytes of id and size.
    static std::string chunk(const char* id, const std::string& body)
    {
        return std::string(id, 4) + le((uint32_t)body.size(), 4) + body + (body.size() % 2 ? "\0" : "");
    }

    // Puts the chunks together and fills in whatever was not overridden. With the defaults and 200
    // frames, the frame size is 2 * 32 / 8 = 8, the data 1600 bytes and the RIFF size 4 + 24 + 8 +
    // 1600 = 1636.
    std::string bytes() const
    {
        // The result is kept to 16 bits, the width of the header field, so very large channel
        // counts wrap: 32768 channels of 32 bits need 131072 bytes a frame, which is stored as 0.
        const uint16_t align = blockAlign.value_or((uint16_t)(channels * bits / 8));
        std::string fmtBody =
            le(format, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) + le(align, 2) + le(bits, 2);
        if (!extensible.empty())
            fmtBody += extensible;
        const auto fmt = chunk("fmt ", fmtBody);
        // Built by hand instead of through chunk(), because the declared size must be able to
        // differ from the samples that follow.
        const auto data = "data" + le(dataSize.value_or((uint32_t)samples.size()), 4) + samples;
        const auto body = "WAVE" + before + (formatAfterData ? data + fmt : fmt + data) + after;
        // The RIFF size counts from "WAVE" onwards, so it is 8 less than the length of the file.
        return "RIFF" + le(riffSize.value_or((uint32_t)body.size()), 4) + body;
    }

    // PCM or float samples of a ramp, `frames` frames of every channel.
    static std::string ramp(int frames, int channels, int bits, bool isFloat)
    {
        std::string s;
        for (int i = 0; i < frames * channels; ++i)
        {
            // The values follow a sine of the interleaved index: frame f of channel c is sample f
            // * channels + c. A shorter run is therefore an exact prefix of a longer one with the
            // same channels, which the truncation test relies on. The peak of 0.9 stays clear of
            // full scale.
            const double x = std::sin(0.37 * i) * 0.9;
            if (isFloat && bits == 64)
            {
                uint64_t word;
                std::memcpy(&word, &x, 8);
                // le() handles no more than 32 bits, so the double's bit pattern goes out as two
                // words, the low one first.
                s += le((uint32_t)word, 4) + le((uint32_t)(word >> 32), 4);
            }
            else if (isFloat)
            {
                const float f = (float)x;
                uint32_t word;
                std::memcpy(&word, &f, 4);
                s += le(word, 4);
            }
            else
            {
                // Scales to the 32-bit integer range and then keeps the top bits. For x = 0.5 that
                // is 1073741824, and with 16 bits the shift by 16 leaves 16384.
                const auto full = (int64_t)std::llround(x * 2147483647.0);
                const auto value = (uint32_t)(int32_t)(full >> (32 - bits));
                // 8-bit WAV samples are unsigned with 128 as silence, so -64 is stored as 64.
                // Wider samples are signed, and le() cuts the sign extension down to the sample's
                // own bytes.
                s += le(bits == 8 ? (uint32_t)(uint8_t)(value + 128) : value, bits / 8);
            }
        }
        return s;
    }
};

// Builds the 24 extra bytes of an extensible format chunk: a length of 22, the valid bits, a
// speaker mask of front left and right, and a 16-byte sub-format whose first two bytes are the
// format code. That code therefore starts at offset 8, where the format test looks for it.
std::string extensibleTail(uint16_t validBits, uint16_t subFormat)
{
    static const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    return WavBytes::le(22, 2) + WavBytes::le(validBits, 2) + WavBytes::le(3, 4) +
           WavBytes::le(subFormat, 2) +
           std::string(reinterpret_cast<const char*>(guidTail), sizeof(guidTail));
}

// Returns the file so that calls can be nested inside a case table. A failed write is recorded,
// but the test goes on.
juce::File writeBytes(const juce::File& file, const std::string& bytes)
{
    EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    return file;
}

std::string contentOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    // An empty file and one that cannot be loaded both give an empty string.
    return block.isEmpty() ? std::string()
                           : std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// Searches subfolders too, but does not follow links, so the walk stays inside the given folder.
void expectNoTemporaries(const juce::File& dir)
{
    for (const auto& leftover :
         dir.findChildFiles(juce::File::findFiles, true, ".*.part-*", juce::File::FollowSymlinks::no))
        ADD_FAILURE() << "temporary file left behind: " << leftover.getFullPathName();
}
} // namespace

TEST_F(HostFiles, InputsWhoseSizesOrKindCannotBeTrustedAreRefusedWithoutWaitingOrAllocating)
{
    const auto good = wav("in.wav", whiteNoise(2, 100, 0.1f)).getFullPathName();
    const auto out = dir.getChildFile("out.wav");
    // The 8000 zero bytes are really there and their size is declared truthfully; the channel
    // count is what makes these files unacceptable.
    const auto withChannels = [&](const char* name, uint16_t channels)
    {
        WavBytes w;
        w.channels = channels;
        w.samples = std::string(8000, '\0');
        return writeBytes(dir.getChildFile(name), w.bytes()).getFullPathName();
    };
    const auto fifo = dir.getChildFile("fifo").getFullPathName();
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a host that simply opened it would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.toRawUTF8(), 0600), 0);

    // Far past the largest state block the host reads, without taking the disk space.
    const auto hugeState = dir.getChildFile("huge.state");
    ASSERT_TRUE(hugeState.create());
    ASSERT_EQ(::truncate(hugeState.getFullPathName().toRawUTF8(), 1 << 30), 0);

    WavBytes claimsFourGigabytes;
    claimsFourGigabytes.samples = std::string(8192, '\0');
    // 4294967280 bytes is a whole number of 8-byte frames, so the refusal cannot rest on a partial
    // frame. The RIFF size stays truthful at 8192 + 36 = 8228.
    claimsFourGigabytes.dataSize = 0xFFFFFFF0u;

    const struct
    {
        const char* what;
        juce::StringArray args;
    } cases[] = {
        {"65535 channels", {"--input", withChannels("65535.wav", 65535)}},
        {"32768 channels", {"--input", withChannels("32768.wav", 32768)}},
        {"20000 channels", {"--input", withChannels("20000.wav", 20000)}},
        {"4 GB of data declared in an 8 KB file",
         {"--input", writeBytes(dir.getChildFile("4g.wav"), claimsFourGigabytes.bytes()).getFullPathName()}},
        {"a FIFO with no writer as the input", {"--input", fifo}},
        {"a FIFO with no writer as the state", {"--input", good, "--state-in", fifo}},
        {"a FIFO with no writer as the profile", {"--input", good, "--profile-in", fifo}},
        {"/dev/zero as the input", {"--input", "/dev/zero"}},
        {"/dev/zero as the state", {"--input", good, "--state-in", "/dev/zero"}},
        {"/dev/zero as the profile", {"--input", good, "--profile-in", "/dev/zero"}},
        {"a directory as the input", {"--input", dir.getFullPathName()}},
        {"a directory as the state", {"--input", good, "--state-in", dir.getFullPathName()}},
        {"a state file of a gigabyte", {"--input", good, "--state-in", hugeState.getFullPathName()}},
    };

    // All cases share one output path, and the host must answer each with a single line carrying
    // its own name, not with a crash or a library's message.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::StringArray args{"render", "--output", out.getFullPathName()};
        args.addArray(c.args);
        const auto run = runHost(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(run.output.trim().startsWith("stillmoor-host: ")) << run.output;
        EXPECT_FALSE(run.output.trim().containsChar('\n')) << run.output;
        EXPECT_FALSE(out.exists());
    }
}

TEST_F(HostFiles, MalformedAudioIsRefusedAndAFileThatEndsInsideItsDataGivesTheFramesItHolds)
{
    const auto out = dir.getChildFile("out.wav");
    const auto frames = [](int n) { return WavBytes::ramp(n, 2, 32, true); };

    WavBytes whole;
    whole.samples = frames(200);
    const auto wholeBytes = whole.bytes();

    // Changes a copy of the sound file, so a case differs from it just in the fields its function
    // touches and cases cannot affect each other.
    const auto variant = [&](auto change)
    {
        WavBytes w = whole;
        change(w);
        return w.bytes();
    };

    // The plain header is 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the data
    // chunk's id and size. A cut at 36 loses the data chunk, 40 its size, 43 the last byte of that
    // size. Cutting 4 bytes off the end leaves 199 whole frames and half of one, which is
    // accepted, whereas "abcd" makes the declared size itself uneven and is refused.
    const struct
    {
        std::string what;
        std::string bytes;
        int framesOut; // -1: refused
    } cases[] = {
        {"header cut at 36 bytes", wholeBytes.substr(0, 36), -1},
        {"header cut at 40 bytes", wholeBytes.substr(0, 40), -1},
        {"header cut at 43 bytes", wholeBytes.substr(0, 43), -1},
        {"header cut at 44 bytes: a data chunk, no frames present", wholeBytes.substr(0, 44), 0},
        {"119 frames of 48000 declared",
         variant(
             [&](WavBytes& w)
             {
                 // The file holds 952 bytes of samples while both sizes agree on 48000 frames, or
                 // 384000 bytes. The header is consistent in itself, and only the end of the file
                 // comes early.
                 w.samples = frames(119);
                 w.dataSize = 48000 * 8;
                 w.riffSize = 36 + 48000 * 8;
             }),
         119},
        {"a frame cut in half at the end", wholeBytes.substr(0, wholeBytes.size() - 4), 199},
        {"RIFF size smaller than the data", variant([](WavBytes& w) { w.riffSize = 100; }), -1},
        {"RIFF size ending inside the format chunk", variant([](WavBytes& w) { w.riffSize = 20; }), -1},
        {"12-bit PCM", variant([](WavBytes& w) { w.format = 1, w.bits = 12, w.blockAlign = 4; }), -1},
        {"16-bit float", variant([](WavBytes& w) { w.bits = 16; }), -1},
        {"ADPCM", variant([](WavBytes& w) { w.format = 2; }), -1},
        {"frame size not channels times sample size", variant([](WavBytes& w) { w.blockAlign = 6; }), -1},
        {"data not a whole number of frames", variant([&](WavBytes& w) { w.samples += "abcd"; }), -1},
        {"no channels", variant([](WavBytes& w) { w.channels = 0, w.blockAlign = 0; }), -1},
        {"no sample rate", variant([](WavBytes& w) { w.rate = 0; }), -1},
        {"format chunk after the data", variant([](WavBytes& w) { w.formatAfterData = true; }), -1},
        {"two data chunks", variant([&](WavBytes& w) { w.after = WavBytes::chunk("data", frames(3)); }), -1},
        {"a chunk before the format chunk cut by the file's end",
         variant([](WavBytes& w) { w.before = "LIST" + WavBytes::le(1000, 4) + "INFO"; }), -1},
        {"extensible in another sub-format",
         variant([](WavBytes& w) { w.format = 0xfffe, w.extensible = extensibleTail(32, 2); }), -1},
        {"not RIFF at all", "this is not a wave file", -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto input = writeBytes(dir.getChildFile("case.wav"), c.bytes);
        // With bypass on, the samples should come out as they went in, so the result can be
        // compared directly with the input frames.
        const auto run = runHost({"render", "--input", input.getFullPathName(), "--output",
                                  out.getFullPathName(), "--set", "bypass=1"});
        if (c.framesOut < 0)
        {
            EXPECT_EQ(run.exitCode, 2) << run.output;
            EXPECT_FALSE(run.output.trim().containsChar('\n')) << run.output;
            EXPECT_FALSE(out.exists());
            continue;
        }

        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto rendered = readWav(out);
        EXPECT_EQ(rendered.getNumSamples(), c.framesOut);
        // The accepted cases hold the first frames of this file, so it serves as the reference for
        // all of them. With 0 frames the loop below compares nothing and the length check alone
        // decides.
        const auto expected = readWav(writeBytes(dir.getChildFile("whole.wav"), wholeBytes));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
                ASSERT_EQ(rendered.getSample(ch, i), expected.getSample(ch, i)) << ch << ", " << i;
        // Removes the accepted render, or the next refused case would find it and report an output
        // that it did not write.
        out.deleteFile();
    }
}

TEST_F(HostFiles, EveryFormatTheHostReadsComesOutAsJuceReadsItOrAsTheNearestFloat)
{
    const auto out = dir.getChildFile("out.wav");
    const struct
    {
        const char* what;
        uint16_t format, channels, bits;
        std::string extensible;
    } cases[] = {
        {"8-bit PCM mono", 1, 1, 8, {}},
        {"16-bit PCM stereo", 1, 2, 16, {}},
        {"24-bit PCM stereo", 1, 2, 24, {}},
        {"32-bit PCM mono", 1, 1, 32, {}},
        {"32-bit float stereo", 3, 2, 32, {}},
        {"extensible 24-bit PCM, 20 valid bits", 0xfffe, 2, 24, extensibleTail(20, 1)},
        {"extensible 32-bit float", 0xfffe, 1, 32, extensibleTail(32, 3)},
        {"64-bit float stereo", 3, 2, 64, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WavBytes w;
        w.format = c.format;
        w.channels = c.channels;
        w.bits = c.bits;
        w.extensible = c.extensible;
        // Format 0xfffe says nothing about the sample type; byte 8 of the extra bytes does. The
        // format test must come first, because the string is empty for the other formats and has
        // no byte 8.
        const bool isFloat = c.format == 3 || (c.format == 0xfffe && c.extensible[8] == 3);
        w.samples = WavBytes::ramp(300, c.channels, c.bits, isFloat);
        const auto input = writeBytes(dir.getChildFile("case.wav"), w.bytes());

        const auto run = runHost({"render", "--input", input.getFullPathName(), "--output",
                                  out.getFullPathName(), "--set", "bypass=1"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto rendered = readWav(out);
        ASSERT_EQ(rendered.getNumChannels(), c.channels);
        ASSERT_EQ(rendered.getNumSamples(), 300);

        juce::AudioBuffer<float> expected(c.channels, 300);
        // For 64-bit input the expected values are worked out again from the formula in ramp(),
        // with the same interleaved index, and rounded to float. The other formats are compared
        // with what readWav makes of the input file.
        if (c.bits == 64)
        {
            for (int i = 0; i < 300; ++i)
                for (int ch = 0; ch < c.channels; ++ch)
                    expected.setSample(ch, i, (float)(std::sin(0.37 * (i * c.channels + ch)) * 0.9));
        }
        else
        {
            expected = readWav(input);
        }
        EXPECT_TRUE(bitIdentical(rendered, expected));
    }
}

TEST_F(HostFiles, NoRunReplacesOrRemovesAFileItWasNotAskedToWriteAndEveryFailureEndsWithExitTwo)
{
    const auto input = wav("in.wav", whiteNoise(2, 1000, 0.1f));
    const auto existing = [&](const char* name, const char* text)
    {
        const auto f = dir.getChildFile(name);
        EXPECT_TRUE(f.replaceWithText(text));
        return f;
    };
    // These hold recognisable text from the start, so replacing, truncating or deleting one shows
    // up in the comparison of contents.
    const auto out = existing("out.wav", "an older render");
    const auto report = existing("report.jsonl", "an older report");
    const auto profile = existing("profile.json", "an older profile");
    // The state is a valid block, so the case that names it twice is refused for writing over a
    // file it reads and not for its contents.
    const auto state = dir.getChildFile("saved.state");
    {
        const auto block =
            stateBlock(juce::String("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS/>"));
        ASSERT_TRUE(state.replaceWithData(block.getData(), block.getSize()));
    }
    const auto emptyFolder = dir.getChildFile("folder");
    ASSERT_TRUE(emptyFolder.createDirectory());
    const auto fifo = dir.getChildFile("fifo");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A symbolic and a hard link both lead to the input under another name, so comparing path
    // strings would not notice that the output is the input.
    const auto linkToInput = dir.getChildFile("link.wav");
    ASSERT_TRUE(input.createSymbolicLink(linkToInput, true));
    const auto hardLinkToInput = dir.getChildFile("hard.wav");
    ASSERT_EQ(::link(input.getFullPathName().toRawUTF8(), hardLinkToInput.getFullPathName().toRawUTF8()), 0);
    const auto missing = dir.getChildFile("missing").getChildFile("x");
    const auto path = [](const juce::File& f) { return f.getFullPathName(); };

    std::vector<std::pair<juce::String, juce::StringArray>> cases = {
        {"report into a missing folder", {"--output", path(out), "--report", path(missing)}},
        {"state into a missing folder", {"--output", path(out), "--state-out", path(missing)}},
        {"profile into a missing folder", {"--output", path(out), "--profile-out", path(missing)}},
        {"no profile to save",
         {"--output", path(out), "--report", path(report), "--profile-out", path(profile)}},
        {"output is the input", {"--output", path(input)}},
        {"output is the input by another spelling", {"--output", path(dir) + "/./in.wav"}},
        {"output is a link to the input", {"--output", path(linkToInput)}},
        {"output is a hard link of the input", {"--output", path(hardLinkToInput)}},
        {"output is the state read",
         {"--output", path(out), "--state-in", path(state), "--state-out", path(state)}},
        {"output an empty directory", {"--output", path(emptyFolder)}},
        {"output a FIFO", {"--output", path(fifo)}},
        {"report at the output's path", {"--output", path(out), "--report", path(out)}},
        {"state and report one file",
         {"--output", path(out), "--report", path(report), "--state-out", path(report)}},
    };

    // A device node in the private folder stands for /dev/null, which a run as root must not replace either.
    const auto device = dir.getChildFile("null");
    // Creating a device node usually needs root. Where it fails, the case is left out and the rest
    // still run.
    if (::mknod(device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({"output a device", {"--output", path(device)}});

    const auto everything = [&]
    {
        return dir.findChildFiles(juce::File::findFilesAndDirectories, true, "*",
                                  juce::File::FollowSymlinks::no);
    };
    // Maps each path to its contents, so an added or removed file shows as a changed key and a
    // rewritten one as a changed value. Links, folders, the FIFO and the device are recorded by
    // name with an empty string; reading the FIFO here would block the test itself.
    std::map<juce::String, std::string> before;
    for (const auto& f : everything())
        before[f.getFullPathName()] = f.existsAsFile() && !f.isSymbolicLink() && f != fifo && f != device
                                          ? contentOf(f)
                                          : std::string();

    for (const auto& [what, options] : cases)
    {
        SCOPED_TRACE(what);
        juce::StringArray args{"render", "--input", path(input)};
        args.addArray(options);
        const auto run = runHost(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_FALSE(run.output.trim().containsChar('\n')) << run.output;

        std::map<juce::String, std::string> after;
        for (const auto& f : everything())
            after[f.getFullPathName()] = f.existsAsFile() && !f.isSymbolicLink() && f != fifo && f != device
                                             ? contentOf(f)
                                             : std::string();
        // The snapshot is taken once before the loop, so damage done by one case also fails the
        // cases after it.
        EXPECT_EQ(after, before) << "a file was added, removed or changed";
        EXPECT_TRUE(emptyFolder.isDirectory());
        // The snapshot skips the FIFO by its path and would not notice a regular file put in its
        // place, so its type is checked separately.
        struct stat info;
        EXPECT_EQ(::stat(fifo.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
    expectNoTemporaries(dir);
}

TEST_F(HostFiles, OutputThroughALinkReplacesTheFileTheLinkNamesAndKeepsTheLink)
{
    const auto input = wav("in.wav", whiteNoise(1, 500, 0.1f));
    const auto real = dir.getChildFile("real.wav");
    ASSERT_TRUE(real.replaceWithText("old"));
    const auto link = dir.getChildFile("link.wav");
    ASSERT_TRUE(real.createSymbolicLink(link, true));

    // Replacing the path itself would turn the link into a regular file and leave "old" in the
    // real one; the checks below catch both.
    const auto run =
        runHost({"render", "--input", input.getFullPathName(), "--output", link.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(readWav(real).getNumSamples(), 500);
    expectNoTemporaries(dir);
}

// A file system of a few kilobytes mounted in the test's own folder: only a run as root can mount it.
TEST_F(HostFiles, AFullDiskFailsTheRunAndLeavesTheExistingFilesAsTheyWere)
{
    const auto disk = dir.getChildFile("disk");
    ASSERT_TRUE(disk.createDirectory());
    // The user check comes first, so a run without root skips before any mount is tried.
    if (::geteuid() != 0 ||
        std::system(
            ("mount -t tmpfs -o size=64k tmpfs '" + disk.getFullPathName() + "' 2>/dev/null").toRawUTF8()) !=
            0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // Declared after the skip, so it exists only once the mount has succeeded. Its destructor also
    // runs when a failed ASSERT leaves the test early.
    struct Unmount
    {
        juce::File at;
        ~Unmount() { std::system(("umount '" + at.getFullPathName() + "'").toRawUTF8()); }
    } unmount{disk};

    const auto input =
        wav("in.wav", whiteNoise(2, 48000, 0.1f)); // 384 KB of output, more than the disk holds
    const auto smallInput = wav("small.wav", whiteNoise(1, 200, 0.1f));
    const auto oldOutput = disk.getChildFile("out.wav");
    ASSERT_TRUE(oldOutput.replaceWithText("an older render"));
    const auto oldProfile = disk.getChildFile("profile.json");
    ASSERT_TRUE(oldProfile.replaceWithText("an older profile"));

    // Fill what is left, so that even a small file cannot be written.
    const auto filler = disk.getChildFile("filler");
    {
        juce::FileOutputStream stream(filler);
        const std::string block(1024, 'x');
        // Flushing after each kilobyte makes the stream write it out at once, so a full disk shows
        // in the status on the next turn instead of staying hidden in the buffer.
        while (stream.write(block.data(), block.size()) && stream.getStatus().wasOk())
            stream.flush();
    }

    // Gives the last case a profile to save. Without it the run would fail for having none, and
    // the full disk would not be tested.
    const auto profileIn = dir.getChildFile("in.json");
    ASSERT_TRUE(profileIn.replaceWithText(jsonObject(validProfileMembers(binNumbers(), "48000"))));

    // In the last case the audio goes to a folder with room and only the profile meets the full
    // disk, so elsewhere.wav could be written on its own. Its absence shows that the outputs
    // depend on one another.
    const std::pair<const char*, juce::StringArray> cases[] = {
        {"a large output over an existing one",
         {"--input", input.getFullPathName(), "--output", oldOutput.getFullPathName()}},
        {"a small output",
         {"--input", smallInput.getFullPathName(), "--output",
          disk.getChildFile("new.wav").getFullPathName()}},
        {"a profile over an existing one",
         {"--input", smallInput.getFullPathName(), "--output",
          dir.getChildFile("elsewhere.wav").getFullPathName(), "--profile-in", profileIn.getFullPathName(),
          "--profile-out", oldProfile.getFullPathName()}},
    };

    for (const auto& [what, options] : cases)
    {
        SCOPED_TRACE(what);
        juce::StringArray args{"render"};
        args.addArray(options);
        const auto run = runHost(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        // Both older files are checked after every case, including those that do not name them.
        EXPECT_EQ(oldOutput.loadFileAsString(), "an older render");
        EXPECT_EQ(oldProfile.loadFileAsString(), "an older profile");
        EXPECT_FALSE(disk.getChildFile("new.wav").exists());
        EXPECT_FALSE(dir.getChildFile("elsewhere.wav").exists()) << "outputs are written all or none";
        expectNoTemporaries(disk);
    }
}

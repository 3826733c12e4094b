/*
 * Tests the command-line host at two levels: whole runs of the built executable, judged by exit
 * code, printed text and the files they leave, and in-process calls of parseRenderArguments and
 * render that watch the processor block by block. The file-based tests build inputs in a temporary
 * folder, pass the paths to runHost and read back audio, report, state or profile. The in-process
 * tests give render a buffer and a callback, which runs once per block and samples the processor's
 * state.
 */
#include "ProfileTestHelpers.h"
#include "TestHelpers.h"
#include "host/HostSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testing_support;
using namespace stillmoor::host;

namespace
{
struct HostRun
{
    // Stays -1 when the process fails to start, which matches neither the 0 of a finished render
    // nor the 2 of a refused one.
    int exitCode = -1;
    juce::String output;
};

HostRun runHost(const juce::StringArray& args)
{
    juce::StringArray command{STILLMOOR_HOST_PATH};
    command.addArray(args);
    juce::ChildProcess process;
    HostRun run;
    // Both streams go into one pipe, so the output holds error messages too and a failed assertion
    // can print them.
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reads until the child closes its output, so a long message cannot fill the pipe and block
    // the child. The wait that follows covers the exit itself, before the exit code is asked for.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    run.exitCode = (int)process.getExitCode();
    return run;
}

struct HostFiles : ::testing::Test
{
    // Supplies an unused name in the temp directory, which SetUp turns into a folder. GoogleTest
    // builds a new fixture for each test, so tests share no files.
    juce::TemporaryFile folderName;
    juce::File dir;

    void SetUp() override
    {
        dir = folderName.getFile();
        ASSERT_TRUE(dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File wav(const juce::String& name, const juce::AudioBuffer<float>& signal, double rate = 48000.0)
    {
        auto file = dir.getChildFile(name);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and does not
        // compile in a function that returns a file.
        EXPECT_TRUE(writeWavAtomically(file, signal, rate));
        return file;
    }

    static juce::AudioBuffer<float> readWav(const juce::File& file, double* rate = nullptr,
                                            int* bits = nullptr)
    {
        juce::WavAudioFormat format;
        // The reader takes over the released stream; passing true has the stream deleted as well
        // if the data is not a readable WAV.
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(file.createInputStream().release(), true));
        // Unreadable data gives an empty buffer and leaves rate and bits as the caller set them.
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        if (rate)
            *rate = reader->sampleRate;
        // The sign carries the sample type: 32-bit float gives 32, 32-bit integer gives -32, so
        // one comparison checks both depth and type.
        if (bits)
            *bits = (int)reader->bitsPerSample * (reader->usesFloatingPointData ? 1 : -1);
        return buffer;
    }

    std::vector<juce::var> readReport(const juce::File& file)
    {
        std::vector<juce::var> lines;
        // Each non-empty line is parsed as a JSON document of its own, so the size of the result
        // is the number of report lines.
        for (const auto& line : juce::StringArray::fromLines(file.loadFileAsString()))
            if (line.isNotEmpty())
                lines.push_back(juce::JSON::parse(line));
        return lines;
    }
};
} // namespace

TEST_F(HostFiles, RendersAFileInPlaceAsThirtyTwoBitFloatOfTheSameShape)
{
    // 44100 differs from the default rate of wav, so an output written at a fixed 48000 would fail
    // below.
    const auto input = wav("in.wav", whiteNoise(1, 1000, 0.5f), 44100.0);
    const auto output = dir.getChildFile("out.wav");

    const auto run = runHost({"render", "--input", input.getFullPathName(), "--output",
                              output.getFullPathName(), "--set", "gate=0"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    double rate = 0.0;
    int bits = 0;
    const auto rendered = readWav(output, &rate, &bits);
    EXPECT_EQ(rendered.getNumChannels(), 1);
    EXPECT_EQ(rendered.getNumSamples(), 1000);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(bits, 32);
}

TEST_F(HostFiles, ReportHasOneLinePerBlockWithCyclicBlockSizesAndHostBypassRanges)
{
    // 0.01 s at 10 kHz is sample 100; block starts: 0, 64, 164, 164 (empty), 165, 229, 329, ...
    const auto input = wav("in.wav", whiteNoise(2, 400, 0.25f), 10000.0);
    const auto report = dir.getChildFile("report.jsonl");

    const auto run = runHost({"render", "--input", input.getFullPathName(), "--output",
                              dir.getChildFile("out.wav").getFullPathName(), "--block", "64,100,0,1",
                              "--host-bypass", "0.01:0.0165", "--report", report.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto lines = readReport(report);
    const int expectedStarts[] = {0, 64, 164, 164, 165, 229, 329, 329, 330, 394};
    // The size list starts over after its fourth entry. The tenth block asks for 100 samples, but
    // only 6 remain after sample 394, so it is cut to 6 and the sizes add up to 400.
    const int expectedSizes[] = {64, 100, 0, 1, 64, 100, 0, 1, 64, 6};
    // Has to stop the test on a mismatch, because the loop indexes both arrays by the report's
    // line count.
    ASSERT_EQ(lines.size(), std::size(expectedStarts));

    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& line = lines[i];
        EXPECT_EQ((int)line["block"], (int)i);
        EXPECT_EQ((int)line["start"], expectedStarts[i]);
        EXPECT_EQ((int)line["n"], expectedSizes[i]);
        // The block's start alone decides, and the end of the range is excluded: the block at 64
        // contains sample 100 yet is not bypassed, the empty one at 164 is, and the one at 165
        // (0.0165 s) is not.
        const bool inRange = expectedStarts[i] >= 100 && expectedStarts[i] < 165;
        EXPECT_EQ((bool)line["bypassedByHost"], inRange);
        // A missing property would read as 0 or false without an error, so presence is checked by
        // itself.
        for (const char* key : {"inputPeak", "outputPeak", "gateAActive", "gateBActive", "gateCActive",
                                "learning", "learnProgress", "profileReady", "profileActive"})
            EXPECT_TRUE(line.hasProperty(key)) << key;
    }
}

TEST(HostEvents, ApplyAtTheFirstBlockThatStartsAtOrAfterTheirTimeInCommandLineOrder)
{
    // At 1000 Hz with 100-sample blocks the starts are 0, 100, 200, ...; 0.15 s is sample 150.
    const auto options = parseRenderArguments(
        {"--input", "x.wav", "--output", "y.wav", "--block", "100", "--set", "hiss=0.25", "--at",
         "0.15:hiss=0.5", "--at", "0.15:hiss=0.75", "--at", "0.3:tailLength=150.4", "--at", "0.3:hiss=2"});
    StillmoorAudioProcessor processor;
    // 500 samples make five blocks. render takes its audio from this buffer, so the test creates
    // no x.wav or y.wav.
    juce::AudioBuffer<float> signal(2, 500);
    signal.clear();

    std::vector<float> hissAtBlock, tailLengthAtBlock;
    render(processor, signal, 1000.0, options,
           [&](const BlockReport&)
           {
               hissAtBlock.push_back(parameterValue(processor, "hiss"));
               tailLengthAtBlock.push_back(parameterValue(processor, "tailLength"));
           });

    // Sample 150 falls inside block 1, so both 0.15 s events wait for block 2 at sample 200, where
    // the later one, 0.75, wins. The event at 0.3 s hits the start of block 3 exactly and applies
    // there, with 2 limited to the parameter's maximum of 1.
    EXPECT_THAT(hissAtBlock, ::testing::Pointwise(::testing::FloatEq(), {0.25f, 0.25f, 0.75f, 1.0f, 1.0f}));
    // Block 3 starts at sample 300, the time of the tailLength event; 150.4 becomes 150.
    EXPECT_EQ(tailLengthAtBlock[3], 150.0f) << "values snap to the parameter's interval";
}

TEST(HostEvents, LearnRequestsAndRepreparationsHappenBetweenBlocksAtTheirTime)
{
    // Bypassed blocks leave the stage state alone, so only the preparation can reset the tail gain.
    const auto options =
        parseRenderArguments({"--input", "x.wav", "--output", "y.wav", "--block", "100", "--set", "bypass=1",
                              "--learn", "0.1", "--prepare-at", "0.25"});
    StillmoorAudioProcessor processor;
    ProcessorProbe probe{processor};
    juce::AudioBuffer<float> signal(2, 400);
    signal.clear();

    std::vector<bool> requestPending;
    std::vector<float> tailGainAfterBlock;
    render(processor, signal, 1000.0, options,
           [&](const BlockReport&)
           {
               requestPending.push_back(processor.noiseSuppressor.profileExchange().isLearnToggleRequested());
               tailGainAfterBlock.push_back(probe.tailShaper().appliedGain());
               // Plants a value after reading the old one. The next callback finds 0.5 again
               // unless the processor was prepared in between, which puts the gain back to 1.
               stillmoor::StageProbe::tailGain(probe.tailShaper()) = 0.5f;
           });

    // The request at 0.1 s is sample 100, the start of block 1. It is still pending in block 3, so
    // the preparation before that block does not drop it either.
    EXPECT_EQ(requestPending, (std::vector<bool>{false, true, true, true}))
        << "bypassed blocks keep the request";
    // 0.25 s is sample 250, inside block 2, so the preparation waits for block 3 at sample 300:
    // blocks 1 and 2 still show the planted 0.5, block 3 the reset 1.
    EXPECT_EQ(tailGainAfterBlock, (std::vector<float>{1.0f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(processor.sampleRate.load(), 8000.0) << "prepared at the file's rate, raised to the minimum";
}

TEST_F(HostFiles, RefusesBadInvocationsWithOneLineAndExitTwoLeavingNoOutput)
{
    const auto good = wav("in.wav", whiteNoise(2, 100, 0.1f)).getFullPathName();
    // A well-formed WAV, so its channel count is what gets it refused, unlike the text file below.
    const auto threeChannels = wav("three.wav", whiteNoise(3, 100, 0.1f)).getFullPathName();
    const auto notAudio = dir.getChildFile("text.wav");
    notAudio.replaceWithText("this is not a wave file");
    const auto out = dir.getChildFile("out.wav");
    const auto outPath = out.getFullPathName();
    const auto missingState = dir.getChildFile("missing.state").getFullPathName();

    // Each case breaks one thing in an otherwise usable command. A block list of nothing but 0 is
    // refused since it would never advance, while a 0 among other sizes is accepted. A number
    // outside a parameter's range is no error, but text that is not a number is.
    const std::vector<juce::StringArray> cases = {
        {"render", "--input", dir.getChildFile("missing.wav").getFullPathName(), "--output", outPath},
        {"render", "--input", notAudio.getFullPathName(), "--output", outPath},
        {"render", "--input", threeChannels, "--output", outPath},
        {"render", "--input", good, "--output", outPath, "--set", "loudness=1"},
        {"render", "--input", good, "--output", outPath, "--set", "hiss=lots"},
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
        // 2 means the host itself refused the arguments; a process that never started would give
        // -1.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.output.isNotEmpty());
        // All cases name the same output path, so a file left by one would also fail the ones
        // after it.
        EXPECT_FALSE(out.exists());
    }

    // One search after the loop is enough, because a stray file from any case stays in the folder
    // until TearDown.
    for (const auto& leftover : dir.findChildFiles(juce::File::findFiles, false, "*.part-*"))
        ADD_FAILURE() << "temporary file left behind: " << leftover.getFileName();
}

TEST_F(HostFiles, StateSavedByOneRunRestoresTheNextRunWhichSavesTheSameBlockAndRendersTheSameAudio)
{
    std::vector<float> profile(513);
    // Multiples of 0.5 up to 256 are exact in a float, so the restored profile can be compared for
    // equality at the end.
    for (size_t k = 0; k < profile.size(); ++k)
        profile[k] = 0.5f * (float)k;
    const auto seed = dir.getChildFile("seed.state");
    const auto seedBlock = stateBlock(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS noiseProfileReady=\"1\" noiseProfileB64=\"" +
        profileText(profile) + "\" hissLearnQ1=\"3.5\" hissLearnCount=\"2\"/>");
    ASSERT_TRUE(seed.replaceWithData(seedBlock.getData(), seedBlock.getSize()));

    const auto input = wav("in.wav", whiteNoise(2, 4800, 0.2f));
    const auto first = dir.getChildFile("first.state"), second = dir.getChildFile("second.state");
    const auto firstWav = dir.getChildFile("first.wav"), secondWav = dir.getChildFile("second.wav");

    // The first run mixes both sources: profile and learned values come from the seed, the four
    // settings from the command line.
    auto run =
        runHost({"render", "--input", input.getFullPathName(), "--output", firstWav.getFullPathName(),
                 "--state-in", seed.getFullPathName(), "--set", "gate=0.62", "--set", "tail=1", "--set",
                 "tailLength=300", "--set", "tight=0.4", "--state-out", first.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // No --set here: whatever this run uses has to come from the first run's state file, or the
    // comparisons below fail.
    run = runHost({"render", "--input", input.getFullPathName(), "--output", secondWav.getFullPathName(),
                   "--state-in", first.getFullPathName(), "--state-out", second.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    juce::MemoryBlock firstBlock, secondBlock;
    ASSERT_TRUE(first.loadFileAsData(firstBlock));
    ASSERT_TRUE(second.loadFileAsData(secondBlock));
    EXPECT_EQ(firstBlock, secondBlock);
    EXPECT_TRUE(bitIdentical(readWav(firstWav), readWav(secondWav)));

    // Two equal blocks could both lack the same value, so the second one is also opened in a new
    // processor and checked against the seed and the settings of the first run.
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
        double rate;
        // The power expected at a bin equals its bin number in the file, so a value read between
        // two bins shows where it was read: 512 * 44100 / 48000 = 470.4.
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

        // Only the first line matters, since the profile must be in use before any audio is
        // processed. at() throws on an empty report, which fails the test instead of reading past
        // the end.
        const auto first = readReport(report).at(0);
        EXPECT_TRUE((bool)first["profileReady"]);
        EXPECT_TRUE((bool)first["profileActive"]);
        EXPECT_EQ((float)first["learnProgress"], 1.0f);

        const auto written = juce::JSON::parse(profileOut);
        EXPECT_EQ((double)written["sampleRate"], c.rate);
        // Checked before bin 512 is read below, the last one of the array.
        ASSERT_EQ(written["power"].size(), stillmoor::numBins);
        EXPECT_EQ((float)written["power"][0], 0.0f);
        EXPECT_NEAR((float)written["power"][512], c.topBin, 1e-3f);

        // Read back at its own rate, the written file comes out again byte for byte.
        const auto again = dir.getChildFile("again.json");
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

    // Writes a text file into the test's folder and returns its path, ready to be used as an
    // argument.
    const auto file = [&](const char* name, const juce::String& text)
    {
        const auto f = dir.getChildFile(name);
        EXPECT_TRUE(f.replaceWithText(text));
        return f.getFullPathName();
    };
    auto members = validProfileMembers(binNumbers());
    // The file remains valid JSON with one changed value, so it gets past the parser and is
    // refused for its content, with another message than the broken file.
    members[1].json = "2";
    const auto version2 = file("version2.json", jsonObject(members));
    const auto broken = file("broken.json", "{oops");

    // The extra arguments of each case and the exact line expected for them. The fourth case has
    // good input but no source for a profile, so there is nothing to write and the whole run is
    // refused.
    const struct
    {
        juce::StringArray args;
        juce::String line;
    } cases[] = {
        {{"--profile-in", broken},
         "stillmoor-host: Invalid JSON: 1:2: error: Expected a property name in double-quotes"},
        {{"--profile-in", version2}, "stillmoor-host: This is not a supported Stillmoor Noise Profile."},
        {{"--profile-in", dir.getChildFile("missing.json").getFullPathName()},
         "stillmoor-host: This is not a supported Stillmoor Noise Profile."},
        {{"--profile-out", profileOut.getFullPathName()},
         "stillmoor-host: Could not save the noise profile."},
        {{"--profile-in"}, "stillmoor-host: --profile-in needs a value"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        juce::StringArray args{"render",
                               "--input",
                               good,
                               "--output",
                               out.getFullPathName(),
                               "--report",
                               report.getFullPathName()};
        // Appended last, so that the bare --profile-in of the final case really has no value after
        // it.
        args.addArray(c.args);

        const auto run = runHost(args);
        EXPECT_EQ(run.exitCode, 2);
        // Comparing the whole trimmed output, with both streams in it, also proves that the host
        // prints nothing besides this one line.
        EXPECT_EQ(run.output.trim(), c.line);
        EXPECT_FALSE(out.exists());
        // The report is requested in every case, to show that a refused run leaves none behind.
        EXPECT_FALSE(report.exists());
        EXPECT_FALSE(profileOut.exists());
    }
}

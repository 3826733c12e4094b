/*
 * Exercises the offline render host at three depths. One test passes a full command line to
 * runHost and reads back the report it writes, three parse arguments and call render directly on a
 * processor, and one calls reportLine alone. In the render tests the per-block callback samples
 * the processor's state, so each recorded vector has one entry per block and its index is the
 * block number. Times given in seconds become sample positions at the file's rate and act only at
 * block starts, which is why the expected values hinge on block boundaries.
 */
#include "host/HostRender.h"
#include "ProfileTestHelpers.h"
#include "TestHelpers.h"
#include "host/HostRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testing_support;
using namespace stillmoor::host;
using namespace host_testing;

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
    // The four sizes repeat until the 400 samples run out: 64 + 100 + 0 + 1 = 165 per cycle, so
    // the third cycle begins at 330 and its 100-sample block is cut to the 6 samples left after
    // 394. The zero-size block still gets its own line and shares its start with the block after
    // it.
    const int expectedStarts[] = {0, 64, 164, 164, 165, 229, 329, 329, 330, 394};
    const int expectedSizes[] = {64, 100, 0, 1, 64, 100, 0, 1, 64, 6};
    // Fatal on mismatch, because the loop below uses the line index to read both expected arrays.
    ASSERT_EQ(lines.size(), std::size(expectedStarts));

    for (size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& line = lines[i];
        EXPECT_EQ((int)line["block"], (int)i);
        EXPECT_EQ((int)line["start"], expectedStarts[i]);
        EXPECT_EQ((int)line["n"], expectedSizes[i]);
        // The range is half open and judged by the block's start alone. 0.01 s to 0.0165 s is
        // samples 100 to 165, so the block at 64 is not bypassed although it runs through sample
        // 100, both blocks at 164 are, and the one at 165 is not.
        const bool inRange = expectedStarts[i] >= 100 && expectedStarts[i] < 165;
        EXPECT_EQ((bool)line["bypassedByHost"], inRange);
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
    juce::AudioBuffer<float> signal(2, 500);
    // A juce::AudioBuffer built with a size has undefined contents, so silence has to be written
    // explicitly.
    signal.clear();

    std::vector<float> hissAtBlock, tailLengthAtBlock;
    render(processor, signal, 1000.0, options,
           [&](const BlockReport&)
           {
               hissAtBlock.push_back(parameterValue(processor, "hiss"));
               tailLengthAtBlock.push_back(parameterValue(processor, "tailLength"));
           });

    // Sample 150 falls inside the block at 100, so the change waits for the block at 200, where
    // 0.5 and then 0.75 are applied and the later one wins. At 300 the requested 2 is limited to
    // 1.
    EXPECT_THAT(hissAtBlock, ::testing::Pointwise(::testing::FloatEq(), {0.25f, 0.25f, 0.75f, 1.0f, 1.0f}));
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
               // Plants a value after the reading is taken, so the next block's reading shows
               // whether anything reset it: 0.5 means untouched, 1 means prepared again. The
               // preparation at sample 250 takes effect at the block starting at 300, hence the 1
               // in the last entry.
               stillmoor::StageProbe::tailGain(probe.tailShaper()) = 0.5f;
           });

    EXPECT_EQ(requestPending, (std::vector<bool>{false, true, true, true}))
        << "bypassed blocks keep the request";
    EXPECT_EQ(tailGainAfterBlock, (std::vector<float>{1.0f, 0.5f, 0.5f, 1.0f}));
    // The file's rate here is 1000 Hz, below the 8000 Hz floor.
    EXPECT_EQ(processor.sampleRate.load(), 8000.0) << "prepared at the file's rate, raised to the minimum";
}

TEST(HostEvents, TimesBeyondTheFileNeverFireAndRangesRunningPastItCoverToTheEnd)
{
    // 500 samples at 1000 Hz in 100-sample blocks.
    const struct
    {
        const char* what;
        juce::StringArray options;
        std::vector<bool> bypassedByHost;
        // The plugin's own bypass parameter, recorded apart from the host's bypass: the host
        // ranges must leave it at 0.
        std::vector<float> bypassParameter;
        bool learnRequested;
    } cases[] = {
        {"a parameter change at 1e15 s", {"--at", "1e15:bypass=1"}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, false},
        {"a parameter change at 1e300 s",
         {"--at", "1e300:bypass=1"},
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0},
         false},
        {"a parameter change just past the end",
         {"--at", "0.5:bypass=1"},
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0},
         false},
        {"a learn request at 1e300 s", {"--learn", "1e300"}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, false},
        {"a preparation at 1e300 s", {"--prepare-at", "1e300"}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, false},
        {"host bypass from 0 to 1e15 s",
         {"--host-bypass", "0:1e15"},
         {1, 1, 1, 1, 1},
         {0, 0, 0, 0, 0},
         false},
        {"host bypass from 0.25 s to 1e300 s",
         {"--host-bypass", "0.25:1e300"},
         {0, 0, 0, 1, 1},
         {0, 0, 0, 0, 0},
         false},
        {"host bypass from 1e15 s on",
         {"--host-bypass", "1e15:1e300"},
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0},
         false},
        {"a change inside the file still fires",
         {"--at", "0.2:bypass=1", "--learn", "0.3"},
         {0, 0, 0, 0, 0},
         {0, 0, 1, 1, 1},
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::StringArray args{"--input", "x.wav", "--output", "y.wav", "--block", "100"};
        args.addArray(c.options);
        const auto options = parseRenderArguments(args);

        // A new processor per case keeps a bypass setting or a pending learn request from leaking
        // into the next one.
        StillmoorAudioProcessor processor;
        juce::AudioBuffer<float> signal(2, 500);
        signal.clear();
        std::vector<bool> bypassedByHost;
        std::vector<float> bypassParameter;
        bool learnRequested = false;
        render(processor, signal, 1000.0, options,
               [&](const BlockReport& block)
               {
                   bypassedByHost.push_back(block.bypassedByHost);
                   bypassParameter.push_back(parameterValue(processor, "bypass"));
                   // Latches over the blocks and accepts either state, since a request may be
                   // still pending or already taken up as running learning when the callback
                   // looks.
                   learnRequested = learnRequested ||
                                    processor.noiseSuppressor.profileExchange().isLearnToggleRequested() ||
                                    processor.noiseSuppressor.profileExchange().isLearning();
               });

        EXPECT_EQ(bypassedByHost, c.bypassedByHost);
        EXPECT_EQ(bypassParameter, c.bypassParameter);
        EXPECT_EQ(learnRequested, c.learnRequested);
    }
}

TEST(HostReport, ValuesThatAreNotFiniteAreWrittenAsNullAndTheLineStaysJson)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        // Between them the cases put infinity, negative infinity and NaN in the fields, next to
        // finite values such as 1e30 that must survive the trip through text.
        float inputPeak, outputPeak, learnProgress;
    } cases[] = {{inf, -inf, nan}, {nan, 0.25f, inf}, {0.5f, 1e30f, 0.0f}};

    StillmoorAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.inputPeak);
        // All three values are overwritten in each case, so sharing one processor carries nothing
        // over.
        processor.inputPeak.store(c.inputPeak);
        processor.outputPeak.store(c.outputPeak);
        processor.noiseSuppressor.profileExchange().showLearnProgress(c.learnProgress);

        const auto line = reportLine(BlockReport{3, 1536, 512, false}, processor);
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(line, parsed).wasOk()) << line;
        ASSERT_TRUE(parsed.isObject()) << line;

        const std::pair<const char*, float> values[] = {
            {"inputPeak", c.inputPeak}, {"outputPeak", c.outputPeak}, {"learnProgress", c.learnProgress}};
        for (const auto& [key, value] : values)
        {
            SCOPED_TRACE(key);
            // Checked separately because a missing property also reads back as a void var, which
            // would otherwise pass for a written null.
            ASSERT_TRUE(parsed.hasProperty(key)) << line;
            if (std::isfinite(value))
                EXPECT_EQ((float)(double)parsed[key], value);
            else
                EXPECT_TRUE(parsed[key].isVoid()) << line;
        }
        EXPECT_EQ((int)parsed["start"], 1536);
    }
}

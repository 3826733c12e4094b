#include "TestHelpers.h"

#include "dsp/GateCTables.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
struct GateC : ::testing::Test, ProbedProcessor
{
};
} // namespace

TEST(GateCThresholds, CloseAndOpenThresholdsFollowTight)
{
    struct Case
    {
        float tight;
        float closeDb, openDb;
    };
    for (const auto& c :
         {Case{0.001f, -85.0865f, -70.903f}, Case{0.25f, -76.0069f, -56.3409f},
          Case{0.5f, -60.1437f, -41.8908f}, Case{0.75f, -42.57f, -26.219f}, Case{1.0f, -18.9769f, -4.6659f}})
    {
        const auto k = ProcessorProbe::gateCBlock(48000.0, c.tight);
        EXPECT_NEAR(k.closeThreshold, c.closeDb, 1e-4) << c.tight;
        EXPECT_NEAR(k.openThreshold, c.openDb, 1e-4) << c.tight;
    }
}

TEST(GateCCurve, OpenAndClosedCurvesAtTightOneHalf)
{
    struct Case
    {
        float levelDb;
        float openDb, closedDb;
    };
    for (const auto& c : {Case{-50.0f, -8.3439f, -9.6892f}, Case{-100.0f, -84.5701f, -86.4557f},
                          Case{-40.0f, 0.0f, -0.0558f}, Case{-60.1437f, -20.0f, -21.9642f}})
    {
        EXPECT_NEAR(ProcessorProbe::gateCCurveDb(c.levelDb, 0.5f, true), c.openDb, 2e-4) << c.levelDb;
        EXPECT_NEAR(ProcessorProbe::gateCCurveDb(c.levelDb, 0.5f, false), c.closedDb, 2e-4) << c.levelDb;
    }

    // Far below, the curve bottoms out at -120 dB.
    EXPECT_EQ(ProcessorProbe::gateCCurveDb(-200.0f, 0.5f, true), -120.0f);
}

TEST(GateCCurve, ARunOfLevelsGetsExactlyTheCurveOfEachLevel)
{
    constexpr int n = 400;
    float level[n], curve[n];
    bool open[n];
    for (int i = 0; i < n; ++i)
    {
        level[i] = -140.0f + 0.37f * (float)i;
        open[i] = (i / 7) % 2 == 0;
    }

    for (float tight : {0.001f, 0.3f, 0.5f, 0.93f, 1.0f})
    {
        ProcessorProbe::gateCCurveRun(level, open, n, tight, curve);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(curve[i], ProcessorProbe::gateCCurveDb(level[i], tight, open[i]))
                << tight << " " << level[i];
    }
}

TEST(GateCHysteresis, ALevelExactlyAtAThresholdSwitchesTheGate)
{
    for (float tight : {0.001f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(tight);
        const auto k = ProcessorProbe::gateCBlock(48000.0, tight);
        bool closing = false;

        EXPECT_FALSE(ProcessorProbe::nextGateCOpen(true, k.closeThreshold, tight, closing));
        EXPECT_TRUE(closing);
        EXPECT_TRUE(
            ProcessorProbe::nextGateCOpen(true, std::nextafter(k.closeThreshold, 0.0f), tight, closing));
        EXPECT_FALSE(closing);

        EXPECT_TRUE(ProcessorProbe::nextGateCOpen(false, k.openThreshold, tight, closing));
        EXPECT_FALSE(closing) << "opening starts no bridge";
        EXPECT_FALSE(
            ProcessorProbe::nextGateCOpen(false, std::nextafter(k.openThreshold, -200.0f), tight, closing));
    }
}

TEST_F(GateC, OnClosingTheGainContinuesFromTheOpenCurveAndBridgesToTheClosedOneAtPoint4Ms)
{
    // An open gate at a level well above the close threshold of "tight" 0.5, then silence: the detector's
    // release carries the level down through the threshold.
    probe.gateCOpen() = true;
    probe.gateCPower() = std::pow(10.0f, (-50.0f - 3.3068f) / 10.0f);
    const float closeThreshold = ProcessorProbe::gateCBlock(48000.0, 0.5f).closeThreshold;

    const float silence[1] = {0.0f};
    int closedAt = -1;
    std::vector<float> bridge;
    for (int i = 0; i < 2000 && (closedAt < 0 || probe.gateCBridge()[0] != 0.0f); ++i)
    {
        const bool wasOpen = probe.gateCOpen();
        const auto out = probe.runGateC(silence, silence, 1, 0.5f);
        const float levelDb = 10.0f * std::log10(probe.gateCPower()) + 3.3068f;

        if (wasOpen && !probe.gateCOpen())
        {
            closedAt = i;
            EXPECT_LE(levelDb, closeThreshold + 1e-4f);
            // The closing sample's gain is still the open curve's.
            EXPECT_NEAR(out.curveDb[0], ProcessorProbe::gateCCurveDb(levelDb, 0.5f, true), 1e-3);
            EXPECT_NEAR(out.curveDb[0], -20.0f, 0.05f) << "the open curve at its lowest knee";
        }
        if (closedAt >= 0)
            bridge.push_back(probe.gateCBridge()[0]);
    }

    ASSERT_GE(closedAt, 0);
    ASSERT_GT(bridge.size(), 10u);
    EXPECT_GT(bridge[0], 1.5f) << "about the 1.96 dB between the two curves at the knee";
    for (size_t i = 1; i < bridge.size() && bridge[i] != 0.0f; ++i)
        EXPECT_NEAR(bridge[i] / bridge[i - 1], 0.94925, 1e-5) << i;
    EXPECT_EQ(bridge.back(), 0.0f) << "snapped to 0 once below 0.00001 dB";
}

TEST_F(GateC, DigitalSilenceAtTheLowestTightGivesTheClosedCurveAndTheShallowFloor)
{
    const std::vector<float> silence(256, 0.0f);
    const auto out = probe.runGateC(silence.data(), silence.data(), 256, 0.001f);

    for (int i = 0; i < 256; ++i)
    {
        ASSERT_NEAR(out.curveDb[(size_t)i], -78.5811f, 1e-3) << i;
        ASSERT_NEAR(out.blendDb[(size_t)i], -34.6145f, 1e-3) << i;
    }
    // Gate C's share of the output is then the floor: the ratio lifts the curve back up to it.
    const float share = out.curveGain.back() * out.blendRatio.back();
    EXPECT_GT(out.blendRatio.back(), 1.0f);
    EXPECT_NEAR(20.0f * std::log10(share), -34.6145f, 1e-3);
}

TEST_F(GateC, OffItPassesUnityAndItsStateFollowsTheBaseLevelOfTightZero)
{
    struct Case
    {
        float amplitude;
        bool open;
    };
    // A DC level reads 20 log10 (x) + 3.3068 dB once the detector has settled; -77.63 dB is the bound.
    for (auto [amplitude, open] : {Case{0.0001f, true}, Case{0.00008f, false}})
    {
        SCOPED_TRACE(amplitude);
        prepare(processor);
        const std::vector<float> dc(4800, amplitude);
        const auto out = probe.runGateC(dc.data(), nullptr, 4800, 0.0f);
        EXPECT_EQ(probe.gateCOpen(), open);
        for (size_t i = 0; i < dc.size(); ++i)
        {
            ASSERT_EQ(out.curveDb[i], 0.0f);
            ASSERT_EQ(out.blendDb[i], 0.0f);
            ASSERT_EQ(out.curveGain[i], 1.0f);
            ASSERT_EQ(out.blendRatio[i], 1.0f);
        }
    }
}

TEST_F(GateC, TheDetectorHearsTheLouderChannelAndLeavesAMonoBufferToItsOnlyOne)
{
    const std::vector<float> quiet(48000, 0.001f), loud(48000, -0.01f);
    probe.runGateC(quiet.data(), loud.data(), 48000, 0.5f);
    EXPECT_NEAR(probe.gateCPower(), 0.0001f, 1e-8f);

    prepare(processor);
    probe.runGateC(quiet.data(), nullptr, 48000, 0.5f);
    EXPECT_NEAR(probe.gateCPower(), 1e-6f, 1e-10f);
}

TEST(GateCTables, BaseLevelIsReadAcrossItsWholeGridAndTheKneesHoldTheirEnds)
{
    using stillmoor::lookupTightTable;
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightBaseTable, 0.0f), -77.63f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightBaseTable, 0.975f), (-14.33f + -9.68f) / 2.0f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightBaseTable, 1.5f), -9.68f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightOpenKneeTables.a, 0.05f), -7.5225f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightOpenKneeTables.a, 0.95f), -9.2969f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightFloorTable, 0.875f), -120.0f);
}

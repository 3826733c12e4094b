/*
 * Checks the GateC stage in layers: the thresholds and curves that its static functions give for
 * "tight", the open and close decision, then the running gate with its detector, and last the
 * tables behind the curves. The running tests feed plain arrays through runGateC, which returns
 * the curve, blend and ratio per sample, and read or preset the detector power, open flag and
 * bridge in the gate's state. That state carries over between runs, so tests with several cases
 * reset the gate in between.
 */
#include "TestHelpers.h"

#include "dsp/GateCTables.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Gate C on its own, prepared at 48 kHz.
struct GateC : ::testing::Test
{
    stillmoor::GateC gate;

    GateC() { gate.prepare(48000.0, 512); }
};
} // namespace

TEST(GateCThresholds, CloseAndOpenThresholdsFollowTight)
{
    struct Case
    {
        float tight;
        float closeDb, openDb;
    };
    // The close threshold lies below the open one in each row, and the gate keeps its state in
    // between. At 0.5 that span is 60.1437 - 41.8908 = 18.2529 dB.
    for (const auto& c :
         {Case{0.001f, -85.0865f, -70.903f}, Case{0.25f, -76.0069f, -56.3409f},
          Case{0.5f, -60.1437f, -41.8908f}, Case{0.75f, -42.57f, -26.219f}, Case{1.0f, -18.9769f, -4.6659f}})
    {
        const auto k = stillmoor::GateC::coefficients(48000.0, c.tight);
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
    // The last level is the close threshold of "tight" 0.5, where the curves lie 21.9642 - 20 =
    // 1.9642 dB apart. This is the step that the bridge has to cover when the gate closes.
    for (const auto& c : {Case{-50.0f, -8.3439f, -9.6892f}, Case{-100.0f, -84.5701f, -86.4557f},
                          Case{-40.0f, 0.0f, -0.0558f}, Case{-60.1437f, -20.0f, -21.9642f}})
    {
        EXPECT_NEAR(stillmoor::GateC::curveDb(c.levelDb, 0.5f, true), c.openDb, 2e-4) << c.levelDb;
        EXPECT_NEAR(stillmoor::GateC::curveDb(c.levelDb, 0.5f, false), c.closedDb, 2e-4) << c.levelDb;
    }

    // Far below, the curve bottoms out at -120 dB.
    EXPECT_EQ(stillmoor::GateC::curveDb(-200.0f, 0.5f, true), -120.0f);
}

TEST(GateCCurve, ARunOfLevelsGetsExactlyTheCurveOfEachLevel)
{
    constexpr int n = 400;
    float level[n], curve[n];
    bool open[n];
    for (int i = 0; i < n; ++i)
    {
        // The levels run from -140 dB to about 7.6 dB, so they take in both the bottom of the
        // curves and the range above the thresholds.
        level[i] = -140.0f + 0.37f * (float)i;
        // The flag flips after seven levels, so the change between curves falls at shifting places
        // within any group of four or eight.
        open[i] = (i / 7) % 2 == 0;
    }

    for (float tight : {0.001f, 0.3f, 0.5f, 0.93f, 1.0f})
    {
        stillmoor::GateC::curveRun(level, open, n, tight, curve);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(curve[i], stillmoor::GateC::curveDb(level[i], tight, open[i]))
                << tight << " " << level[i];
    }
}

TEST(GateCHysteresis, ALevelExactlyAtAThresholdSwitchesTheGate)
{
    for (float tight : {0.001f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(tight);
        const auto k = stillmoor::GateC::coefficients(48000.0, tight);
        bool closing = false;

        EXPECT_FALSE(stillmoor::GateC::nextOpen(true, k.closeThreshold, k, closing));
        EXPECT_TRUE(closing);
        // The thresholds are negative, so the next float towards 0 is the smallest step louder.
        // Closing therefore includes the threshold itself and nothing above it.
        EXPECT_TRUE(stillmoor::GateC::nextOpen(true, std::nextafter(k.closeThreshold, 0.0f), k, closing));
        // The flag still held true from the call before, so this also shows that a gate staying
        // open clears it.
        EXPECT_FALSE(closing);

        EXPECT_TRUE(stillmoor::GateC::nextOpen(false, k.openThreshold, k, closing));
        EXPECT_FALSE(closing) << "opening starts no bridge";
        EXPECT_FALSE(stillmoor::GateC::nextOpen(false, std::nextafter(k.openThreshold, -200.0f), k, closing));
    }
}

TEST_F(GateC, OnClosingTheGainContinuesFromTheOpenCurveAndBridgesToTheClosedOneAtPoint4Ms)
{
    // An open gate at a level well above the close threshold of "tight" 0.5, then silence: the detector's
    // release carries the level down through the threshold.
    stillmoor::StageProbe::state(gate).gateCOpen = true;
    // Inverts the level formula used in the loop: -50 dB needs a power of 10^(-5.33068), about
    // 4.67e-6. The level lies below the open threshold of -41.8908 dB, so the gate has to be
    // preset open, as it would not open by itself here.
    stillmoor::StageProbe::state(gate).gateCPower = std::pow(10.0f, (-50.0f - 3.3068f) / 10.0f);
    const float closeThreshold = stillmoor::GateC::coefficients(48000.0, 0.5f).closeThreshold;

    // One sample per run lets the state be read after each of them.
    const float silence[1] = {0.0f};
    int closedAt = -1;
    std::vector<float> bridge;
    // The bridge is also 0 before the gate closes, so its return to 0 ends the loop only once
    // closedAt is set. The limit of 2000 stops a gate that never closes, and the assertion after
    // the loop then reports it.
    for (int i = 0; i < 2000 && (closedAt < 0 || gate.currentState().gateCBridge[0] != 0.0f); ++i)
    {
        // Read before the run, which may change it.
        const bool wasOpen = gate.currentState().gateCOpen;
        const auto out = runGateC(gate, silence, silence, 1, 0.5f);
        const float levelDb = 10.0f * std::log10(gate.currentState().gateCPower) + 3.3068f;

        if (wasOpen && !gate.currentState().gateCOpen)
        {
            closedAt = i;
            EXPECT_LE(levelDb, closeThreshold + 1e-4f);
            // The closing sample's gain is still the open curve's.
            EXPECT_NEAR(out.curveDb[0], stillmoor::GateC::curveDb(levelDb, 0.5f, true), 1e-3);
            EXPECT_NEAR(out.curveDb[0], -20.0f, 0.05f) << "the open curve at its lowest knee";
        }
        if (closedAt >= 0)
            bridge.push_back(gate.currentState().gateCBridge[0]);
    }

    ASSERT_GE(closedAt, 0);
    ASSERT_GT(bridge.size(), 10u);
    EXPECT_GT(bridge[0], 1.5f) << "about the 1.96 dB between the two curves at the knee";
    // The factor is e^(-1/19.2), and 19.2 samples at 48 kHz are 0.4 ms. The loop stops at the
    // first 0, since the snap does not follow the ratio.
    for (size_t i = 1; i < bridge.size() && bridge[i] != 0.0f; ++i)
        EXPECT_NEAR(bridge[i] / bridge[i - 1], 0.94925, 1e-5) << i;
    EXPECT_EQ(bridge.back(), 0.0f) << "snapped to 0 once below 0.00001 dB";
}

TEST_F(GateC, DigitalSilenceAtTheLowestTightGivesTheClosedCurveAndTheShallowFloor)
{
    const std::vector<float> silence(256, 0.0f);
    const auto out = runGateC(gate, silence.data(), silence.data(), 256, 0.001f);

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
    // The amplitudes lie close on either side of the bound: 0.0001 reads -76.69 dB and opens the
    // gate, 0.00008 reads -78.63 dB and leaves it closed.
    struct Case
    {
        float amplitude;
        bool open;
    };
    // A DC level reads 20 log10 (x) + 3.3068 dB once the detector has settled; -77.63 dB is the bound.
    for (auto [amplitude, open] : {Case{0.0001f, true}, Case{0.00008f, false}})
    {
        SCOPED_TRACE(amplitude);
        // Without the reset the second case would start with the gate left open by the first.
        gate.reset();
        const std::vector<float> dc(4800, amplitude);
        const auto out = runGateC(gate, dc.data(), nullptr, 4800, 0.0f);
        EXPECT_EQ(gate.currentState().gateCOpen, open);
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
    // The louder channel is negative, so its sign must not matter. Its power is 0.01 squared,
    // 0.0001, where a mean of both channels would give about 0.00005.
    runGateC(gate, quiet.data(), loud.data(), 48000, 0.5f);
    EXPECT_NEAR(gate.currentState().gateCPower, 0.0001f, 1e-8f);

    gate.reset();
    runGateC(gate, quiet.data(), nullptr, 48000, 0.5f);
    EXPECT_NEAR(gate.currentState().gateCPower, 1e-6f, 1e-10f);
}

TEST(GateCTables, BaseLevelIsReadAcrossItsWholeGridAndTheKneesHoldTheirEnds)
{
    using stillmoor::lookupTightTable;
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightBaseTable, 0.0f), -77.63f);
    // 0.975 falls halfway between the last two entries, which gives -12.005. Beyond 1 the last
    // entry holds.
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightBaseTable, 0.975f), (-14.33f + -9.68f) / 2.0f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightBaseTable, 1.5f), -9.68f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightOpenKneeTables.a, 0.05f), -7.5225f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightOpenKneeTables.a, 0.95f), -9.2969f);
    EXPECT_FLOAT_EQ(lookupTightTable(stillmoor::tightFloorTable, 0.875f), -120.0f);
}

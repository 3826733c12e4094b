/*
 * Checks the GateB stage from its coefficients up to its effect inside a whole processor. The
 * timing tests run a freshly prepared gate over a built signal through runGateB and search the
 * returned gain, one dB value per sample, for where it crosses a level or settles. The detector
 * and off tests run complete processors instead and read the gate's state afterwards through
 * ProcessorProbe, since the audio alone would not show it.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double fs = 48000.0;

double msAt(int sample)
{
    // Serves an index and a difference of two indices alike: 2400 samples at 48 kHz are 50 ms.
    return 1000.0 * sample / fs;
}

// The first sample at or after start whose gain passes below the level.
int firstBelow(const std::vector<float>& gainDb, int start, float levelDb)
{
    for (int i = start; i < (int)gainDb.size(); ++i)
        if (gainDb[(size_t)i] < levelDb)
            return i;
    // Callers must rule out -1 before they turn the result into a time.
    return -1;
}

// Gate B on its own, prepared at 48 kHz.
struct GateB : ::testing::Test
{
    stillmoor::GateB gate;

    GateB() { gate.prepare(fs, 512); }
};
} // namespace

TEST(GateBThreshold, ThresholdSlopeAndPresenceBaseFollowGate)
{
    struct Case
    {
        float gate, threshold, slope;
    };
    // The middle row lies on the straight line between the outer two: -61.59 + 0.35 * 36.07 =
    // -48.9655, and 0.9358 + 0.35 * 0.0395 = 0.949625.
    for (const auto& c :
         {Case{0.0f, -61.59f, 0.9358f}, Case{0.35f, -48.9655f, 0.949625f}, Case{1.0f, -25.52f, 0.9753f}})
    {
        const auto k = stillmoor::GateB::coefficients(fs, c.gate, 2);
        EXPECT_NEAR(k.threshold, c.threshold, 1e-4) << c.gate;
        EXPECT_NEAR(k.slope, c.slope, 1e-6) << c.gate;
        EXPECT_NEAR(k.presenceBase, c.threshold - 6.0f, 1e-4) << c.gate;
    }
}

TEST_F(GateB, ASineOpensItWithinAboutTwoAndAHalfMillisecondsAndItReleasesOverAboutTwoHundred)
{
    // 50 ms of silence from a reset, 300 ms of a 1 kHz sine at -20 dBFS on both channels, then silence.
    const int onset = 2400, stop = onset + 14400, length = stop + 14400;
    auto signal = sine(2, length, 1000.0, 0.1f);
    for (int ch = 0; ch < 2; ++ch)
    {
        signal.clear(ch, 0, onset);
        signal.clear(ch, stop, length - stop);
    }
    const auto gainDb = runGateB(gate, signal.getReadPointer(0), signal.getReadPointer(1), length, 0.35f);

    // Walking back from the stop finds the start of the last unbroken stretch at or above -0.01
    // dB. A dip later in the sine would move that start behind the dip and fail the check, which a
    // forward search for the first open sample would miss.
    int open = stop;
    while (open > onset && gainDb[(size_t)open - 1] >= -0.01f)
        --open;
    EXPECT_NEAR(msAt(open - onset), 2.5, 1.0) << "then it stays open while the sine lasts";

    // After the stop: about -1 dB at 70 ms, -60 dB at 120 ms and -119 dB at 190 ms, each a few ms early.
    struct Crossing
    {
        float levelDb;
        double aboutMs;
    };
    for (auto [levelDb, aboutMs] : {Crossing{-1.0f, 70.0}, Crossing{-60.0f, 120.0}, Crossing{-119.0f, 190.0}})
    {
        // The search starts at the stop because the gain is also low in the silence before the
        // onset. For -60 dB the crossing has to fall 114 to 121 ms after the stop.
        const int at = firstBelow(gainDb, stop, levelDb);
        ASSERT_GE(at, 0) << levelDb;
        EXPECT_GE(msAt(at - stop), aboutMs - 6.0) << levelDb;
        EXPECT_LE(msAt(at - stop), aboutMs + 1.0) << levelDb;
    }
}

TEST_F(GateB, SilenceAfterAResetLiftsTheGainBrieflyThenSettlesJustAboveMinus120)
{
    const int length = 24000;
    const std::vector<float> silence((size_t)length, 0.0f);
    const auto gainDb = runGateB(gate, silence.data(), silence.data(), length, 0.35f);

    const auto peak = std::max_element(gainDb.begin(), gainDb.begin() + 480);
    EXPECT_NEAR(*peak, -61.0f, 1.5f) << "the direct path sees -120 dB against the threshold";
    EXPECT_LT(*std::max_element(gainDb.begin() + 480, gainDb.end()), *peak);

    // Again walked from the end, so settled is the first sample from which the gain stays within
    // 0.01 dB of -120 dB.
    int settled = length;
    while (settled > 0 && std::abs(gainDb[(size_t)settled - 1] + 120.0f) <= 0.01f)
        --settled;
    EXPECT_NEAR(msAt(settled), 160.0, 10.0);
    EXPECT_GT(gainDb.back(), -120.0f) << "a few thousandths of a dB above, where the follower stalls";
}

TEST(GateBDetector, OneChannelOfAStereoBufferReadsThreeDecibelsBelowTheSameSignalInMono)
{
    const auto tone = sine(1, 9600, 500.0, 0.05f);

    StillmoorAudioProcessor mono;
    prepare(mono, fs, 1);
    auto monoBuffer = tone;
    processInBlocks(mono, monoBuffer, 512);

    StillmoorAudioProcessor stereo;
    prepare(stereo, fs, 2);
    juce::AudioBuffer<float> stereoBuffer(2, 9600);
    stereoBuffer.clear();
    stereoBuffer.copyFrom(0, 0, tone, 0, 0, 9600);
    processInBlocks(stereo, stereoBuffer, 512);

    ProcessorProbe m{mono}, s{stereo};
    // 10 log10(2) is 3.0103: the silent right channel halves the mean power.
    EXPECT_NEAR(
        10.0 * std::log10(m.gateB().currentState().gateBRmsPower / s.gateB().currentState().gateBRmsPower),
        3.0103, 0.001);
    EXPECT_FLOAT_EQ(m.gateB().currentState().gateBPeakPower, s.gateB().currentState().gateBPeakPower)
        << "the peak takes the louder channel";
}

TEST(GateBOff, AtZeroItPassesUnityWhileItsDetectorKeepsRunning)
{
    StillmoorAudioProcessor processor;
    setParameter(processor, "gate", 0.0f);
    prepare(processor);
    auto quiet = whiteNoise(2, 9600, 0.0003f);
    const auto original = quiet;
    processInBlocks(processor, quiet, 480);

    EXPECT_TRUE(bitIdentical(quiet, original));
    EXPECT_FALSE(processor.gateBActive.load());
    EXPECT_NE(ProcessorProbe{processor}.gateB().currentState().gateBRmsPower, 1e-12f);
    EXPECT_LT(ProcessorProbe{processor}.gateB().currentState().gateBModelDb, -0.25f)
        << "turning it up continues from here";
}

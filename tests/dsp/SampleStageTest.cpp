/*
 * Runs signals of known level through the gating stage and checks what a listener and the display
 * would notice: the attenuation, the samples left untouched and the activity flag of each gate.
 * Most tests set parameters, feed whole buffers in blocks, then compare levels or bits with a copy
 * of the input. The flags and the tail's gain carry over from one block to the next, so tests with
 * several cases prepare again or reset parameters where earlier cases would interfere. One test
 * calls Gate C's conversion to linear gains directly.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double fs = 48000.0;

struct Chain : ::testing::Test, ProbedProcessor
{
    bool anyFlag() const
    {
        return processor.gateAActive.load() || processor.gateBActive.load() || processor.gateCActive.load();
    }
};
} // namespace

TEST(SampleStage, GateCFactorsAreSilenceAtMinus120DbAndTenToTheMinusSixJustAbove)
{
    struct Case
    {
        float curveDb, blendDb;
        float product; // the two factors multiplied, as the combination does
    };
    // The first case has a ratio of -70 dB: 10^-3.5 * 10^-2.5 = 1e-6. In the second the curve is
    // at 0 dB, so the ratio itself is -120 dB and becomes exactly zero, although the blend is the
    // same.
    for (const auto& c :
         {Case{-50.0f, -120.0f, 1e-6f}, Case{0.0f, -120.0f, 0.0f}, Case{-120.0f, -10.0f, 0.0f},
          Case{-130.0f, 0.0f, 0.0f}, Case{0.0f, 0.0f, 1.0f}, Case{-6.0206f, -6.0206f, 0.5f}})
    {
        float curveGain = 0.0f, blendRatio = 0.0f;
        stillmoor::GateC::linearGains(&c.curveDb, &c.blendDb, 1, &curveGain, &blendRatio);
        const float product = blendRatio * curveGain;
        // Silence and unity must be exact: a trace of gain would leak into silence, and a unity
        // that is slightly off would alter untouched audio.
        if (c.product == 0.0f || c.product == 1.0f)
            EXPECT_EQ(product, c.product) << c.curveDb << " " << c.blendDb;
        else
            EXPECT_NEAR(product, c.product, c.product * 1e-4f) << c.curveDb << " " << c.blendDb;
    }
}

TEST_F(Chain, WithTheDefaultGateQuietNoiseIsSilencedAndALoudToneComesThroughUnchanged)
{
    // Below the threshold (-48.97 dB) Gate B expands about dB for dB: noise some 30 dB below it is pushed
    // down by well over 15 dB (its fast detector reads the noise's peaks, a little above its RMS).
    auto noise = whiteNoise(2, 48000, 0.0003f);
    // Measured over the second half only, once the detectors and the gain have settled.
    const double inputDb = rmsDb(noise, 0, 24000, 24000);
    processInBlocks(processor, noise, 512);
    EXPECT_LT(rmsDb(noise, 0, 24000, 24000), inputDb - 15.0);
    EXPECT_TRUE(processor.gateBActive.load());

    auto tone = sine(2, 48000, 1000.0, 0.1f);
    const auto original = tone;
    processInBlocks(processor, tone, 512);
    // The first 100 ms are skipped, since the gate is still closed from the noise and has to open.
    for (int i = 4800; i < 48000; ++i)
        ASSERT_NEAR(tone.getSample(0, i), original.getSample(0, i), 0.0012f * 0.1f) << i; // within 0.01 dB
    EXPECT_FALSE(processor.gateBActive.load());
}

TEST_F(Chain, WithBothGatesOffTheAudioIsUntouchedEvenWithTheTailOn)
{
    // Small enough to count as off, not as a gate with a very low threshold.
    setParameter(processor, "gate", 0.0001f);
    setParameter(processor, "tight", 0.0f);
    setParameter(processor, "tail", 1.0f);

    // Quiet noise, which the gates would reduce if they were on. With a steady gain of 1 the tail
    // has no fall to slow, so even the bits must match.
    auto buffer = whiteNoise(2, 9600, 0.001f);
    const auto original = buffer;
    processInBlocks(processor, buffer, 333);
    EXPECT_TRUE(bitIdentical(buffer, original));
    EXPECT_FALSE(anyFlag());
}

TEST_F(Chain, AThirdChannelIsNeverTouchedAndAMonoBufferIsGatedOnItsOnlyChannel)
{
    setParameter(processor, "decimator", 0.5f);
    setParameter(processor, "tight", 0.5f);
    auto buffer = whiteNoise(3, 9600, 0.0003f);
    const auto original = buffer;
    processInBlocks(processor, buffer, 512);
    EXPECT_LT(rmsDb(buffer, 0, 4800, 4800), rmsDb(original, 0, 4800, 4800) - 40.0);
    // Compared bit by bit, since even a multiplication by a gain near 1 would count as touching
    // the channel.
    EXPECT_EQ(std::memcmp(buffer.getReadPointer(2), original.getReadPointer(2), sizeof(float) * 9600), 0);

    // The processor was prepared for another layout, so it is prepared again for one channel
    // before the mono buffer.
    prepare(processor, fs, 1);
    auto mono = whiteNoise(1, 9600, 0.0003f);
    processInBlocks(processor, mono, 512);
    EXPECT_LT(rmsDb(mono, 0, 4800, 4800), -150.0);
}

TEST_F(Chain, AGateFlagRisesOnlyForAReductionDeeperThanAQuarterDecibel)
{
    // A steady DC reads 20 log10 (x) + 3.3068 dB in Gate C's detector. At "tight" 0.5 the open curve passes
    // -0.25 dB at about -41.38 dB; both test levels open the gate (at -41.89 dB).
    setParameter(processor, "gate", 0.0f);
    setParameter(processor, "tight", 0.5f);

    struct Case
    {
        float levelDb;
        bool active;
    };
    for (auto [levelDb, active] : {Case{-41.2f, false}, Case{-41.6f, true}})
    {
        SCOPED_TRACE(levelDb);
        prepare(processor);
        // Undoes the detector's reading: for -41.2 dB the sample value is 10^(-44.5068 / 20),
        // about 0.00595.
        const float x = std::pow(10.0f, (levelDb - 3.3068f) / 20.0f);
        // One second of constant signal, long enough for the detector and the gain to settle
        // before the last sample is read.
        juce::AudioBuffer<float> dc(2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(dc.getWritePointer(ch), x, 48000);
        processInBlocks(processor, dc, 512);

        EXPECT_EQ(processor.gateCActive.load(), active);
        // The tolerance keeps the two cases apart: -0.36 dB can reach -0.31 and -0.17 dB can reach
        // -0.22, on either side of the -0.25 dB limit.
        EXPECT_NEAR(gainDb(dc.getSample(0, 47999) / x), active ? -0.36f : -0.17f, 0.05f);
        EXPECT_FALSE(processor.gateBActive.load());
    }
}

TEST_F(Chain, EachGateFlagNeedsItsStageOnAndOneStepOfTheKnobTurnsItOn)
{
    struct Case
    {
        const char* id;
        float value;
        bool active;
    };
    for (auto [id, value, active] : {Case{"gate", 0.0f, false}, Case{"gate", 0.001f, true},
                                     Case{"tight", 0.0f, false}, Case{"tight", 0.001f, true}})
    {
        SCOPED_TRACE(juce::String(id) + " " + juce::String(value));
        // Both stages go off first because the processor is shared between cases; otherwise the
        // stage from the case before could still be on.
        setParameter(processor, "gate", 0.0f);
        setParameter(processor, "tight", 0.0f);
        setParameter(processor, id, value);
        prepare(processor);

        // Far below the thresholds, so a stage that is on is sure to reduce it.
        auto quiet = whiteNoise(2, 9600, 0.00003f);
        processInBlocks(processor, quiet, 512);
        const bool flag =
            juce::String(id) == "gate" ? processor.gateBActive.load() : processor.gateCActive.load();
        EXPECT_EQ(flag, active);
    }
}

TEST_F(Chain, FlagsRaisedByGatingClearOnAnEmptyBlockAndOnABypassedOne)
{
    setParameter(processor, "decimator", 0.5f);
    setParameter(processor, "tight", 0.5f);

    // Both rounds use the same processor, so the second also shows that the flags rise again after
    // the empty block cleared them.
    for (const bool bypassNext : {false, true})
    {
        SCOPED_TRACE(bypassNext);
        auto quiet = whiteNoise(2, 4800, 0.00003f);
        processInBlocks(processor, quiet, 480);
        ASSERT_TRUE(processor.gateAActive.load() && processor.gateBActive.load() &&
                    processor.gateCActive.load());

        // Noted to show that neither kind of block advances the tail: its gain is the same
        // afterwards, and the next processed block carries on from there.
        const float tail = probe.tailShaper().appliedGain();
        if (bypassNext)
        {
            setParameter(processor, "bypass", 1.0f);
            auto block = whiteNoise(2, 256, 0.00003f);
            processor.processBlock(block, midi);
            setParameter(processor, "bypass", 0.0f);
        }
        else
        {
            juce::AudioBuffer<float> empty(2, 0);
            processor.processBlock(empty, midi);
        }
        EXPECT_FALSE(anyFlag());
        EXPECT_EQ(probe.tailShaper().appliedGain(), tail);
    }
}

TEST_F(Chain, ABufferWithoutChannelsStillRunsTheGatesOnSilence)
{
    // No channels but 256 samples, unlike the empty block above: time passes, so the detectors
    // must move on.
    juce::AudioBuffer<float> none(0, 256);
    processor.processBlock(none, midi);
    // 1e-12 is -120 dB, the power at which the plain form of Gate B starts, so a smaller value
    // means that the detector has been running.
    EXPECT_LT(probe.gateB().currentState().gateBRmsPower, 1e-12f) << "the detector heard silence and decayed";
    EXPECT_LT(probe.tailShaper().appliedGain(), 0.01f) << "Gate B starts closed after a reset";
    EXPECT_TRUE(processor.gateBActive.load());
    EXPECT_FALSE(processor.gateCActive.load());
}

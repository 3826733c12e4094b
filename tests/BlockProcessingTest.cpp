/*
 * Pushes constant or hand-built buffers through the processor's processBlock and reads back its
 * meters, its gate flags and the audio itself. The fixture switches the gate off and prepares the
 * processor before each of its tests, and processConstant then supplies a block whose peak is
 * known in advance. Meters and flags live on the processor and carry over from block to block, so
 * the order of calls inside a test decides the expected numbers. The last two tests use no fixture
 * and check which sample rate and channel count a preparation settles on.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testing_support;

namespace
{
// Both gates off, so the block leaves the per-sample stage unchanged and the meters see plain levels.
struct QuietChain : ::testing::Test
{
    StillmoorAudioProcessor processor;
    juce::MidiBuffer midi;

    void SetUp() override
    {
        // Of the stage amounts this is the one that starts above zero, at 0.35, so it has to be
        // switched off by hand.
        setParameter(processor, "gate", 0.0f);
        prepare(processor);
    }

    // Every sample has the same value, so the block's peak is that value's magnitude whatever the
    // length. The processed audio goes away with the local buffer; what a test reads afterwards is
    // the state left on the processor.
    void processConstant(float value, int numChannels = 2, int numSamples = 256)
    {
        juce::AudioBuffer<float> buffer(numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, numSamples);
        processor.processBlock(buffer, midi);
    }
};
} // namespace

TEST_F(QuietChain, MetersFollowTheBlockPeakAndDecayByNinePercentPerBlock)
{
    // A negative level shows that the meters take the magnitude, not the largest signed value.
    processConstant(-0.5f);
    EXPECT_FLOAT_EQ(processor.inputPeak.load(), 0.5f);
    EXPECT_FLOAT_EQ(processor.outputPeak.load(), 0.5f);

    // Three silent blocks give 0.45, 0.405 and 0.3645.
    float expected = 0.5f;
    for (int block = 0; block < 3; ++block)
    {
        processConstant(0.0f);
        expected *= 0.9f;
        EXPECT_FLOAT_EQ(processor.inputPeak.load(), expected);
        EXPECT_FLOAT_EQ(processor.outputPeak.load(), expected);
    }

    processConstant(0.8f);
    EXPECT_FLOAT_EQ(processor.inputPeak.load(), 0.8f) << "a louder block replaces the decayed value";
}

TEST_F(QuietChain, MetersLookAtTheFirstTwoChannelsOnly)
{
    juce::AudioBuffer<float> buffer(3, 64);
    buffer.clear();
    buffer.setSample(1, 10, 0.25f);
    // Metering the third channel too would read 0.9 instead of 0.25.
    buffer.setSample(2, 10, 0.9f);
    processor.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(processor.inputPeak.load(), 0.25f);
}

TEST_F(QuietChain, MonoBufferIsMeteredFromItsOnlyChannel)
{
    prepare(processor, 48000.0, 1);
    processConstant(0.3f, 1);
    EXPECT_FLOAT_EQ(processor.inputPeak.load(), 0.3f);
    EXPECT_FLOAT_EQ(processor.outputPeak.load(), 0.3f);
}

TEST_F(QuietChain, EmptyBlockDecaysTheMetersAndClearsTheFlags)
{
    processConstant(0.5f);
    // Raised by hand, so the last check can pass only if the empty block clears them.
    processor.gateAActive = processor.gateBActive = processor.gateCActive = true;

    juce::AudioBuffer<float> empty(2, 0);
    processor.processBlock(empty, midi);
    EXPECT_FLOAT_EQ(processor.inputPeak.load(), 0.45f);
    EXPECT_FLOAT_EQ(processor.outputPeak.load(), 0.45f);
    EXPECT_FALSE(processor.gateAActive.load() || processor.gateBActive.load() ||
                 processor.gateCActive.load());
}

TEST_F(QuietChain, BypassParameterSwitchesAtHalfTravel)
{
    struct Case
    {
        float normalised;
        bool bypassed;
    };
    // Both cases run on one processor, so the second also shows that bypass can be left again.
    for (auto [normalised, bypassed] : {Case{0.5f, true}, Case{0.49f, false}})
    {
        SCOPED_TRACE(normalised);
        processor.parameters.getParameter("bypass")->setValueNotifyingHost(normalised);

        processConstant(1.0f); // meters at 1
        // Set between the two blocks, because the first one may change the flags itself.
        processor.gateAActive = processor.gateBActive = processor.gateCActive = true;
        processConstant(0.2f);

        // Bypassed: both meters show this block's input peak, no decay; processed: 0.9 of the last level.
        const float expected = bypassed ? 0.2f : 0.9f;
        EXPECT_FLOAT_EQ(processor.inputPeak.load(), expected);
        EXPECT_FLOAT_EQ(processor.outputPeak.load(), expected);
        if (bypassed)
            EXPECT_FALSE(processor.gateAActive.load() || processor.gateBActive.load() ||
                         processor.gateCActive.load());
    }
}

TEST_F(QuietChain, BypassLeavesTheAudioUntouched)
{
    setParameter(processor, "bypass", 1.0f);
    setParameter(processor, "gate", 1.0f); // would gate a quiet signal hard if it ran
    auto buffer = whiteNoise(2, 512, 0.001f);
    const auto original = buffer;
    processor.processBlock(buffer, midi);
    EXPECT_TRUE(bitIdentical(buffer, original));
}

TEST_F(QuietChain, HostBypassLeavesAudioMetersAndFlagsAsTheyWere)
{
    processConstant(0.5f);
    processor.gateBActive = true;

    // Decay alone would take the meters to 0.45, and metering this noise would move them too, so a
    // reading of 0.5 rules out both.
    auto buffer = whiteNoise(2, 256, 0.9f);
    const auto original = buffer;
    processor.processBlockBypassed(buffer, midi);

    EXPECT_TRUE(bitIdentical(buffer, original));
    EXPECT_FLOAT_EQ(processor.inputPeak.load(), 0.5f);
    EXPECT_FLOAT_EQ(processor.outputPeak.load(), 0.5f);
    EXPECT_TRUE(processor.gateBActive.load());
}

TEST_F(QuietChain, PreparationKeepsMetersAndFlags)
{
    processConstant(0.5f);
    processor.gateCActive = true;
    prepare(processor, 44100.0);
    EXPECT_FLOAT_EQ(processor.inputPeak.load(), 0.5f);
    EXPECT_FLOAT_EQ(processor.outputPeak.load(), 0.5f);
    EXPECT_TRUE(processor.gateCActive.load());
    EXPECT_EQ(processor.sampleRate.load(), 44100.0);
}

TEST(Preparation, RatesBelowEightKilohertzOrNotANumberRunAtEightKilohertz)
{
    // NaN compares false with everything, so a plain test for less than 8000 would let it through;
    // it needs its own case.
    for (double rate : {7999.0, 100.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()})
    {
        StillmoorAudioProcessor processor;
        processor.prepareToPlay(rate, 512);
        EXPECT_EQ(processor.sampleRate.load(), 8000.0) << rate;
        EXPECT_EQ(processor.noiseSuppressor.getSampleRate(), 8000.0) << rate;
    }

    StillmoorAudioProcessor processor;
    processor.prepareToPlay(96000.0, 512);
    EXPECT_EQ(processor.sampleRate.load(), 96000.0);
}

TEST(Preparation, SuppressorServesAsManyChannelsAsTheInputBusHas)
{
    StillmoorAudioProcessor processor;
    prepare(processor, 48000.0, 1);
    EXPECT_EQ(processor.noiseSuppressor.getNumChannels(), 1);
    prepare(processor, 48000.0, 2);
    EXPECT_EQ(processor.noiseSuppressor.getNumChannels(), 2);
}

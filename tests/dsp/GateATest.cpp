#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Gate A on its own: the other gates off, so the processor's output is Gate A's.
struct GateAOnly : ::testing::Test, ProbedProcessor
{
    void SetUp() override
    {
        setParameter(processor, "gate", 0.0f);
        setParameter(processor, "decimator", 0.5f);
        prepare(processor);
    }
};

double toDb(double x)
{
    return 20.0 * std::log10(x);
}
} // namespace

TEST(GateA, ThresholdRunsFromMinus85ToMinus5DbAndTheFiltersSitAtTheirCornersAt48kHz)
{
    struct Case
    {
        float decimator;
        double thresholdDb;
    };
    for (auto [decimator, thresholdDb] : {Case{0.0f, -85.0}, Case{0.5f, -45.0}, Case{1.0f, -5.0}})
        EXPECT_NEAR(toDb(stillmoor::GateA::coefficients(48000.0, decimator).threshold), thresholdDb, 1e-4)
            << decimator;
    EXPECT_NEAR(stillmoor::GateA::coefficients(48000.0, 0.5f).threshold, 0.0056234, 1e-7);

    const auto k = stillmoor::GateA::coefficients(48000.0, 0.5f);
    struct Coefficient
    {
        const char* name;
        float actual;
        double expected;
    };
    for (const auto& c :
         {Coefficient{"high-pass b", k.highPassB, 0.99349755},
          Coefficient{"high-pass a", k.highPassA, 0.98699516},
          Coefficient{"smoother b", k.smootherB, 0.010363449},
          Coefficient{"smoother a", k.smootherA, 0.97927308}, Coefficient{"split b", k.splitB, 0.0026111580},
          Coefficient{"split a", k.splitA, 0.99477768}, Coefficient{"attack", k.attack, 0.00095898},
          Coefficient{"release", k.release, 0.99952042}})
        EXPECT_NEAR(c.actual, c.expected, 1e-7) << c.name;
}

TEST_F(GateAOnly, OppositePolarityChannelsCancelInTheSideChainSoEvenALoudToneIsCutAboveTheSplit)
{
    auto buffer = sine(2, 48000, 1000.0, 0.5f);
    juce::FloatVectorOperations::negate(buffer.getWritePointer(1), buffer.getReadPointer(1), 48000);
    processInBlocks(processor, buffer, 512);

    EXPECT_EQ(probe.gateA().currentState().gateAEnvelope, 0.0f);
    EXPECT_EQ(probe.gateA().gain(), 0.0f);
    // What is left of a 1 kHz tone is the 40 Hz low-pass's skirt, about 28 dB down.
    const double inputDb = toDb(0.5 / std::sqrt(2.0));
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(rmsDb(buffer, ch, 24000, 24000), inputDb - 25.0) << ch;
    EXPECT_TRUE(processor.gateAActive.load());
}

TEST_F(GateAOnly, WithTheGainClosedEachChannelIsItsFortyHertzLowBandSoDcPasses)
{
    // An impulse on one channel and its negative on the other keep the side chain silent, so the gain is 0
    // and the output is the band-split low-pass: its impulse response reads back its two coefficients.
    juce::AudioBuffer<float> impulse(2, 64);
    impulse.clear();
    impulse.setSample(0, 0, 1.0f);
    impulse.setSample(1, 0, -1.0f);
    processInBlocks(processor, impulse, 64);

    const float b = impulse.getSample(0, 0);
    EXPECT_NEAR(b, 0.0026111580, 1e-9);
    EXPECT_NEAR(impulse.getSample(0, 2) / impulse.getSample(0, 1), 0.99477768, 1e-7);
    EXPECT_FLOAT_EQ(impulse.getSample(1, 0), -b);

    prepare(processor);
    juce::AudioBuffer<float> dc(2, 48000);
    juce::FloatVectorOperations::fill(dc.getWritePointer(0), 0.5f, 48000);
    juce::FloatVectorOperations::fill(dc.getWritePointer(1), -0.5f, 48000);
    processInBlocks(processor, dc, 480);
    // Unity at DC but for the single-precision rounding of the pole, a few millionths.
    EXPECT_NEAR(dc.getSample(0, 47999), 0.5f, 5e-6);
    EXPECT_NEAR(dc.getSample(1, 47999), -0.5f, 5e-6);
}

TEST_F(GateAOnly, AMonoBufferHearsTwiceItsChannelLikeAStereoPairOfTheSameSignal)
{
    const auto tone = sine(1, 4800, 300.0, 0.01f);

    auto mono = tone;
    prepare(processor, 48000.0, 1);
    processInBlocks(processor, mono, 256);
    const float monoEnvelope = probe.gateA().currentState().gateAEnvelope;

    juce::AudioBuffer<float> stereo(2, 4800);
    stereo.copyFrom(0, 0, tone, 0, 0, 4800);
    stereo.copyFrom(1, 0, tone, 0, 0, 4800);
    prepare(processor, 48000.0, 2);
    processInBlocks(processor, stereo, 256);

    EXPECT_GT(monoEnvelope, 0.0f);
    EXPECT_EQ(probe.gateA().currentState().gateAEnvelope, monoEnvelope);
    EXPECT_TRUE(bitIdentical(juce::AudioBuffer<float>(stereo.getArrayOfWritePointers(), 1, 4800), mono));
}

TEST_F(GateAOnly, TheEnvelopeIsFlushedOnEvery32ndSampleCountedAcrossBlocks)
{
    juce::AudioBuffer<float> silence(2, 16);
    juce::MidiBuffer midi;

    for (int pair = 0; pair < 3; ++pair)
    {
        SCOPED_TRACE(pair);
        stillmoor::StageProbe::state(probe.gateA()).gateAEnvelope =
            5e-6f; // below the flush bound, decaying but never reaching 0 by itself

        silence.clear();
        processor.processBlock(silence, midi);
        EXPECT_GT(probe.gateA().currentState().gateAEnvelope, 0.0f) << "no check within the first 16 samples";
        EXPECT_EQ(probe.gateA().currentState().gateAFlushCounter, 16);

        silence.clear();
        processor.processBlock(silence, midi);
        EXPECT_EQ(probe.gateA().currentState().gateAEnvelope, 0.0f)
            << "the check on the 32nd sample clears it";
        EXPECT_EQ(probe.gateA().currentState().gateAFlushCounter, 0);
    }
}

TEST_F(GateAOnly, ALevelAboveTheThresholdSettlesAtUnityGainAndClearsTheFlag)
{
    // -20 dBFS against the -45 dB threshold of "decimator" 0.5; the band split passes the rest unchanged.
    auto loud = sine(2, 48000, 1000.0, 0.1f);
    processInBlocks(processor, loud, 512);
    EXPECT_NEAR(probe.gateA().gain(), 1.0f, 1e-4);
    EXPECT_FALSE(processor.gateAActive.load());

    // -70 dBFS: the gain falls about as far below unity as the level lies below the threshold.
    auto quiet = sine(2, 48000, 1000.0, 0.0003f);
    processInBlocks(processor, quiet, 512);
    EXPECT_LT(probe.gateA().gain(), 0.1f);
    EXPECT_TRUE(processor.gateAActive.load());
}

TEST(GateAOff, LeavesTheBufferBitIdenticalAtZeroAndAtTheOffBound)
{
    for (float decimator : {0.0f, 0.0001f})
    {
        SCOPED_TRACE(decimator);
        StillmoorAudioProcessor processor;
        setParameter(processor, "gate", 0.0f);
        prepare(processor);
        processor.parameters.getParameter("decimator")->setValueNotifyingHost(decimator);

        auto buffer = whiteNoise(2, 4096, 0.01f);
        const auto original = buffer;
        processInBlocks(processor, buffer, 512);
        EXPECT_TRUE(bitIdentical(buffer, original));
        EXPECT_FALSE(processor.gateAActive.load());
        EXPECT_EQ(ProcessorProbe{processor}.gateA().gain(), 1.0f);
    }
}

#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double fs = 48000.0;

struct TailThroughTheChain : ::testing::Test, ProbedProcessor
{
};
} // namespace

TEST(TailShaper, CoefficientsSpanTwoMillisecondsAboveMinus18DbAndTheTailLengthBelow)
{
    struct Case
    {
        float tailLengthMs;
        double seconds;
    };
    for (auto [tailLengthMs, seconds] :
         {Case{85.0f, 0.085}, Case{0.0f, 0.001}, Case{-5.0f, 0.001}, Case{1000.0f, 1.0}, Case{2000.0f, 1.0}})
    {
        const auto k = stillmoor::TailShaper::coefficients(fs, 1.0f, tailLengthMs);
        EXPECT_NEAR(k.slowCoefficient, std::exp(-1.0 / (seconds * fs)), 1e-7) << tailLengthMs;
        EXPECT_NEAR(k.fastCoefficient, std::exp(-1.0 / 96.0), 1e-7);
    }
    EXPECT_TRUE(stillmoor::TailShaper::coefficients(fs, 0.5f, 85.0f).on);
    EXPECT_FALSE(stillmoor::TailShaper::coefficients(fs, 0.49f, 85.0f).on);
}

TEST_F(TailThroughTheChain, SlowsAFallToSilenceFastDownToMinus18DbThenAtTheTailLength)
{
    // Gate C at "tight" 1 and closed is silence for a level of -120 dB; a DC far below that level lets the
    // applied gain be read off the output. 2^-25 keeps the division exact.
    setParameter(processor, "gate", 0.0f);
    setParameter(processor, "tight", 1.0f);
    setParameter(processor, "tail", 1.0f);
    setParameter(processor, "tailLength", 85.0f);
    prepare(processor);

    const float x = std::ldexp(1.0f, -25);
    juce::AudioBuffer<float> dc(2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(dc.getWritePointer(ch), x, 48000);
    processInBlocks(processor, dc, 512);

    std::vector<float> gain(48000);
    for (int i = 0; i < 48000; ++i)
        gain[(size_t)i] = dc.getSample(0, i) / x;

    // Sample i applies gain (i + 1) steps down: 199 steps of exp (-1/96) reach -18.005 dB.
    EXPECT_GT(gainDb(gain[197]), -18.0f);
    EXPECT_NEAR(gainDb(gain[198]), -18.005f, 0.001f);
    EXPECT_NEAR(gain[0], std::exp(-1.0 / 96.0), 1e-6);
    for (int i = 199; i < 20000; ++i)
        ASSERT_NEAR(gain[(size_t)i] / gain[(size_t)i - 1], std::exp(-1.0 / 4080.0), 2e-6) << i;

    // About 0.41 s from -18 dB to -60 dB.
    int at60 = 199;
    while (gainDb(gain[(size_t)at60]) > -60.0f)
        ++at60;
    EXPECT_NEAR((at60 - 198) / fs, 0.41, 0.01);
    EXPECT_TRUE(bitIdentical(juce::AudioBuffer<float>(dc.getArrayOfWritePointers() + 1, 1, 48000),
                             juce::AudioBuffer<float>(dc.getArrayOfWritePointers(), 1, 48000)))
        << "one gain for both channels";
}

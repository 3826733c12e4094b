#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace testing_support;

// One bad sample from a misbehaving upstream plug-in: the suppressor's output stays finite, and once the
// sample has left the analysis frame (1024 samples), the filter (128 taps) and the gain smoothing, the
// output is the clean render's again.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int learnLength = 24000;
constexpr int length = 48000;

struct BadValue
{
    const char* name;
    float value;
};

const BadValue badValues[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
    {"+inf", std::numeric_limits<float>::infinity()},
    {"-inf", -std::numeric_limits<float>::infinity()},
    {"+1e30", 1.0e30f},
    {"-1e30", -1.0e30f},
};

// Noise with a tone, so suppression has something to keep and something to take away.
juce::AudioBuffer<float> material(int numSamples, juce::int64 seed)
{
    auto signal = whiteNoise(2, numSamples, 0.05f, seed);
    const auto tone = sine(2, numSamples, 700.0, 0.2f);
    for (int ch = 0; ch < 2; ++ch)
        signal.addFrom(ch, 0, tone, ch, 0, numSamples);
    return signal;
}

// A suppressor that has learned the noise bed (with the bad sample at badIndex while learning, if given)
// and then runs the signal at full amount (with the bad sample at badIndex, if given); blocks of 512.
struct Run
{
    juce::AudioBuffer<float> output;
    std::vector<float> profile;
};

Run render(std::optional<int> badWhileLearning, std::optional<int> badWhileSuppressing, float bad,
           int channel)
{
    auto ns = std::make_unique<NoiseSuppressor>();
    ns->prepare(rate, 2);
    const auto runBlocks = [&](juce::AudioBuffer<float>& signal, float hiss)
    {
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int n = std::min(blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> view(signal.getArrayOfWritePointers(), 2, start, n);
            ns->takeLearnToggle();
            ns->applyPendingProfile();
            ns->process(view, hiss);
        }
    };

    auto bed = whiteNoise(2, learnLength, 0.05f, 7);
    if (badWhileLearning)
        bed.setSample(channel, *badWhileLearning, bad);
    ns->profileExchange().requestLearnToggle();
    runBlocks(bed, 0.0f);
    ns->profileExchange().requestLearnToggle();

    Run run;
    run.output = material(length, 8);
    if (badWhileSuppressing)
        run.output.setSample(channel, *badWhileSuppressing, bad);
    runBlocks(run.output, 1.0f);
    run.profile.assign(std::begin(ns->profileExchange().activeProfile()),
                       std::end(ns->profileExchange().activeProfile()));
    return run;
}

// The level of out - clean against the clean signal, in dB, over [from, end).
double differenceDb(const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& clean, int from)
{
    double difference = 0.0, signal = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < out.getNumSamples(); ++i)
        {
            const double d = (double)out.getSample(ch, i) - clean.getSample(ch, i);
            difference += d * d;
            signal += (double)clean.getSample(ch, i) * clean.getSample(ch, i);
        }
    return 10.0 * std::log10(std::max(difference, 1e-300) / signal);
}

bool allFiniteAndNonNegative(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v) && v >= 0.0f; });
}
} // namespace

TEST(SuppressorBadSample, OutputStaysFiniteAndReturnsToTheCleanRenderWithinTheSuppressorsMemory)
{
    const auto clean = render({}, {}, 0.0f, 0);
    ASSERT_TRUE(allFinite(clean.output));

    struct When
    {
        const char* name;
        std::optional<int> whileLearning, whileSuppressing;
        int channel;
    };
    const When whens[] = {
        {"mid-block", {}, 20 * blockSize + 217, 0},
        {"first sample of a block", {}, 20 * blockSize, 1},
        {"last sample of a block", {}, 21 * blockSize - 1, 0},
        {"at a sub-block edge", {}, 20 * blockSize + 64, 1},
        {"while learning", 9000 + 33, {}, 0},
    };

    // The frame, the filter's taps, and about 0.1 s of gain smoothing (falls of 0.08 of the way per
    // sub-block in the lowest bins).
    constexpr int memory = 1024 + 128 + 4800;

    for (const auto& bad : badValues)
        for (const auto& when : whens)
        {
            SCOPED_TRACE(juce::String(bad.name) + " " + when.name);
            const auto run = render(when.whileLearning, when.whileSuppressing, bad.value, when.channel);
            EXPECT_TRUE(allFiniteAndNonNegative(run.profile));
            if (!allFinite(run.output))
            {
                ADD_FAILURE() << "output not finite";
                continue;
            }

            if (when.whileSuppressing)
            {
                EXPECT_EQ(run.profile, clean.profile) << "the noise profile stays";
                // Within the memory the difference is one sample's worth; after it, rounding.
                EXPECT_LT(differenceDb(run.output, clean.output, *when.whileSuppressing), -30.0);
                EXPECT_LT(differenceDb(run.output, clean.output, *when.whileSuppressing + memory), -100.0);
            }
            else
            {
                // One sample of 24000 silenced while learning: the profile, and so the output, barely move.
                EXPECT_LT(differenceDb(run.output, clean.output, 0), -40.0);
            }
        }
}

TEST(SuppressorBadSample, AHissValueThatIsNotANumberCountsAsZero)
{
    auto ns = std::make_unique<NoiseSuppressor>();
    ns->prepare(rate, 2);
    std::vector<float> profile((size_t)stillmoor::numBins, 1.0f);
    ns->profileExchange().publish(profile.data(), true, 1.0f);
    ns->applyPendingProfile();

    auto signal = material(4096, 3);
    const auto input = signal;
    ns->process(signal, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(bitIdentical(signal, input));
    EXPECT_EQ(ns->getSmoothedAmount(), 0.0f);

    ns->process(signal, 1.0f);
    EXPECT_GT(ns->getSmoothedAmount(), 0.0f) << "the smoothing runs on from 0";
}

TEST(SuppressorBadSample, ThroughTheProcessorWithOnlyTheSuppressorOnTheOutputStaysFinite)
{
    const auto renderProcessor = [](std::optional<float> bad)
    {
        auto processor = std::make_unique<StillmoorAudioProcessor>();
        setParameter(*processor, "gate", 0.0f);
        prepare(*processor);
        auto bed = whiteNoise(2, learnLength, 0.05f, 7);
        processor->noiseSuppressor.profileExchange().requestLearnToggle();
        processInBlocks(*processor, bed, blockSize);
        processor->noiseSuppressor.profileExchange().requestLearnToggle();
        setParameter(*processor, "hiss", 1.0f);

        auto signal = material(length, 8);
        if (bad)
            signal.setSample(0, 10000, *bad);
        processInBlocks(*processor, signal, blockSize);
        return signal;
    };

    const auto clean = renderProcessor({});
    for (const auto& bad : badValues)
    {
        SCOPED_TRACE(bad.name);
        const auto out = renderProcessor(bad.value);
        ASSERT_TRUE(allFinite(out));
        EXPECT_LT(differenceDb(out, clean, 10000 + 1024 + 128 + 4800), -100.0);
    }
}

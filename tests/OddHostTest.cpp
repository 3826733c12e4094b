/*
 * Runs the processor the way an awkward host might: any of thirteen sample rates, blocks from
 * empty to 8192 samples, and new preparations in the middle of a stream. Each parameterised test
 * takes one rate, switches every stage on, learns a noise profile and then plays six signals one
 * after another through the same processor. The only demand is that the output and both meters
 * stay finite.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double sampleRates[] = {8000,  11025, 16000,  22050,  32000,  44100, 48000,
                                  88200, 96000, 176400, 192000, 352800, 384000};
// 63, 64 and 65 sit around the suppressor's 64-sample sub-block; 8192 is the size given to each
// preparation, so no block is larger than announced.
constexpr int blockSizes[] = {0, 1, 63, 64, 65, 4096, 8192};
constexpr int largestBlock = 8192;

// The lambdas capture nothing and so convert to plain function pointers. Whatever they need is
// passed in: the random source, the running sample index and the rate.
struct TestSignal
{
    const char* name;
    float (*sample)(juce::Random&, int index, double rate);
};

// At 48000 Hz the 100 Hz square has a period of 480 samples, 240 high and 240 low.
const TestSignal signals[] = {
    {"silence", [](juce::Random&, int, double) { return 0.0f; }},
    {"full-scale 100 Hz square",
     [](juce::Random&, int i, double rate) { return std::fmod(i * 100.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; }},
    {"full-scale DC", [](juce::Random&, int, double) { return 1.0f; }},
    {"quiet noise", [](juce::Random& r, int, double) { return 0.001f * (2.0f * r.nextFloat() - 1.0f); }},
    {"noise up to +-1e6",
     [](juce::Random& r, int, double) { return 1.0e6f * (2.0f * r.nextFloat() - 1.0f); }},
    {"+-1e6 square", [](juce::Random&, int i, double rate)
     { return std::fmod(i * 50.0 / rate, 1.0) < 0.5 ? 1.0e6f : -1.0e6f; }},
};

// Every stage on: the suppressor at full strength over a learned profile, all three gates, the tail.
struct StageSettings
{
    float amount, tailLength;
};
constexpr StageSettings stageSettings[] = {{1.0f, 1000.0f}, {0.5f, 85.0f}};

void switchEverythingOn(StillmoorAudioProcessor& processor, StageSettings settings)
{
    for (const auto* id : {"hiss", "gate", "tight", "decimator"})
        setParameter(processor, id, settings.amount);
    setParameter(processor, "tail", 1.0f);
    setParameter(processor, "tailLength", settings.tailLength);
    setParameter(processor, "bypass", 0.0f);
}

// Learns from a second of quiet noise, long enough for several analysis frames at any rate.
void learnProfile(StillmoorAudioProcessor& processor, int numChannels, double rate)
{
    auto noise = whiteNoise(numChannels, std::max(4096, (int)rate), 0.001f, 5);
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    processInBlocks(processor, noise, 512);
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    // The request that ends learning comes after the last noise block. One more call with no
    // samples gives the processor a chance to act on it before the caller asks for an active
    // profile.
    juce::AudioBuffer<float> empty(numChannels, 0);
    juce::MidiBuffer midi;
    processor.processBlock(empty, midi);
}

// Goes through the channels sample by sample, so the result is the earliest bad position in any
// channel. It is -1 when there is none, which includes an empty block.
int firstNonFinite(const juce::AudioBuffer<float>& block)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            if (!std::isfinite(block.getSample(ch, i)))
                return i;
    return -1;
}

struct OddHost : ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P(OddHost, FiniteInputGivesFiniteOutputWhateverTheBlockSizesAndPreparations)
{
    const double rate = GetParam();
    // Seeded from the rate, so a failure repeats. Signals, block sizes and preparations draw from
    // this one generator, and an added draw anywhere changes everything that follows.
    juce::Random random((juce::int64)rate);
    juce::MidiBuffer midi;

    for (const int numChannels : {1, 2})
        for (const auto settings : stageSettings)
        {
            // New for each combination of channels and settings but kept across the signals, so
            // each signal starts on the state the previous one left, such as full-scale DC
            // straight after a square.
            StillmoorAudioProcessor processor;
            prepare(processor, rate, numChannels, largestBlock);
            switchEverythingOn(processor, settings);
            learnProfile(processor, numChannels, rate);
            ASSERT_TRUE(processor.noiseSuppressor.profileExchange().isProfileActive())
                << "the suppressor works over a learned profile";

            juce::AudioBuffer<float> storage(numChannels, largestBlock);
            for (const auto& signal : signals)
            {
                // Counts on across blocks, which keeps the squares continuous at block borders.
                int index = 0;
                for (int block = 0; block < 24; ++block)
                {
                    // Every size once, then sizes in random order; now and then the host prepares again
                    // between two blocks, mostly at the same rate, sometimes at another.
                    const int n = block < (int)std::size(blockSizes)
                                      ? blockSizes[block]
                                      : blockSizes[random.nextInt((int)std::size(blockSizes))];
                    if (random.nextInt(5) == 0)
                    {
                        const double newRate = random.nextInt(3) == 0
                                                   ? sampleRates[random.nextInt((int)std::size(sampleRates))]
                                                   : rate;
                        // The new rate stays in force until the next preparation, while the
                        // signals are still generated for the original one. That only shifts their
                        // pitch, which does not matter to a check for finite values.
                        processor.prepareToPlay(newRate, largestBlock);
                    }

                    juce::AudioBuffer<float> audio(storage.getArrayOfWritePointers(), numChannels, 0, n);
                    for (int i = 0; i < n; ++i, ++index)
                    {
                        // Drawn once per sample and copied to every channel, so both channels
                        // carry the same signal.
                        const float x = signal.sample(random, index, rate);
                        for (int ch = 0; ch < numChannels; ++ch)
                            audio.setSample(ch, i, x);
                    }
                    processor.processBlock(audio, midi);

                    const int bad = firstNonFinite(audio);
                    // Stops at the first bad block, since the later ones could fail merely because
                    // of what it left behind.
                    ASSERT_EQ(bad, -1)
                        << signal.name << ", " << numChannels << " channel(s), stages at " << settings.amount
                        << ": block " << block << " of " << n << " samples is not finite from sample " << bad;
                    ASSERT_TRUE(std::isfinite(processor.inputPeak.load()) &&
                                std::isfinite(processor.outputPeak.load()))
                        << signal.name;
                }
            }
        }
}

// Test names may hold only letters, digits and underscores. The cast to int gives 48000Hz, where
// the double would bring in a decimal point.
INSTANTIATE_TEST_SUITE_P(EveryRate, OddHost, ::testing::ValuesIn(sampleRates),
                         [](const auto& param) { return std::to_string((int)param.param) + "Hz"; });

/*
 * Drives the hand-over of noise profiles and learn requests through a complete processor, standing
 * in for the other threads that would publish or ask. Requests and publications are left pending
 * on the exchange, and a processed block or a preparation then takes them up. Bypassed blocks
 * leave them where they are. Two probes imitate a publisher caught half way, so the tests can step
 * through the interleavings on one thread. The outcome is read back from the exchange's flags, the
 * active profile and the analyser's learning counters.
 */
#include "TestHelpers.h"
#include "dsp/SuppressorProbes.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
std::vector<float> profileOf(const NoiseSuppressor& ns)
{
    return {std::begin(ns.profileExchange().activeProfile()), std::end(ns.profileExchange().activeProfile())};
}
} // namespace

// The processor's side of the exchange: block start, bypass and preparation.
namespace
{
struct ProcessorExchange : ::testing::Test
{
    StillmoorAudioProcessor processor;
    // Bound to a member of the processor, so the processor has to stay declared above it.
    NoiseSuppressor& ns = processor.noiseSuppressor;
    juce::MidiBuffer midi;
    // A flat 0.125 in every bin, so an exact comparison tells this profile from whatever was
    // active before it.
    std::vector<float> published = std::vector<float>((size_t)stillmoor::numBins, 0.125f);

    void SetUp() override
    {
        setParameter(processor, "gate", 0.0f);
        prepare(processor);
    }

    void processNoise(int numSamples = 512)
    {
        auto buffer = whiteNoise(2, numSamples, 0.1f);
        processor.processBlock(buffer, midi);
    }
};
} // namespace

TEST_F(ProcessorExchange, TwoRequestsBeforeOneBlockToggleOnce)
{
    // A request is a pending mark and not a count: the second one neither cancels the first nor
    // queues another toggle.
    ns.profileExchange().requestLearnToggle();
    ns.profileExchange().requestLearnToggle();
    processNoise();
    EXPECT_TRUE(ns.profileExchange().isLearning());
    // Gives the run enough samples for complete frames, so that ending it leaves a learned profile
    // to activate.
    processNoise(2048);
    ns.profileExchange().requestLearnToggle();
    ns.profileExchange().requestLearnToggle();
    processNoise();
    EXPECT_FALSE(ns.profileExchange().isLearning());
    EXPECT_TRUE(ns.profileExchange().isProfileActive());
}

TEST_F(ProcessorExchange, BypassedBlocksHoldRequestsAndPublicationsForTheNextProcessedBlock)
{
    setParameter(processor, "bypass", 1.0f);
    ns.profileExchange().requestLearnToggle();
    ns.profileExchange().publish(published.data(), true, 1.0f);
    for (int i = 0; i < 3; ++i)
        processNoise();
    EXPECT_FALSE(ns.profileExchange().isLearning());
    EXPECT_FALSE(ns.profileExchange().isProfileActive());
    EXPECT_TRUE(ns.profileExchange().isLearnToggleRequested());
    EXPECT_EQ(ns.analyser().learnedSamples(), 0) << "no learning progress in bypassed blocks";

    setParameter(processor, "bypass", 0.0f);
    processNoise();
    EXPECT_TRUE(ns.profileExchange().isLearning());
    EXPECT_TRUE(ns.profileExchange().isProfileActive());
    EXPECT_EQ(profileOf(ns), published);
    // Exactly the one processed block: the 1536 samples of the three bypassed blocks were not
    // counted.
    EXPECT_EQ(ns.analyser().learnedSamples(), 512);
}

TEST_F(ProcessorExchange, AProfileBeingWrittenIsTakenIntoUseOnlyOnceItsPublicationIsComplete)
{
    ns.profileExchange().publish(published.data(), true, 1.0f);

    // Another thread is in the middle of writing the pending profile: the block keeps what it had.
    ProfileExchangeProbe::publishersWriting(ns.profileExchange()).store(1);
    processNoise();
    EXPECT_FALSE(ns.profileExchange().isProfileActive());
    EXPECT_NE(profileOf(ns), published);

    ProfileExchangeProbe::publishersWriting(ns.profileExchange()).store(0);
    processNoise();
    EXPECT_TRUE(ns.profileExchange().isProfileActive());
    EXPECT_EQ(profileOf(ns), published);
}

TEST_F(ProcessorExchange, LearningThatEndsWhileAnotherThreadPublishesEndsAtTheNextBlock)
{
    ns.profileExchange().requestLearnToggle();
    processNoise(4096);
    ASSERT_GT(ns.analyser().learnedFrames(), 0);

    ProfileExchangeProbe::publishing(ns.profileExchange())
        .test_and_set(); // a publication holds the pending profile
    // Asked for once only. The request has to outlive the block that could not act on it, because
    // the block after the flag is cleared ends the run with no further request.
    ns.profileExchange().requestLearnToggle();
    processNoise();
    EXPECT_TRUE(ns.profileExchange().isLearning()) << "the audio thread does not wait for the publisher";
    EXPECT_FALSE(ns.profileExchange().isProfileReady());

    ProfileExchangeProbe::publishing(ns.profileExchange()).clear();
    processNoise();
    EXPECT_FALSE(ns.profileExchange().isLearning());
    EXPECT_TRUE(ns.profileExchange().isProfileActive());
    EXPECT_TRUE(ns.profileExchange().isProfileReady());
}

TEST_F(ProcessorExchange, PreparationAppliesAPublishedProfileAtOnceAndKeepsALearningRun)
{
    ns.profileExchange().requestLearnToggle();
    processNoise(4096);
    // Both counters are noted before the preparation, which changes the sample rate but must not
    // restart the run.
    const int learned = ns.analyser().learnedSamples();
    const int frames = ns.analyser().learnedFrames();
    ASSERT_GT(frames, 0);

    ns.profileExchange().publish(published.data(), true, 1.0f);
    prepare(processor, 44100.0);

    EXPECT_TRUE(ns.profileExchange().isProfileActive());
    EXPECT_EQ(profileOf(ns), published);
    EXPECT_TRUE(ns.profileExchange().isLearning());
    EXPECT_EQ(ns.analyser().learnedSamples(), learned);
    EXPECT_EQ(ns.analyser().learnedFrames(), frames);
    EXPECT_EQ(ns.profileExchange().learnProgress(), 1.0f) << "a published profile shows full progress";

    processNoise(64);
    // The samples learned at 48 kHz still count, but towards the new rate's length of 0.9 * 44100
    // = 39690. With 4096 learned before, 4160 / 39690 gives about 0.105.
    EXPECT_NEAR(ns.profileExchange().learnProgress(), (learned + 64) / (0.9 * 44100.0), 1e-4)
        << "learning takes the progress back";
}

/*
 * Checks that a noise suppressor's per-block calls leave the heap alone whether it passes audio
 * through, learns a profile or uses one.
 */
#include "AudioThreadWatch.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using audio_thread_watch::ScopedAudioThreadWatch;

TEST(RealtimeSuppressor, PassingLearningAndSuppressingAllocateNothing)
{
    {
        ScopedAudioThreadWatch watch;
        // The volatile pointer keeps the compiler from dropping the malloc and free pair as
        // unused.
        void* volatile p = std::malloc(16);
        std::free(p);
        ASSERT_EQ(watch.counts().allocations, 1) << "the counter sees allocations";
    }

    auto ns = std::make_unique<NoiseSuppressor>();
    ns->prepare(48000.0, 2);
    auto noise = testing_support::whiteNoise(2, 4096, 0.1f);
    const auto block = [&](float hiss)
    {
        ScopedAudioThreadWatch watch;
        ns->takeLearnToggle();
        ns->applyPendingProfile();
        ns->process(noise, hiss);
        return watch.counts().allocations;
    };

    EXPECT_EQ(block(0.0f), 0) << "pass";
    ns->profileExchange().requestLearnToggle();
    EXPECT_EQ(block(0.0f), 0) << "learning";
    ns->profileExchange().requestLearnToggle();
    EXPECT_EQ(block(1.0f), 0) << "suppressing";
    // Shows that the last block really had a profile to work with.
    EXPECT_TRUE(ns->profileExchange().isProfileActive());
}

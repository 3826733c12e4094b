/*
 * Keeps a noise profile in two copies: the plain activeProfile for the caller of takeLearnToggle
 * and applyPendingProfile, and the atomic pendingProfile for handing a profile over between
 * threads. publishProfile fills the pending copy and then raises profileGeneration;
 * applyPendingProfile copies it across when that count differs from appliedGeneration.
 * takeLearnToggle starts a learning run on one request and on the next turns the accumulated sums
 * into a profile, written to both copies.
 */
#include "NoiseSuppressor.h"

#include <algorithm>
#include <iterator>

NoiseSuppressor::NoiseSuppressor()
{
    resetDsp();
}

void NoiseSuppressor::prepare(double processorSampleRate, int numInputChannels)
{
    sampleRate = processorSampleRate;
    numChannels = numInputChannels < 2 ? 1 : 2;
    resetDsp();
}

void NoiseSuppressor::resetDsp()
{
    appliedGeneration = 0;
}

void NoiseSuppressor::takeLearnToggle()
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // Reading and clearing in one step keeps a request that arrives in between from being lost.
    if (!learnToggleRequested.exchange(false, relaxed))
        return;

    if (!learning.load(relaxed))
    {
        std::fill(std::begin(learnAccumulator), std::end(learnAccumulator), 0.0);
        learnFrameCount = 0;
        learnedSamples = 0;
        learnHopCounter = 0;
        learnPrimed = false;
        learnProgress.store(0.0f, relaxed);
        // A profile in use stays in use while the new one is learned.
        learning.store(true, relaxed);
        return;
    }

    // A run stopped before its first frame keeps the old profile and avoids a division by zero.
    if (learnFrameCount > 0)
    {
        for (int k = 0; k < stillmoor::numBins; ++k)
        {
            const float mean = (float)(learnAccumulator[k] / (double)learnFrameCount);
            const float v = mean > 0.0f ? mean : 0.0f; // NaN compares false and becomes 0 too
            activeProfile[k] = v;
            pendingProfile[k].store(v, relaxed);
        }
        profileActive = true;
        profileReady.store(true, relaxed);
        // fetch_add returns the old count: from 4, both become 5, so applyPendingProfile does not
        // copy back what is already active.
        appliedGeneration = profileGeneration.fetch_add(1, std::memory_order_release) + 1;
    }

    learnProgress.store(profileActive ? 1.0f : 0.0f, relaxed);
    learning.store(false, relaxed);
}

void NoiseSuppressor::applyPendingProfile()
{
    // Pairs with the release increment in publishProfile, so the values stored before it are
    // visible here.
    const int32_t generation = profileGeneration.load(std::memory_order_acquire);
    if (generation == appliedGeneration)
        return;

    profileActive = profileReady.load(std::memory_order_relaxed);
    for (int k = 0; k < stillmoor::numBins; ++k)
        activeProfile[k] = pendingProfile[k].load(std::memory_order_relaxed);
    // Recorded as loaded before the copy: a publication that overlaps the copy leaves the generations
    // unequal, and the whole profile is copied again at the next block.
    appliedGeneration = generation;
}

void NoiseSuppressor::process(juce::AudioBuffer<float>&, float) {}

void NoiseSuppressor::publishProfile(const float* values, bool ready, float progress) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    for (int k = 0; k < stillmoor::numBins; ++k)
    {
        const float v = values != nullptr ? values[k] : 0.0f;
        pendingProfile[k].store(v > 0.0f ? v : 0.0f, relaxed); // negatives and NaN become 0
    }
    profileReady.store(ready, relaxed);
    learnProgress.store(progress, relaxed);
    profileGeneration.fetch_add(1, std::memory_order_release);
}

void NoiseSuppressor::clearProfile() noexcept
{
    // A request left standing would start a new run right after the clear.
    learnToggleRequested.store(false, std::memory_order_relaxed);
    learning.store(false, std::memory_order_relaxed);
    publishProfile(nullptr, false, 0.0f);
}

#include "dsp/ProfileExchange.h"

#include <algorithm>
#include <iterator>
#include <thread>

namespace
{
using namespace stillmoor;

constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

void ProfileExchange::beginLearning() noexcept
{
    progress.store(0.0f, relaxed);
    // A profile in use stays in use while the new one is learned.
    learning.store(true, relaxed);
}

bool ProfileExchange::publishLearned(const float* values) noexcept
{
    // The audio thread never waits: while another thread is publishing, learning ends at the next block.
    if (publishing.test_and_set(std::memory_order_acquire))
    {
        learnToggleRequested.store(true, relaxed);
        return false;
    }
    beginWritingPending();
    for (int k = 0; k < numBins; ++k)
    {
        const float v = values[k];
        active[k] = v;
        pendingProfile[k].store(v, relaxed);
    }
    profileActive = true;
    profileReady.store(true, relaxed);
    appliedGeneration = profileGeneration.fetch_add(1, std::memory_order_release) + 1;
    endWritingPending();
    return true;
}

void ProfileExchange::endLearning() noexcept
{
    progress.store(profileActive ? 1.0f : 0.0f, relaxed);
    learning.store(false, relaxed);
}

void ProfileExchange::applyPending() noexcept
{
    const int32_t generation = profileGeneration.load(std::memory_order_acquire);
    if (generation == appliedGeneration)
        return;

    // Copied aside first and taken into use only when no publication overlapped the copy; otherwise the
    // block keeps the profile it had and the next block tries again.
    float copy[numBins];
    bool ready = false;
    if (!copyPending(copy, ready, generation))
        return;

    profileActive = ready;
    std::copy(std::begin(copy), std::end(copy), std::begin(active));
    appliedGeneration = generation;
}

bool ProfileExchange::copyPending(float* values, bool& ready, int32_t generation) const noexcept
{
    if (publishersWriting.load(std::memory_order_acquire) != 0)
        return false;

    ready = profileReady.load(relaxed);
    for (int k = 0; k < numBins; ++k)
        values[k] = pendingProfile[k].load(relaxed);

    // Pairs with the writer's fence: had the copy seen any value of a publication that began meanwhile, the
    // count or the generation read here shows it.
    std::atomic_thread_fence(std::memory_order_acquire);
    return publishersWriting.load(relaxed) == 0 && profileGeneration.load(relaxed) == generation;
}

bool ProfileExchange::readPending(float* values) const noexcept
{
    bool ready = false;
    while (!copyPending(values, ready, profileGeneration.load(std::memory_order_acquire)))
        std::this_thread::yield();
    return ready;
}

void ProfileExchange::beginWritingPending() noexcept
{
    publishersWriting.fetch_add(1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void ProfileExchange::endWritingPending() noexcept
{
    publishersWriting.fetch_sub(1, std::memory_order_release);
    publishing.clear(std::memory_order_release);
}

void ProfileExchange::publish(const float* values, bool ready, float progressShown) noexcept
{
    while (publishing.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();

    beginWritingPending();
    for (int k = 0; k < numBins; ++k)
    {
        const float v = values != nullptr ? values[k] : 0.0f;
        pendingProfile[k].store(v > 0.0f ? v : 0.0f, relaxed); // negatives and NaN become 0
    }
    profileReady.store(ready, relaxed);
    progress.store(progressShown, relaxed);
    profileGeneration.fetch_add(1, std::memory_order_release);
    endWritingPending();
}

void ProfileExchange::clear() noexcept
{
    learnToggleRequested.store(false, relaxed);
    learning.store(false, relaxed);
    publish(nullptr, false, 0.0f);
}

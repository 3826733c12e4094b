#pragma once

#include "dsp/SuppressorSizes.h"

#include <atomic>
#include <cstdint>

// The learned noise spectrum as it crosses between the threads: the pending profile that the editor, the
// host's state calls and the end of learning publish, the active profile that the audio thread takes into
// use, the learn request and the learning state the editor shows.
//
// The shared fields are relaxed atomics: a reader sees a whole value, at most one block old. The profile
// values are published by writing them first and raising the generation last (release); the apply loads the
// generation first (acquire), so a block that sees a new generation also sees the values stored before it.
class ProfileExchange
{
public:
    // Other threads. Publishing writes the values (negatives and NaN as 0; nullptr for the empty profile),
    // then the ready flag and progress, and raises the generation last. Clearing withdraws a learn request,
    // stops a learning run without forming a profile and publishes the empty profile.
    void requestLearnToggle() noexcept { learnToggleRequested.store(true, std::memory_order_relaxed); }
    void publish(const float* values, bool ready, float progressShown) noexcept;
    void clear() noexcept;

    // The pending profile as one whole publication, never a mix of two: for the state save and the editor's
    // file save. Returns its ready flag. Waits out a publication that is being written; not for the audio
    // thread.
    bool readPending(float* values) const noexcept;

    bool isProfileReady() const noexcept { return profileReady.load(std::memory_order_relaxed); }
    bool isLearning() const noexcept { return learning.load(std::memory_order_relaxed); }
    float learnProgress() const noexcept { return progress.load(std::memory_order_relaxed); }
    bool isLearnToggleRequested() const noexcept
    {
        return learnToggleRequested.load(std::memory_order_relaxed);
    }
    // Raised by one with every publication.
    int32_t generation() const noexcept { return profileGeneration.load(std::memory_order_relaxed); }

    // Audio side. takeLearnRequest takes and withdraws a pending request. publishLearned writes a learned
    // profile into the active and the pending one; while another thread is publishing it writes nothing,
    // renews the request, so learning ends at the next block, and returns false: the audio thread never
    // waits. endLearning shows full progress when a profile is in use, none otherwise.
    bool takeLearnRequest() noexcept
    {
        return learnToggleRequested.exchange(false, std::memory_order_relaxed);
    }
    void beginLearning() noexcept;
    bool publishLearned(const float* values) noexcept;
    void endLearning() noexcept;
    void showLearnProgress(float value) noexcept { progress.store(value, std::memory_order_relaxed); }

    // Takes a newly published profile into use, unless a publication overlapped the copy: then the next
    // block tries again.
    void applyPending() noexcept;
    // After a reset: the next apply copies the pending profile in, whatever generation it carries.
    void forgetAppliedGeneration() noexcept { appliedGeneration = 0; }

    bool isProfileActive() const noexcept { return profileActive; }
    const float (&activeProfile() const noexcept)[stillmoor::numBins] { return active; }
    int32_t lastAppliedGeneration() const noexcept { return appliedGeneration; }

private:
    friend struct ProfileExchangeProbe; // the tests hold a publication open

    // The exchange's guard: a copy of the pending profile that no publication overlapped, and the writer's
    // marks around its stores (endWritingPending also lets the next publisher in).
    bool copyPending(float* values, bool& ready, int32_t generation) const noexcept;
    void beginWritingPending() noexcept;
    void endWritingPending() noexcept;

    float active[stillmoor::numBins] = {};
    std::atomic<float> pendingProfile[stillmoor::numBins] = {};
    std::atomic<bool> profileReady{false};
    bool profileActive = false;
    std::atomic<int32_t> profileGeneration{1};
    int32_t appliedGeneration = 0;
    std::atomic<bool> learnToggleRequested{false};
    std::atomic<bool> learning{false};
    std::atomic<float> progress{0.0f};

    // Publications come from several threads (the host's state calls, the editor, the audio thread at the
    // end of learning). publishing lets one write the pending profile at a time, so two can never leave it
    // a mix of both; publishersWriting tells a reader that values are being written, so a copy that
    // overlapped a write is dropped and taken whole later instead of being used.
    std::atomic_flag publishing = ATOMIC_FLAG_INIT;
    std::atomic<int32_t> publishersWriting{0};
};

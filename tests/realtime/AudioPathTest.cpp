/*
 * Runs the plug-in's processor through a whole session of settings and block sizes and fails if a
 * block allocates memory or takes a lock on the processing thread. One test first proves that the
 * watch itself counts what it should, because a watch that missed everything would let the other
 * test pass. That other test keeps a single processor through the list of modes, changing its
 * state outside the watch and opening a new watch around each block. Mono and stereo each get
 * their own run.
 */
#include "AudioThreadWatch.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace testing_support;
using audio_thread_watch::ScopedAudioThreadWatch;

namespace
{
// Tells the compiler that the pointer and the memory behind it may be used elsewhere. Without it
// an allocation that is freed unused may be optimised away, and the counts would come out too low.
void escape(void* pointer)
{
    asm volatile("" : : "g"(pointer) : "memory");
}

// Block sizes a host may hand over, in one rotation; 0 and sizes off the 64-sample sub-block grid included.
constexpr int blockSizes[] = {0, 1, 63, 64, 65, 512, 4096};
// Has to match the largest entry above: the processor is prepared for this size and the test's
// storage holds no more.
constexpr int largestBlock = 4096;

// One step of the session: setup runs once, then the block sizes go through twice. Setup may
// allocate, as no watch is open then.
struct Mode
{
    const char* name;
    std::function<void(StillmoorAudioProcessor&)> setup; // runs between blocks, off the audio path
    bool hostBypass = false;
};

// Sets the bypass parameter off as well, so a mode that calls this runs the stages whatever came
// before.
void setAll(StillmoorAudioProcessor& p, float gate, float hiss, float tight, float decimator, float tail)
{
    setParameter(p, "gate", gate);
    setParameter(p, "hiss", hiss);
    setParameter(p, "tight", tight);
    setParameter(p, "decimator", decimator);
    setParameter(p, "tail", tail);
    setParameter(p, "tailLength", 1000.0f);
    setParameter(p, "bypass", 0.0f);
}

// In the order a session goes through them: the suppressing modes use the profile learned before them.
std::vector<Mode> sessionModes()
{
    std::vector<Mode> modes;
    modes.push_back({"every stage off", [](auto& p) { setAll(p, 0, 0, 0, 0, 0); }});
    modes.push_back(
        {"learning started", [](auto& p) { p.noiseSuppressor.profileExchange().requestLearnToggle(); }});
    // Changes nothing, so that further blocks run in the state the previous mode left.
    modes.push_back({"learning", [](auto&) {}});
    modes.push_back(
        {"learning ended", [](auto& p) { p.noiseSuppressor.profileExchange().requestLearnToggle(); }});
    modes.push_back({"suppressing at full hiss", [](auto& p) { setParameter(p, "hiss", 1.0f); }});
    modes.push_back({"all gates and the tail on", [](auto& p) { setAll(p, 1, 1, 1, 1, 1); }});
    modes.push_back({"gates at mid settings", [](auto& p) { setAll(p, 0.5f, 0.5f, 0.5f, 0.5f, 1); }});
    modes.push_back({"learning over a profile",
                     [](auto& p) { p.noiseSuppressor.profileExchange().requestLearnToggle(); }});
    modes.push_back({"profile loaded by the editor", [](auto& p)
                     {
                         // The vector allocates, which is fine here because setup stands for work
                         // done by the editor.
                         std::vector<float> profile(stillmoor::numBins, 0.01f);
                         p.noiseSuppressor.profileExchange().publish(profile.data(), true, 1.0f);
                     }});
    modes.push_back({"profile cleared", [](auto& p) { p.noiseSuppressor.profileExchange().clear(); }});
    modes.push_back({"state restored by the host", [](auto& p)
                     {
                         // Feeds the processor its own saved state, so the restore path runs with
                         // valid data.
                         juce::MemoryBlock state;
                         p.getStateInformation(state);
                         p.setStateInformation(state.getData(), (int)state.getSize());
                     }});
    modes.push_back({"bypass parameter on", [](auto& p)
                     {
                         // The toggle is requested with bypass already on, so the request meets
                         // the bypassed path.
                         setParameter(p, "bypass", 1.0f);
                         p.noiseSuppressor.profileExchange().requestLearnToggle();
                     }});
    modes.push_back({"bypass parameter off again", [](auto& p) { setParameter(p, "bypass", 0.0f); }});
    modes.push_back({"host bypass", [](auto&) {}, true});
    // Comes last because the processor stays at 96 kHz from here on.
    modes.push_back({"prepared again at 96 kHz", [](auto& p) { p.prepareToPlay(96000.0, largestBlock); }});
    return modes;
}

// Noise that switches between loud and quiet every 3000 samples, so the gates open and close.
juce::AudioBuffer<float> burstyNoise(int numChannels)
{
    auto signal = whiteNoise(numChannels, 1 << 16, 0.3f, 11);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            if ((i / 3000) % 2 == 1)
                signal.setSample(ch, i, signal.getSample(ch, i) * 0.001f);
    return signal;
}
} // namespace

TEST(AudioThreadWatchTest, SeesAllocationsAndLocksOfItsOwnThreadOnly)
{
    std::atomic<int> step{0};
    // Started before the watch opens, so that what creating a thread allocates is not counted.
    std::thread other(
        [&step]
        {
            // Spins on an atomic rather than waiting on a mutex, since a lock taken on the
            // watching side would be counted.
            while (step.load() == 0)
                std::this_thread::yield();
            void* p = ::operator new(64);
            escape(p);
            ::operator delete(p);
            step = 2;
        });

    std::mutex standardMutex;
    juce::CriticalSection juceLock;
    audio_thread_watch::Counts seen;
    {
        ScopedAudioThreadWatch watch;
        step = 1;
        // Waits until the other thread has allocated and freed, so its allocation surely falls
        // while this watch is open.
        while (step.load() != 2)
            std::this_thread::yield();

        void* fromNew = ::operator new(64);
        escape(fromNew);
        ::operator delete(fromNew);
        // A size other than 64, so the check on the first size would notice if a later call
        // overwrote it.
        void* fromMalloc = std::malloc(32);
        escape(fromMalloc);
        std::free(fromMalloc);
        juce::HeapBlock<float> heapBlock(16);
        escape(heapBlock.get());

        standardMutex.lock();
        standardMutex.unlock();
        const juce::ScopedLock scopedLock(juceLock);
        // Copied while the watch is open and the JUCE lock still held; locks are counted when
        // taken, so releasing them adds nothing.
        seen = watch.counts();
    }
    other.join();

    EXPECT_EQ(seen.allocations, 3) << "operator new, malloc and a HeapBlock; the other thread's is not ours";
    EXPECT_EQ(seen.firstAllocationSize, 64u);
    EXPECT_EQ(seen.locks, 2) << "a std::mutex and a juce::CriticalSection";
}

struct AudioPath : ::testing::TestWithParam<int>
{
};

// Each failure message names the mode and block size, as one run covers many combinations.
TEST_P(AudioPath, ProcessingAllocatesNothingAndTakesNoLockInAnyMode)
{
    const int numChannels = GetParam();
    StillmoorAudioProcessor processor;
    prepare(processor, 48000.0, numChannels, largestBlock);

    const auto source = burstyNoise(numChannels);
    juce::AudioBuffer<float> storage(numChannels, largestBlock);
    juce::MidiBuffer midi;
    // Makes room ahead of time, outside the watch.
    midi.ensureSize(256);
    int offset = 0;

    for (const auto& mode : sessionModes())
    {
        mode.setup(processor);

        for (int rotation = 0; rotation < 2; ++rotation)
            for (const int n : blockSizes)
            {
                // Refers to the storage's first n samples instead of owning any, so one allocation
                // serves all sizes, including an empty block.
                juce::AudioBuffer<float> block(storage.getArrayOfWritePointers(), numChannels, 0, n);
                // Starts the noise again when the next block would run past its end.
                if (offset + n > source.getNumSamples())
                    offset = 0;
                for (int ch = 0; ch < numChannels; ++ch)
                    block.copyFrom(ch, 0, source, ch, offset, n);
                offset += n;

                // Declared outside the inner scope so that the checks run after the watch has
                // closed; building a failure message allocates.
                audio_thread_watch::Counts counts;
                {
                    ScopedAudioThreadWatch watch;
                    if (mode.hostBypass)
                        processor.processBlockBypassed(block, midi);
                    else
                        processor.processBlock(block, midi);
                    counts = watch.counts();
                }

                EXPECT_EQ(counts.allocations, 0)
                    << mode.name << ", " << n << "-sample block: first allocation of "
                    << counts.firstAllocationSize << " bytes";
                EXPECT_EQ(counts.locks, 0) << mode.name << ", " << n << "-sample block";
            }
    }
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, AudioPath, ::testing::Values(1, 2),
                         [](const auto& param) { return param.param == 1 ? "Mono" : "Stereo"; });

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
// Every profile that any thread publishes is uniform, all 513 values equal to a tag that names the
// publication: the editor's loads count up from 1000, the host's state blocks from 2000, and a clear, or a
// profile learned from the silence the audio thread plays, is all zeros.
constexpr int editorLoads = 1500;
constexpr float firstEditorTag = 1000.0f;
constexpr int numStateBlocks = 4;
constexpr float firstStateTag = 2000.0f;

bool isPublishedValue(float v)
{
    const auto isTagIn = [v](float first, int count)
    { return v >= first && v < first + (float)count && v == std::floor(v); };
    return v == 0.0f || isTagIn(firstEditorTag, editorLoads) || isTagIn(firstStateTag, numStateBlocks);
}

std::vector<float> uniformProfile(float tag)
{
    return std::vector<float>(stillmoor::numBins, tag);
}

// A state block as the host stores it: the processor's parameter tree with a ready profile of one tag.
juce::MemoryBlock stateBlockWithProfile(StillmoorAudioProcessor& processor, float tag)
{
    auto tree = processor.parameters.copyState();
    const auto profile = uniformProfile(tag);
    const juce::MemoryBlock bytes(profile.data(), profile.size() * sizeof(float));
    tree.setProperty("noiseProfileReady", true, nullptr);
    tree.setProperty("noiseProfileB64", bytes.toBase64Encoding(), nullptr);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), block);
    return block;
}

bool isUniform(const float* values)
{
    return std::all_of(values, values + stillmoor::numBins, [values](float v) { return v == values[0]; });
}

// Drives the processor the way a plug-in client and its host do: the render thread processes under the
// callback lock, the host saves and restores state and re-prepares (an offline switch, under the callback
// lock) from threads of its own, the editor loads, clears and learns profiles, and automation moves the
// parameters. Each thread does a fixed amount of work; the render thread runs until all of them are done.
struct Session
{
    StillmoorAudioProcessor processor;
    std::vector<juce::MemoryBlock> stateBlocks;
    std::atomic<bool> go{false};
    std::atomic<int> busyThreads{0};

    // Found by the render thread, checked once it has stopped.
    int blocks = 0, blocksWithForeignValues = 0, blocksWithMixedProfile = 0, blocksWithNonFiniteOutput = 0;
    // Found by the editor thread.
    int implausibleReadings = 0;

    Session()
    {
        prepare(processor, 48000.0, 2, 512);
        for (int i = 0; i < numStateBlocks; ++i)
            stateBlocks.push_back(stateBlockWithProfile(processor, firstStateTag + (float)i));
    }

    template <typename Work> std::thread sideThread(Work work)
    {
        ++busyThreads;
        return std::thread(
            [this, work]
            {
                while (!go.load())
                    std::this_thread::yield();
                work();
                --busyThreads;
            });
    }

    void render()
    {
        constexpr int sizes[] = {256, 0, 64, 480, 1, 512};
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        const auto& active = processor.noiseSuppressor.profileExchange().activeProfile();

        while (!go.load())
            std::this_thread::yield();

        for (; busyThreads.load() > 0 || blocks < 2000; ++blocks)
        {
            const int n = sizes[blocks % (int)std::size(sizes)];
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, 0, n);
            block.clear();

            // The checks stay inside the lock: a preparation on the host's thread also writes the active
            // profile, under the same lock.
            const juce::ScopedLock lock(processor.getCallbackLock());
            processor.processBlock(block, midi);

            if (!std::all_of(std::begin(active), std::end(active), isPublishedValue))
                ++blocksWithForeignValues;
            if (!isUniform(active))
                ++blocksWithMixedProfile;
            if (!allFinite(block))
                ++blocksWithNonFiniteOutput;
        }
    }

    void editor()
    {
        auto& suppressor = processor.noiseSuppressor;
        for (int i = 0; i < editorLoads; ++i)
        {
            const auto profile = uniformProfile(firstEditorTag + (float)i);
            suppressor.profileExchange().publish(profile.data(), true, 1.0f);
            if (i % 5 == 0)
                suppressor.profileExchange().requestLearnToggle();
            if (i % 7 == 0)
                suppressor.profileExchange().clear();

            // What the editor's timer reads.
            const float progress = suppressor.profileExchange().learnProgress();
            const float in = processor.inputPeak.load(std::memory_order_relaxed);
            const float out = processor.outputPeak.load(std::memory_order_relaxed);
            if (!(progress >= 0.0f && progress <= 1.0f) || !(in >= 0.0f) || !(out >= 0.0f))
                ++implausibleReadings;
            (void)processor.gateAActive.load(std::memory_order_relaxed);
            (void)processor.gateBActive.load(std::memory_order_relaxed);
            (void)processor.gateCActive.load(std::memory_order_relaxed);
            (void)suppressor.profileExchange().isLearning();
            (void)suppressor.profileExchange().isProfileReady();
            (void)processor.sampleRate.load(std::memory_order_relaxed);
        }
    }

    void hostState()
    {
        for (int i = 0; i < 120; ++i)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation(saved);
            const auto& restored = i % 3 == 2 ? saved : stateBlocks[(size_t)i % stateBlocks.size()];
            processor.setStateInformation(restored.getData(), (int)restored.getSize());
        }
    }

    void hostPreparation()
    {
        for (int i = 0; i < 40; ++i)
        {
            const juce::ScopedLock lock(processor.getCallbackLock());
            processor.prepareToPlay(i % 2 == 0 ? 44100.0 : 48000.0, 512);
        }
    }

    void automation()
    {
        juce::Random random(3);
        const char* ids[] = {"gate", "hiss", "tight", "decimator", "tail", "tailLength"};
        for (int i = 0; i < 3000; ++i)
        {
            auto* parameter = processor.parameters.getParameter(ids[i % (int)std::size(ids)]);
            parameter->setValueNotifyingHost(random.nextFloat());
            if (i % 250 == 0)
                processor.parameters.getParameter("bypass")->setValueNotifyingHost(i % 500 == 0 ? 1.0f
                                                                                                : 0.0f);
        }
        processor.parameters.getParameter("bypass")->setValueNotifyingHost(0.0f);
    }
};
} // namespace

TEST(Concurrency, EveryThreadOfAHostSessionAtOnceLeavesOnlyPublishedProfilesInUse)
{
    Session session;
    std::vector<std::thread> threads;
    threads.push_back(session.sideThread([&] { session.editor(); }));
    threads.push_back(session.sideThread([&] { session.hostState(); }));
    threads.push_back(session.sideThread([&] { session.hostPreparation(); }));
    threads.push_back(session.sideThread([&] { session.automation(); }));
    std::thread renderThread([&] { session.render(); });

    session.go = true;
    renderThread.join();
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(session.blocksWithForeignValues, 0)
        << "an active profile held a value that no publication wrote";
    EXPECT_EQ(session.blocksWithNonFiniteOutput, 0);
    EXPECT_EQ(session.implausibleReadings, 0)
        << "the editor read a progress outside 0..1 or a negative meter";
    EXPECT_EQ(session.blocksWithMixedProfile, 0)
        << "of " << session.blocks << " blocks, some ran with a profile mixed from more than one publication";

    // Once the other threads are quiet, the next block takes exactly the last publication. The clear first
    // withdraws a learn request the editor may have left, which would otherwise end learning in that block.
    auto& suppressor = session.processor.noiseSuppressor;
    juce::AudioBuffer<float> block(2, 64);
    juce::MidiBuffer midi;
    suppressor.profileExchange().clear();
    block.clear();
    session.processor.processBlock(block, midi);
    const auto last = uniformProfile(firstEditorTag + 7.0f);
    suppressor.profileExchange().publish(last.data(), true, 1.0f);
    block.clear();
    session.processor.processBlock(block, midi);
    EXPECT_TRUE(suppressor.profileExchange().isProfileActive());
    EXPECT_TRUE(std::equal(last.begin(), last.end(), suppressor.profileExchange().activeProfile()));

    suppressor.profileExchange().clear();
    session.processor.processBlock(block, midi);
    EXPECT_FALSE(suppressor.profileExchange().isProfileActive());
    EXPECT_TRUE(std::all_of(std::begin(suppressor.profileExchange().activeProfile()),
                            std::end(suppressor.profileExchange().activeProfile()),
                            [](float v) { return v == 0.0f; }));
}

/*
 * Feeds NaN, infinities and huge values to the processor and to its stages, and checks that the
 * damage stays finite and passes. The main test renders the same material with and without one bad
 * sample through render, which inspects the internal state block by block, and compares the two
 * outputs before the hit and after the stage's memory has run out. DirectChain runs the later
 * stages without the processor around them, once to show that ordinary audio comes out bit for bit
 * the same, and once to reach the stages' own recovery with samples the processor would hold back.
 */
#include "TestHelpers.h"
#include "dsp/SuppressorProbes.h"

#include "dsp/InputGuard.h"
#include "dsp/SampleStage.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testing_support;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
// Four seconds, or 375 blocks. With the hit near 1 s and the longest stage memory at 1.5 s, well
// over a second is left to compare.
constexpr int length = 4 * 48000;
// The first sample of a block about a second in.
constexpr int blockEdge = 94 * blockSize;

struct StageSetting
{
    const char* name;
    // Applied after the noise profile has been learned, so the setting does not affect the
    // learning pass.
    std::function<void(StillmoorAudioProcessor&)> set;
    // How long after the bad sample the stage may still differ from the clean render: its own memory.
    double memorySeconds;
};

// Each row turns one stage on ("gate" defaults to on, so it is turned off where another stage is meant).
std::vector<StageSetting> stageSettings()
{
    return {
        {"suppressor at hiss 1 with a profile",
         [](auto& p) { setParameter(p, "gate", 0.0f), setParameter(p, "hiss", 1.0f); }, 0.5},
        {"Gate A", [](auto& p) { setParameter(p, "gate", 0.0f), setParameter(p, "decimator", 0.5f); }, 0.5},
        {"Gate C", [](auto& p) { setParameter(p, "gate", 0.0f), setParameter(p, "tight", 0.5f); }, 0.1},
        {"Gate B at its default", [](auto&) {}, 0.3},
        {"Gate B at 1", [](auto& p) { setParameter(p, "gate", 1.0f); }, 0.3},
        {"tail on at 1000 ms",
         [](auto& p) { setParameter(p, "tail", 1.0f), setParameter(p, "tailLength", 1000.0f); }, 1.5},
        {"every stage off, the meters alone", [](auto& p) { setParameter(p, "gate", 0.0f); }, 0.1},
    };
}

struct BadSample
{
    const char* name;
    float value;
};

// The last two rows are finite, so a check with isfinite alone would accept them. Their squares
// exceed the float range of about 3.4e38 and become infinite in any power measurement.
const BadSample badSamples[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
                                {"+inf", std::numeric_limits<float>::infinity()},
                                {"-inf", -std::numeric_limits<float>::infinity()},
                                {"+1e30", 1e30f},
                                {"-1e30", -1e30f}};

enum class When
{
    midBlock,
    atABlockEdge,
    whileLearning
};

const char* whenName(When when)
{
    return when == When::midBlock       ? "mid-block"
           : when == When::atABlockEdge ? "at a block edge"
                                        : "while learning";
}

// The block edge is sample 48128. The other cases use 48329, which is 201 samples into the block
// and also off the 64-sample grid, since 48329 is 755 * 64 + 9.
int badPosition(When when)
{
    return when == When::atABlockEdge ? blockEdge : blockEdge + 201;
}

struct Render
{
    juce::AudioBuffer<float> output;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    int blocksWithNonFiniteState = 0;
};

// Reads the gates' filter memories, envelopes and smoothed levels, the tail's gain, both meters
// and the suppressor. Output alone would not be enough: a recursive value that has turned NaN
// stays NaN on every later update, even where a closed gate or a zero amount hides it from the
// audio.
bool stateFinite(StillmoorAudioProcessor& processor)
{
    ProcessorProbe probe{processor};
    const auto& a = probe.gateA().currentState();
    const auto& c = probe.gateC().currentState();
    const auto& b = probe.gateB().currentState();
    // A float added to a stage's state has to be listed here as well, or this check will not see
    // it.
    const float values[] = {a.gateAHighPassIn,
                            a.gateAHighPassOut,
                            a.gateAGainFilterIn,
                            a.gateAGainFilterOut,
                            a.gateALowIn[0],
                            a.gateALowIn[1],
                            a.gateALowOut[0],
                            a.gateALowOut[1],
                            a.gateAEnvelope,
                            a.gateAGain,
                            c.gateCPower,
                            c.gateCBridge[0],
                            c.gateCBridge[1],
                            b.gateBPeakPower,
                            b.gateBRmsPower,
                            b.gateBSmoothDb,
                            b.gateBFollowDb,
                            b.gateBFollowSpeed,
                            b.gateBLevelEstimateDb,
                            b.gateBModelDb,
                            b.gateBModelSpeed,
                            b.gateBPresenceSmooth,
                            b.gateBPresenceFollow,
                            b.gateBPresenceSpeed,
                            probe.tailShaper().appliedGain(),
                            processor.inputPeak.load(),
                            processor.outputPeak.load()};
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); }) &&
           suppressorStateFinite(processor.noiseSuppressor);
}

// The stage's setting on a processor that has learned the noise bed's profile, then the material in
// 512-sample blocks, with one bad sample on channel 0 if asked; while learning, a relearn runs from 0.5 s
// to 1.5 s.
Render render(const StageSetting& stage, When when, const BadSample* bad)
{
    // A new processor for each render, and the same noise seed, so a clean and a hostile render
    // differ in nothing but the bad sample.
    StillmoorAudioProcessor processor;
    prepare(processor, fs, 2, blockSize);
    auto bed = whiteNoise(2, 48000, 0.001f * std::sqrt(3.0f), 99);
    // The request toggles learning: the first call starts it, the second one after the noise bed
    // ends it.
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    processInBlocks(processor, bed, blockSize);
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    stage.set(processor);
    // Prepared a second time so the material meets freshly prepared stages and not what the
    // learning pass left in them.
    prepare(processor, fs, 2, blockSize);

    Render r;
    r.output = toneBurstsOverNoise(2, length / fs);
    // The sample goes into channel 0 alone, while the comparison later covers both channels, so
    // damage that spreads through shared gate state is seen too.
    if (bad != nullptr)
        r.output.setSample(0, badPosition(when), bad->value);

    if (when == When::whileLearning)
        processor.noiseSuppressor.profileExchange().requestLearnToggle();
    processInBlocks(processor, r.output, blockSize,
                    [&](int start)
                    {
                        // Counts blocks instead of stopping at the first, so the render runs to
                        // its end and the caller can still look at the recovery.
                        if (!stateFinite(processor))
                            ++r.blocksWithNonFiniteState;
                        if (when == When::whileLearning && start + blockSize == 72 * blockSize)
                            processor.noiseSuppressor.profileExchange().requestLearnToggle();
                    });
    r.inputPeak = processor.inputPeak.load();
    r.outputPeak = processor.outputPeak.load();
    return r;
}

// The stages after the suppressor, driven directly in the processor's order, without its input rule.
struct DirectChain
{
    stillmoor::GateA gateA;
    stillmoor::GateC gateC;
    stillmoor::GateB gateB;
    stillmoor::TailShaper tail;

    DirectChain()
    {
        gateA.prepare(fs, blockSize);
        gateC.prepare(fs, blockSize);
        gateB.prepare(fs, blockSize);
        tail.prepare(fs, blockSize);
    }

    // Gate A works through the whole block first. Gate C, Gate B and the tail only take their
    // settings in startBlock and then run together in processSampleStage, so all three startBlock
    // calls must come before it. The audio is changed in place.
    void run(juce::AudioBuffer<float>& block, float decimator, float tight, float gate, float tailOn,
             float tailLengthMs)
    {
        gateA.process(block, decimator);
        gateC.startBlock(tight);
        gateB.startBlock(gate, block.getNumChannels());
        tail.startBlock(tailOn, tailLengthMs);
        stillmoor::processSampleStage(block, gateC, gateB, tail);
    }
};

// Covers samples from up to but not including to, and needs two channels in both buffers. A NaN
// difference would be lost, because std::max keeps its first argument when the comparison is
// false, so check that the buffers are finite before relying on the result.
float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from,
                        int to)
{
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            largest = std::max(largest, std::abs(a.getSample(ch, i) - b.getSample(ch, i)));
    return largest;
}
} // namespace

// Seven settings, three positions and five bad values make 105 hostile renders against 21 clean
// ones; the clean render is shared by the five values.
TEST(HostileInput, EveryStageKeepsItsOutputFiniteAndComesBackToTheCleanRenderAfterOneBadSample)
{
    for (const auto& stage : stageSettings())
        for (const When when : {When::midBlock, When::atABlockEdge, When::whileLearning})
        {
            const auto clean = render(stage, when, nullptr);
            for (const auto& bad : badSamples)
            {
                SCOPED_TRACE(juce::String(stage.name) + ", " + bad.name + " " + whenName(when));
                const auto hostile = render(stage, when, &bad);

                // This has to hold before the differences below mean anything, hence the assertion
                // that ends the test.
                ASSERT_TRUE(allFinite(hostile.output));
                EXPECT_EQ(hostile.blocksWithNonFiniteState, 0)
                    << "a stage or meter carried a non-finite value";
                const int position = badPosition(when);
                // The suppressor designs each 64-sample sub-block's filter from a frame that ends with it.
                const int subBlockStart = position / 64 * 64;
                // Exact equality, because nothing before the hit's own sub-block may depend on it.
                // For sample 48329 the compared range ends at 48320.
                EXPECT_EQ(largestDifference(hostile.output, clean.output, 0, subBlockStart), 0.0f);

                // Within a millionth (-108 dB against the tone) once the stage's memory has passed: a gate
                // stuck open or shut, or a suppressor still poisoned, is off by orders of magnitude more.
                const int back = position + juce::roundToInt(stage.memorySeconds * fs);
                // For the tail this starts at 48329 + 72000 = 120329, for Gate C at 48329 + 4800 =
                // 53129.
                EXPECT_LE(largestDifference(hostile.output, clean.output, back, length), 1e-6f);
                // The meters fall by a tenth per block, so a 1e30 that had got in would still read
                // about 1e17 after the 280 blocks that follow.
                EXPECT_NEAR(hostile.inputPeak, clean.inputPeak, 1e-6f)
                    << "the input meter shows the signal again";
                EXPECT_NEAR(hostile.outputPeak, clean.outputPeak, 1e-6f)
                    << "the output meter shows the signal again";
            }
        }
}

TEST(HostileInput, ABypassedBlockKeepsEveryBadSampleAndTheMetersShowOnlyTheAudio)
{
    StillmoorAudioProcessor processor;
    prepare(processor, fs, 2, blockSize);
    setParameter(processor, "bypass", 1.0f);

    // One processor takes all five values in turn, so a meter spoiled by one of them could also
    // show up in the next round.
    for (const auto& bad : badSamples)
    {
        SCOPED_TRACE(bad.name);
        auto block = sine(2, blockSize, 440.0, 0.5f);
        block.setSample(1, 100, bad.value);
        const auto original = block;
        juce::MidiBuffer midi;
        processor.processBlock(block, midi);

        // The comparison has to be by bits, as a NaN never equals itself.
        EXPECT_TRUE(bitIdentical(block, original)) << "bypass leaves the audio untouched";
        // The tolerance is there because the samples need not fall exactly on the crest of the
        // sine.
        EXPECT_NEAR(processor.inputPeak.load(), 0.5f, 1e-4f);
        EXPECT_NEAR(processor.outputPeak.load(), 0.5f, 1e-4f);
    }
}

TEST(HostileInput, OrdinaryMaterialLeavesTheProcessorByteForByteWhatItsStagesMakeOfIt)
{
    // Every gate and the tail on; the material runs up to the largest sample still taken as audio, with
    // denormals and signed zeros in it. The processor's output must be exactly what the stages produce
    // when driven directly, block by block.
    auto material = toneBurstsOverNoise(2, 1.0);
    material.applyGain(0, 24000, 0.999e6f / material.getMagnitude(0, 24000)); // peaks just below the bound
    // Exactly at the limit, on both signs, to show that the limit itself still counts as audio.
    material.setSample(1, 20000, stillmoor::input::largestSample);
    material.setSample(0, 30000, std::numeric_limits<float>::denorm_min());
    // Negative zero equals zero under ==, so only the comparison by bits can tell whether the sign
    // survived.
    material.setSample(1, 30001, -0.0f);
    material.setSample(0, 30002, -stillmoor::input::largestSample);

    StillmoorAudioProcessor processor;
    // The gate, the tail length and the suppressor keep their defaults of 0.35, 85 ms and 0. The
    // direct chain gets the first two as arguments and has no suppressor, so the test also
    // requires that one to pass audio unchanged at 0.
    setParameter(processor, "decimator", 0.5f);
    setParameter(processor, "tight", 0.5f);
    setParameter(processor, "tail", 1.0f);
    prepare(processor, fs, 2, blockSize);
    auto throughProcessor = material;
    processInBlocks(processor, throughProcessor, blockSize);

    DirectChain chain;
    auto direct = material;
    for (int start = 0; start < direct.getNumSamples(); start += blockSize)
    {
        // 48000 samples make 93 full blocks and a last one of 384.
        const int n = std::min(blockSize, direct.getNumSamples() - start);
        // The view refers to the samples of direct without copying them, so the chain writes its
        // result straight into that buffer.
        juce::AudioBuffer<float> view(direct.getArrayOfWritePointers(), 2, start, n);
        // Scanned before the chain overwrites the view. A clean scan means the input rule has
        // nothing to replace, so the plain chain is a fair reference.
        ASSERT_TRUE(stillmoor::input::scan(view).clean) << start;
        chain.run(view, 0.5f, 0.5f, 0.35f, 1.0f, 85.0f);
    }

    EXPECT_TRUE(bitIdentical(throughProcessor, direct));
}

TEST(HostileInput, AStageWhoseStateWentNonFiniteStartsAgainFromItsResetStateAtTheEndOfTheBlock)
{
    // The processor never hands the stages such samples; here they are fed directly, as a fault inside the
    // chain would. Finite samples, however large, are the input rule's to refuse, not the stages'.
    const auto clean = toneBurstsOverNoise(2, 2.0 * blockSize / fs);
    // Returns a copy, so a stage can process it in place while the clean material stays intact for
    // the next use.
    const auto blockOf = [&clean](int index)
    {
        juce::AudioBuffer<float> block(2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, clean, ch, index * blockSize, blockSize);
        return block;
    };

    for (const auto& bad : {badSamples[0], badSamples[1], badSamples[2]})
    {
        SCOPED_TRACE(bad.name);
        auto hitBlock = blockOf(0);
        // Both channels are hit, at different places in the block, so a stage meets a second bad
        // sample after the first.
        hitBlock.setSample(0, 100, bad.value);
        hitBlock.setSample(1, 300, bad.value);

        {
            SCOPED_TRACE("Gate A");
            stillmoor::GateA hit, fresh;
            hit.prepare(fs, blockSize);
            fresh.prepare(fs, blockSize);
            auto first = hitBlock;
            hit.process(first, 1.0f);
            EXPECT_EQ(hit.gain(), 1.0f) << "reset";
            auto afterHit = blockOf(1), afterFresh = blockOf(1);
            hit.process(afterHit, 1.0f);
            // The fresh gate has never seen the first block, so equal output means the hit one
            // kept no trace of it.
            fresh.process(afterFresh, 1.0f);
            EXPECT_TRUE(allFinite(afterHit));
            EXPECT_TRUE(bitIdentical(afterHit, afterFresh)) << "the next block as from a preparation";
        }
        {
            SCOPED_TRACE("Gate C, Gate B and the tail");
            DirectChain chain;
            const auto run = [&chain](juce::AudioBuffer<float>& block)
            { chain.run(block, 0.0f, 1.0f, 1.0f, 1.0f, 1000.0f); };

            auto first = hitBlock;
            run(first);
            const auto& c = chain.gateC.currentState();
            EXPECT_TRUE(c.gateCPower == 0.0f && !c.gateCOpen && c.gateCBridge[0] == 0.0f) << "Gate C reset";
            // Gate B resets to a small positive power, 1e-12 or -120 dB, and not to zero as Gate C
            // does.
            EXPECT_EQ(chain.gateB.currentState().gateBPeakPower, 1e-12f) << "Gate B reset";
            EXPECT_TRUE(std::isfinite(chain.tail.appliedGain()));
            auto after = blockOf(1);
            run(after);
            EXPECT_TRUE(allFinite(after));
        }
    }
}

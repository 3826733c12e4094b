#include "TestHelpers.h"

#include <benchmark/benchmark.h>

#include <iterator>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The benchmark's noise: stereo, the same for every run.
juce::AudioBuffer<float> noise(int length, float amplitude)
{
    return whiteNoise(2, length, amplitude, 7);
}

// Processes stereo 48 kHz audio in blocks of hostBlockSize samples and reports seconds of audio per second
// of CPU.
void runBlocks(benchmark::State& state, StillmoorAudioProcessor& processor, int hostBlockSize = blockSize)
{
    auto source = noise(blockSize * 64, 0.05f);
    juce::AudioBuffer<float> block(2, hostBlockSize);
    juce::MidiBuffer midi;
    int offset = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, source, ch, offset, hostBlockSize);
        processor.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        offset = (offset + hostBlockSize) % source.getNumSamples();
    }

    state.counters["realtime"] =
        benchmark::Counter((double)state.iterations() * hostBlockSize / rate, benchmark::Counter::kIsRate);
}

void prepared(StillmoorAudioProcessor& processor)
{
    prepare(processor, rate, 2, blockSize);
}

void BM_Pass(benchmark::State& state)
{
    StillmoorAudioProcessor processor;
    prepared(processor);
    runBlocks(state, processor);
}
BENCHMARK(BM_Pass);

void BM_LearningOnly(benchmark::State& state)
{
    StillmoorAudioProcessor processor;
    prepared(processor);
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    runBlocks(state, processor);
}
BENCHMARK(BM_LearningOnly);

// A profile learned from just over a second of the benchmark's own kind of noise.
void learnNoiseProfile(StillmoorAudioProcessor& processor)
{
    auto learnSignal = noise(blockSize * 94, 0.05f);
    juce::MidiBuffer midi;
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    for (int start = 0; start < learnSignal.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block(learnSignal.getArrayOfWritePointers(), 2, start, blockSize);
        processor.processBlock(block, midi);
    }
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
}

// All three gates and the tail on.
void gatesOn(StillmoorAudioProcessor& processor)
{
    setParameter(processor, "gate", 0.35f);
    setParameter(processor, "tight", 0.5f);
    setParameter(processor, "decimator", 0.5f);
    setParameter(processor, "tail", 1.0f);
}

// Full suppression ("hiss" at 1) with a learned profile.
void BM_Suppressing(benchmark::State& state)
{
    StillmoorAudioProcessor processor;
    prepared(processor);
    learnNoiseProfile(processor);
    setParameter(processor, "hiss", 1.0f);
    runBlocks(state, processor);
}
BENCHMARK(BM_Suppressing);

// Every gate and the tail off ("gate" defaults to on), so the suppressor alone shapes the sound.
void gatesOff(StillmoorAudioProcessor& processor)
{
    setParameter(processor, "gate", 0.0f);
    setParameter(processor, "tight", 0.0f);
    setParameter(processor, "decimator", 0.0f);
    setParameter(processor, "tail", 0.0f);
}

// The suppressor alone: full suppression with a learned profile, every gate off.
void runSuppressorOnly(benchmark::State& state, int hostBlockSize)
{
    StillmoorAudioProcessor processor;
    prepared(processor);
    learnNoiseProfile(processor);
    setParameter(processor, "hiss", 1.0f);
    gatesOff(processor);
    runBlocks(state, processor, hostBlockSize);
}

void BM_SuppressorOnly(benchmark::State& state)
{
    runSuppressorOnly(state, blockSize);
}
BENCHMARK(BM_SuppressorOnly);

// The same in small host blocks: every block of up to 64 samples runs a full analysis and filter design,
// so a block of 16 costs nearly what one of 64 does. Arg: the host's block size.
void BM_SuppressorOnlyBlock(benchmark::State& state)
{
    runSuppressorOnly(state, (int)state.range(0));
}
BENCHMARK(BM_SuppressorOnlyBlock)->Arg(16)->Arg(32)->Arg(64);

// The gates alone, the suppressor passing.
void BM_GatesOnly(benchmark::State& state)
{
    StillmoorAudioProcessor processor;
    prepared(processor);
    gatesOn(processor);
    runBlocks(state, processor);
}
BENCHMARK(BM_GatesOnly);

// The whole chain: full suppression, every gate and the tail on.
void BM_FullChain(benchmark::State& state)
{
    StillmoorAudioProcessor processor;
    prepared(processor);
    learnNoiseProfile(processor);
    setParameter(processor, "hiss", 1.0f);
    gatesOn(processor);
    runBlocks(state, processor);
}
BENCHMARK(BM_FullChain);
} // namespace

BENCHMARK_MAIN();

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void setParameter(StillmoorAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

juce::AudioBuffer<float> noise(int length, float amplitude)
{
    juce::AudioBuffer<float> buffer(2, length);
    juce::Random random(7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample(ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// Processes stereo 48 kHz audio in 512-sample blocks and reports seconds of audio per second of CPU.
void runBlocks(benchmark::State& state, StillmoorAudioProcessor& processor)
{
    auto source = noise(blockSize * 64, 0.05f);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, source, ch, offset, blockSize);
        processor.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        offset = (offset + blockSize) % source.getNumSamples();
    }

    state.counters["realtime"] =
        benchmark::Counter((double)state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

void prepared(StillmoorAudioProcessor& processor)
{
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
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
    processor.noiseSuppressor.requestLearnToggle();
    runBlocks(state, processor);
}
BENCHMARK(BM_LearningOnly);

// All three gates and the tail on, the suppressor passing.
void gatesOn(StillmoorAudioProcessor& processor)
{
    setParameter(processor, "gate", 0.35f);
    setParameter(processor, "tight", 0.5f);
    setParameter(processor, "decimator", 0.5f);
    setParameter(processor, "tail", 1.0f);
}

void BM_GatesOnly(benchmark::State& state)
{
    StillmoorAudioProcessor processor;
    prepared(processor);
    gatesOn(processor);
    runBlocks(state, processor);
}
BENCHMARK(BM_GatesOnly);

// The whole chain: a profile learned from the benchmark's own noise, suppressed at full "hiss", every gate
// and the tail on.
void BM_FullChain(benchmark::State& state)
{
    StillmoorAudioProcessor processor;
    prepared(processor);

    auto learnSource = noise(blockSize, 0.05f);
    juce::MidiBuffer midi;
    processor.noiseSuppressor.requestLearnToggle();
    for (int block = 0; block < (int)(rate / blockSize) + 1; ++block)
    {
        auto copy = learnSource;
        processor.processBlock(copy, midi);
    }
    processor.noiseSuppressor.requestLearnToggle();

    setParameter(processor, "hiss", 1.0f);
    gatesOn(processor);
    runBlocks(state, processor);
}
BENCHMARK(BM_FullChain);
} // namespace

BENCHMARK_MAIN();

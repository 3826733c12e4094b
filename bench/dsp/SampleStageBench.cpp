#include "TestHelpers.h"

#include "dsp/GateA.h"
#include "dsp/GateB.h"
#include "dsp/GateC.h"
#include "dsp/SampleStage.h"
#include "dsp/TailShaper.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A second of stereo white noise, walked through in host blocks.
struct NoiseBlocks
{
    juce::AudioBuffer<float> source, block{2, blockSize};
    int offset = 0;

    explicit NoiseBlocks(float amplitude) : source(testing_support::whiteNoise(2, 48000, amplitude, 7)) {}

    juce::AudioBuffer<float>& next()
    {
        if (offset + blockSize > source.getNumSamples())
            offset = 0;
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, source, ch, offset, blockSize);
        offset += blockSize;
        return block;
    }
};

void reportRealtime(benchmark::State& state)
{
    state.counters["realtime"] =
        benchmark::Counter((double)state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

// Gate C, Gate B and the tail on 512-sample blocks. Args: "tight", "gate" and "tail" in hundredths, and
// the noise's amplitude in dBFS. With every stage off and quiet noise this is what the suppressor leaves the
// stage: Gate B's state runs all the same.
void BM_SampleStage(benchmark::State& state)
{
    const float tight = (float)state.range(0) / 100.0f, gate = (float)state.range(1) / 100.0f,
                tail = (float)state.range(2) / 100.0f;
    NoiseBlocks noise(juce::Decibels::decibelsToGain((float)state.range(3)));
    stillmoor::GateC gateC;
    stillmoor::GateB gateB;
    stillmoor::TailShaper tailShaper;
    gateC.prepare(rate, blockSize);
    gateB.prepare(rate, blockSize);
    tailShaper.prepare(rate, blockSize);

    const juce::ScopedNoDenormals noDenormals; // as the processor runs its stages
    for (auto _ : state)
    {
        auto& block = noise.next();
        gateC.startBlock(tight);
        gateB.startBlock(gate, 2);
        tailShaper.startBlock(tail, 300.0f);
        benchmark::DoNotOptimize(stillmoor::processSampleStage(block, gateC, gateB, tailShaper));
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
    reportRealtime(state);
}
BENCHMARK(BM_SampleStage)->Args({0, 0, 0, -60})->Args({50, 35, 100, -26});

// Gate A on 512-sample blocks of noise at -26 dBFS. Arg: "decimator" in hundredths.
void BM_GateA(benchmark::State& state)
{
    const float decimator = (float)state.range(0) / 100.0f;
    NoiseBlocks noise(0.05f);
    stillmoor::GateA gate;
    gate.prepare(rate, blockSize);

    const juce::ScopedNoDenormals noDenormals; // as the processor runs its stages
    for (auto _ : state)
    {
        auto& block = noise.next();
        gate.process(block, decimator);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
    reportRealtime(state);
}
BENCHMARK(BM_GateA)->Arg(50);
} // namespace

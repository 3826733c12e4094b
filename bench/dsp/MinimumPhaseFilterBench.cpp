#include "dsp/MinimumPhaseFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace stillmoor;

namespace
{
// Gains a suppressing sub-block might hand over: a smooth dip across the band with a ripple on it.
void typicalGains(float (&gains)[numBins])
{
    for (int k = 0; k < numBins; ++k)
        gains[k] = 0.2f + 0.6f * (0.5f + 0.5f * std::cos(0.05f * (float)k)) * (float)k / (float)numBins;
}

// One filter design, as every suppressing sub-block runs it.
void BM_FilterDesign(benchmark::State& state)
{
    static MinimumPhaseFilter filter;
    filter.prepare();
    float gains[numBins];
    typicalGains(gains);

    for (auto _ : state)
    {
        filter.design(gains);
        benchmark::DoNotOptimize(filter.taps());
    }
}
BENCHMARK(BM_FilterDesign);

// The crossfaded filtering of one stereo sub-block of 64 samples.
void BM_FilterStereoSubBlock(benchmark::State& state)
{
    static MinimumPhaseFilter filter;
    filter.prepare();
    float gains[numBins];
    typicalGains(gains);
    filter.design(gains);
    filter.design(gains);

    float left[subBlockSize], right[subBlockSize];
    for (int i = 0; i < subBlockSize; ++i)
    {
        left[i] = std::sin(0.1f * (float)i);
        right[i] = std::cos(0.07f * (float)i);
    }
    float* channels[2] = {left, right};

    for (auto _ : state)
    {
        filter.filter(channels, 2, subBlockSize);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
}
BENCHMARK(BM_FilterStereoSubBlock);
} // namespace

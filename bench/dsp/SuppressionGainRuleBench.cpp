#include "dsp/SuppressionGainRule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace stillmoor;

namespace
{
// One suppressing sub-block's gains at full amount: a frame of white noise against a profile of the same
// noise, so most bins fall below the subtracted profile, as they do between words.
void BM_GainRule(benchmark::State& state)
{
    static SuppressionGainRule rule;
    rule.prepare(48000.0);
    float power[numBins], profile[numBins];
    std::mt19937 random(5);
    std::exponential_distribution<float> binPower(1.0f);
    for (int k = 0; k < numBins; ++k)
    {
        profile[k] = 1.0f;
        power[k] = binPower(random);
    }

    for (auto _ : state)
    {
        rule.update(power, profile, 1.0f, 0.01f);
        benchmark::DoNotOptimize(rule.smoothedGains());
    }
}
BENCHMARK(BM_GainRule);
} // namespace

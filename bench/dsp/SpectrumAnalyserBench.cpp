#include "dsp/SpectrumAnalyser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace stillmoor;

namespace
{
// The power spectrum of the windowed FIFO, as every sub-block of the suppressor forms it.
void BM_AnalyseFrame(benchmark::State& state)
{
    auto analyser = std::make_unique<SpectrumAnalyser>();
    analyser->prepare(48000.0);
    float samples[fftSize];
    for (int n = 0; n < fftSize; ++n)
        samples[n] = 0.3f * std::sin(0.01f * (float)(n * n % 977));
    analyser->shiftIntoFifo(samples, fftSize);

    for (auto _ : state)
    {
        analyser->analyseFrame();
        benchmark::DoNotOptimize(analyser->framePower());
    }
}
BENCHMARK(BM_AnalyseFrame);
} // namespace

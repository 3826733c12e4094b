#include "dsp/math/VectorFft.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

namespace
{
// One complex transform of the engine JUCE picked, at the design's (9) and the analysis' (10) order: a
// suppressing sub-block runs one of order 10 and three of order 9, a floor under its cost.
void BM_EngineTransform(benchmark::State& state)
{
    const int order = (int)state.range(0);
    const juce::dsp::FFT fft(order);
    std::vector<std::complex<float>> in((size_t)fft.getSize()), out(in.size());
    juce::Random random(3);
    for (auto& v : in)
        v = {random.nextFloat(), 0.0f};

    for (auto _ : state)
    {
        fft.perform(in.data(), out.data(), false);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EngineTransform)->Arg(9)->Arg(10);

// The suppressor's own complex transforms: a suppressing sub-block runs one of order 9 (the analysis of
// 1024 real samples) and three of order 8 (the design on 512 real values).
template <int order> void BM_SuppressorTransform(benchmark::State& state)
{
    const stillmoor::VectorFft<order> fft;
    std::vector<float> re(1 << order), im(re.size()), outRe(re.size()), outIm(re.size());
    juce::Random random(3);
    for (auto& v : re)
        v = random.nextFloat();

    for (auto _ : state)
    {
        fft.forward(re.data(), im.data(), outRe.data(), outIm.data());
        benchmark::DoNotOptimize(outRe.data());
    }
}
BENCHMARK(BM_SuppressorTransform<8>);
BENCHMARK(BM_SuppressorTransform<9>);
} // namespace

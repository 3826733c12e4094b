#include "dsp/math/VectorFft.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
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

std::vector<float> noiseValues(int size)
{
    juce::Random random(5);
    std::vector<float> values((size_t)size);
    for (auto& v : values)
        v = random.nextFloat() - 0.5f;
    return values;
}

// The real transforms as a suppressing sub-block calls them: the analysis of 1024 samples, and the
// design's three of 512 (the even log spectrum, the folded cepstrum with its upper half zero, and the
// first 128 samples back).
void BM_AnalysisTransform(benchmark::State& state)
{
    const stillmoor::RealVectorFft<10> fft;
    const auto x = noiseValues(1024);
    std::vector<float> binRe(513), binIm(513);
    for (auto _ : state)
    {
        fft.forward(x.data(), binRe.data(), binIm.data());
        benchmark::DoNotOptimize(binRe.data());
    }
}
BENCHMARK(BM_AnalysisTransform);

void BM_DesignTransformOfEven(benchmark::State& state)
{
    const stillmoor::RealVectorFft<9> fft;
    const auto x = noiseValues(264);
    std::vector<float> binRe(264);
    for (auto _ : state)
    {
        fft.forwardOfEven(x.data(), binRe.data());
        benchmark::DoNotOptimize(binRe.data());
    }
}
BENCHMARK(BM_DesignTransformOfEven);

void BM_DesignTransformOfFolded(benchmark::State& state)
{
    const stillmoor::RealVectorFft<9> fft;
    auto x = noiseValues(512);
    std::fill(x.begin() + 257, x.end(), 0.0f);
    std::vector<float> binRe(264), binIm(264);
    for (auto _ : state)
    {
        fft.forwardOfLowerHalf(x.data(), binRe.data(), binIm.data());
        benchmark::DoNotOptimize(binRe.data());
    }
}
BENCHMARK(BM_DesignTransformOfFolded);

void BM_DesignTransformBack(benchmark::State& state)
{
    const stillmoor::RealVectorFft<9> fft;
    const auto binRe = noiseValues(264), binIm = noiseValues(264);
    std::vector<float> x(128);
    for (auto _ : state)
    {
        fft.inverseFirst(binRe.data(), binIm.data(), x.data(), 128);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_DesignTransformBack);
} // namespace

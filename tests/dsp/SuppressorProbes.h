#pragma once

#include "dsp/NoiseSuppressor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// White-box access for the tests: states that take hours of audio to reach, values no input gives, and a
// publication held open.
struct SpectrumAnalyserProbe
{
    static int32_t& learnedSamples(SpectrumAnalyser& a) { return a.learned; }
    static double* learnAccumulator(SpectrumAnalyser& a) { return a.learnAccumulator; }
};

struct NoiseSuppressorProbe
{
    static SpectrumAnalyser& analyser(NoiseSuppressor& ns) { return ns.analysis; }
};

struct ProfileExchangeProbe
{
    static std::atomic<int32_t>& publishersWriting(ProfileExchange& e) { return e.publishersWriting; }
    static std::atomic_flag& publishing(ProfileExchange& e) { return e.publishing; }
};

// Every value the suppressor carries from one block to the next is finite: the FIFO and the frame, the mean
// square, the gains, both filters and their history, the learning sums and the progress.
inline bool suppressorStateFinite(NoiseSuppressor& ns)
{
    const auto finite = [](const float* begin, const float* end)
    { return std::all_of(begin, end, [](float v) { return std::isfinite(v); }); };
    auto& analyser = NoiseSuppressorProbe::analyser(ns);
    const double* sums = SpectrumAnalyserProbe::learnAccumulator(analyser);
    const auto& gains = ns.gainRule();
    const auto& filter = ns.filter();
    return finite(std::begin(analyser.fifo()), std::end(analyser.fifo())) &&
           finite(std::begin(analyser.framePower()), std::end(analyser.framePower())) &&
           analyser.meanSquareIsSound() &&
           std::all_of(sums, sums + stillmoor::numBins, [](double v) { return std::isfinite(v); }) &&
           finite(std::begin(gains.smoothedGains()), std::end(gains.smoothedGains())) &&
           finite(std::begin(filter.taps()), std::end(filter.taps())) &&
           finite(std::begin(filter.previousTaps()), std::end(filter.previousTaps())) &&
           finite(filter.delayLine(0), filter.delayLine(0) + 2 * stillmoor::firLength) &&
           finite(filter.delayLine(1), filter.delayLine(1) + 2 * stillmoor::firLength) &&
           std::isfinite(ns.getSmoothedAmount()) && std::isfinite(ns.profileExchange().learnProgress());
}

#pragma once

#include "dsp/NoiseSuppressor.h"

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

#pragma once

#include "dsp/CoefficientCache.h"

namespace stillmoor
{
// The tail shaper slows the falls of the gates' combined gain: fast (2 ms) down to -18 dB, then at the tail
// length; rises pass at once.
class TailShaper
{
public:
    void prepare(double sampleRate, int maximumBlockSize) noexcept;
    void reset() noexcept;

    // Derives the block's constants from "tail" and "tailLength"; called at the start of every block.
    void startBlock(float tail, float tailLengthMs) noexcept;

    // The gains of a run of up to stageRunLength samples, shaped in place, one after the other.
    void processRun(float* gains, int n) noexcept;

    // What the stage derives once per block from the sample rate, "tail" and "tailLength".
    struct Coefficients
    {
        bool on;
        float fastCoefficient, slowCoefficient;
    };
    static Coefficients coefficients(double sampleRate, float tail, float tailLengthMs) noexcept;

    // Called once at the end of every block: a gain that went non-finite starts again from the reset state.
    void resetIfNotFinite() noexcept;

    // The gain applied at the last sample processed.
    float appliedGain() const noexcept { return tailGain; }

private:
    friend struct StageProbe; // tests set a state directly

    double sampleRate = 48000.0;
    Coefficients blockCoefficients{};
    CoefficientCache<Coefficients, float, float> coefficientCache;
    float tailGain = 1.0f;
};
} // namespace stillmoor

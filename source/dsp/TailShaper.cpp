#include "dsp/TailShaper.h"

#include "dsp/StageRun.h"
#include "dsp/math/FourLaneVectors.h"
#include "dsp/math/GateMath.h"

#include <algorithm>
#include <cmath>

namespace stillmoor
{
void TailShaper::prepare(double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    coefficientCache.forget();
    reset();
}

void TailShaper::reset() noexcept
{
    tailGain = 1.0f;
}

void TailShaper::resetIfNotFinite() noexcept
{
    if (!std::isfinite(tailGain))
        reset();
}

void TailShaper::startBlock(float tail, float tailLengthMs) noexcept
{
    blockCoefficients = coefficientCache.get(
        [this](float t, float length) { return coefficients(sampleRate, t, length); }, tail, tailLengthMs);
}

TailShaper::Coefficients TailShaper::coefficients(double fs, float tail, float tailLengthMs) noexcept
{
    Coefficients k{};
    k.on = tail >= 0.5f;
    // A fall is followed with 2 ms down to -18 dB and with the tail length (at least 1 ms) below it.
    k.fastCoefficient = onePoleCoefficient(0.002, fs);
    const float seconds = std::max(std::clamp(tailLengthMs, 0.0f, 1000.0f) * 0.001f, 0.001f);
    k.slowCoefficient = onePoleCoefficient(seconds, fs);
    return k;
}

STILLMOOR_VECTOR_CLONES void TailShaper::processRun(float* gains, int n) noexcept
{
    const Coefficients tail = blockCoefficients;
    if (!tail.on)
    {
        if (n > 0)
            tailGain = gains[n - 1];
        return;
    }

    // The gains' share of both steps is formed for the whole run first, and both steps are taken before the
    // choice between them, so the loop carries a multiply, an add, the choice and the larger-of alone.
    float fastShare[stageRunLength], slowShare[stageRunLength];
    for (int i = 0; i < n; ++i)
    {
        fastShare[i] = gains[i] * (1.0f - tail.fastCoefficient);
        slowShare[i] = gains[i] * (1.0f - tail.slowCoefficient);
    }
    float previous = tailGain;
    for (int i = 0; i < n; ++i)
    {
        const float fast = fastShare[i] + previous * tail.fastCoefficient;
        const float slow = slowShare[i] + previous * tail.slowCoefficient;
        // Towards the gain applied before: above the gain only while it falls (below previous), so the larger
        // of the two is the shaped gain on a fall and the gain itself otherwise.
        previous = std::max(gains[i], previous > 0.12589253f ? fast : slow);
        gains[i] = previous;
    }
    tailGain = previous;
}
} // namespace stillmoor

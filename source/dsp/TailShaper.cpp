#include "dsp/TailShaper.h"

#include "dsp/math/GateMath.h"

#include <algorithm>

namespace stillmoor
{
void TailShaper::prepare(double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void TailShaper::reset() noexcept
{
    tailGain = 1.0f;
}

void TailShaper::startBlock(float tail, float tailLengthMs) noexcept
{
    blockCoefficients = coefficients(sampleRate, tail, tailLengthMs);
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

void TailShaper::processRun(float* gains, int n) noexcept
{
    const Coefficients tail = blockCoefficients;
    float previous = tailGain;
    for (int i = 0; i < n; ++i)
    {
        float g = gains[i];
        if (tail.on)
        {
            const float k = previous > 0.12589253f ? tail.fastCoefficient : tail.slowCoefficient;
            // Towards the gain applied before: above g only while the gain falls (g < previous), so the
            // larger of the two is the shaped gain on a fall and g itself otherwise.
            g = std::max(g, g * (1.0f - k) + previous * k);
        }
        previous = g;
        gains[i] = g;
    }
    tailGain = previous;
}
} // namespace stillmoor

/*
 * Measures the first two channels of an audio block against a magnitude bound and can zero the
 * samples that break it. scan takes both answers in one vector pass, and its peak also counts
 * samples beyond the bound. For a block that fails, peakWithin gives the peak without those
 * samples and silenceBeyond overwrites them in place. All three treat NaN as out of bounds.
 */
#include "dsp/InputGuard.h"

#include "dsp/math/FourLaneVectors.h"

#include <algorithm>
#include <cmath>

namespace stillmoor::input
{
namespace
{
using simd::IVec;
using simd::Vec;

// False for NaN as well, since every comparison with NaN is.
bool isWithin(float x, float bound) noexcept
{
    return std::abs(x) <= bound;
}

int numScannedChannels(const juce::AudioBuffer<float>& buffer) noexcept
{
    return std::min(buffer.getNumChannels(), 2);
}
} // namespace

BlockScan scan(const juce::AudioBuffer<float>& buffer, float bound) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const Vec bounds = simd::splat(bound);
    // Clearing the top bit drops a float's sign: -0.5f, 0xbf000000, becomes 0x3f000000, which is
    // 0.5f.
    const IVec magnitudeBits = simd::IVec{} + 0x7fffffff;
    // Two vectors a step, each with a peak of its own, so that one's comparisons need not wait for the
    // other's.
    Vec peak[2] = {simd::splat(0.0f), simd::splat(0.0f)};
    // All bits set; each comparison yields all ones or all zeros per lane, so one failure clears
    // its lane for the rest of the scan.
    IVec within = simd::IVec{} - 1;
    float tailPeak = 0.0f;
    bool tailWithin = true;

    const auto take = [&](const float* x, Vec& p)
    {
        const Vec magnitude = (Vec)((IVec)simd::load(x) & magnitudeBits);
        // False for NaN, so the lane keeps its earlier peak.
        const IVec larger = magnitude > p;
        p = (Vec)(((IVec)magnitude & larger) | ((IVec)p & ~larger));
        within &= magnitude <= bounds;
    };

    for (int ch = 0; ch < numScannedChannels(buffer); ++ch)
    {
        const float* x = buffer.getReadPointer(ch);
        int i = 0;
        for (; i + 2 * simd::lanes <= numSamples; i += 2 * simd::lanes)
        {
            take(x + i, peak[0]);
            take(x + i + simd::lanes, peak[1]);
        }
        // The samples left over: with four lanes, a block of 70 leaves 6 here.
        for (; i < numSamples; ++i)
        {
            // The order of arguments matters: std::max returns its first when the second is NaN.
            tailPeak = std::max(tailPeak, std::abs(x[i]));
            tailWithin = tailWithin && isWithin(x[i], bound);
        }
    }

    float lanePeak = 0.0f;
    for (const Vec& p : peak)
        lanePeak = std::max(lanePeak, std::max(std::max(p[0], p[1]), std::max(p[2], p[3])));
    const bool laneWithin = (within[0] & within[1] & within[2] & within[3]) != 0;
    return {std::max(lanePeak, tailPeak), laneWithin && tailWithin};
}

float peakWithin(const juce::AudioBuffer<float>& buffer, float bound) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < numScannedChannels(buffer); ++ch)
    {
        const float* x = buffer.getReadPointer(ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (isWithin(x[i], bound))
                peak = std::max(peak, std::abs(x[i]));
    }
    return peak;
}

void silenceBeyond(juce::AudioBuffer<float>& buffer, float bound) noexcept
{
    for (int ch = 0; ch < numScannedChannels(buffer); ++ch)
    {
        float* x = buffer.getWritePointer(ch);
        // Negating the test, rather than comparing with greater-than, catches NaN too.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!isWithin(x[i], bound))
                x[i] = 0.0f;
    }
}
} // namespace stillmoor::input

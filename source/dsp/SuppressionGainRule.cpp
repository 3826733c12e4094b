#include "dsp/SuppressionGainRule.h"

#include "dsp/math/FourLaneVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
using namespace stillmoor;

struct SubtractionLaw
{
    float overSubtraction; // times the profile taken off each bin's power
    float floorGain;       // linear; no bin is suppressed below it
};

// Three straight pieces over the smoothed amount, continuous at the seams: the over-subtraction rises from
// 0 to 2.5 and the floor falls from 0 dB to -30 dB.
SubtractionLaw subtractionLaw(float s) noexcept
{
    float a = 0.0f, floorDb = 0.0f;
    if (s <= 0.0f)
    {
    }
    else if (s <= 0.33333334f)
    {
        const float t = s / 0.33333334f;
        a = t;
        floorDb = -12.0f * t;
    }
    else if (s <= 0.6666667f)
    {
        const float t = (s - 0.33333334f) / 0.33333334f;
        a = 1.0f + 0.5f * t;
        floorDb = -12.0f - 8.0f * t;
    }
    else
    {
        // 1 - 0.6666667 in float, so that s = 1 lands exactly on t = 1.
        const float t = (s - 0.6666667f) / 0.33333331f;
        a = 1.5f + t;
        floorDb = -20.0f - 10.0f * t;
    }
    return {a, std::pow(10.0f, floorDb / 20.0f)};
}

// In four partial sums: the same terms as one running sum, in another order.
double sumAsDouble(const float (&values)[numBins]) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= numBins; k += 4)
    {
        s0 += (double)values[k];
        s1 += (double)values[k + 1];
        s2 += (double)values[k + 2];
        s3 += (double)values[k + 3];
    }
    for (; k < numBins; ++k)
        s0 += (double)values[k];
    return (s0 + s1) + (s2 + s3);
}
} // namespace

void SuppressionGainRule::prepare(double sampleRate) noexcept
{
    // The bins up to about 150 Hz.
    lowBinLimit = std::min(std::max((int)std::ceil(153600.0 / sampleRate), 1), numBins - 1);
    reset();
}

void SuppressionGainRule::reset() noexcept
{
    setToIdentity();
    levelTracker = 0.0f;
    levelTrackerReady = false;
}

STILLMOOR_VECTOR_CLONES void SuppressionGainRule::update(const float (&framePower)[numBins],
                                                         const float (&profile)[numBins], float amount,
                                                         float meanSquare) noexcept
{
    atIdentity = false;
    const auto law = subtractionLaw(amount);

    for (int k = 0; k < numBins; ++k)
    {
        const float p = std::max(framePower[k], 1e-30f);
        raw[k] = std::sqrt(std::max(p - law.overSubtraction * profile[k], 0.0f) / p);
    }

    // Three-bin average, the edge bins counted twice, then held between the floor and 1.
    float gains[numBins];
    gains[0] = (raw[0] + raw[0] + raw[1]) / 3.0f;
    for (int k = 1; k < numBins - 1; ++k)
        gains[k] = (raw[k - 1] + raw[k] + raw[k + 1]) / 3.0f;
    gains[numBins - 1] = (raw[numBins - 2] + raw[numBins - 1] + raw[numBins - 1]) / 3.0f;
    // Written without branches, so it compiles to vector minima and maxima. A gain that is not a number
    // (from a frame whose power is not) fails both tests and rests on the floor, so the smoothed gains,
    // convex mixes of held gains, stay finite.
    for (int k = 0; k < numBins; ++k)
    {
        const float raised = gains[k] >= law.floorGain ? gains[k] : law.floorGain;
        gains[k] = raised <= 1.0f ? raised : 1.0f;
    }

    // A loud onset well above the profile passes unsuppressed, so attacks are not smeared by the filter.
    if (meanSquare > 0.0f && levelTrackerReady)
    {
        const float jumpDb =
            10.0f * std::log10(std::max(meanSquare, 1e-20f) / std::max(levelTracker, 1e-20f));
        trackLevel(meanSquare);
        // The frame's power is summed only for a jump, which is rare: the sum is one long chain of additions.
        if (jumpDb > 9.0f)
        {
            const double ratio = sumAsDouble(framePower) / std::max(profileSum(profile), 1e-30);
            const float snrDb = 10.0f * std::log10((float)std::max(ratio, 1e-30));
            if (snrDb > 12.0f)
                std::fill(std::begin(gains), std::end(gains), 1.0f);
        }
    }
    else
    {
        trackLevel(meanSquare);
    }

    // Gains rise fast and fall fast, except in the lowest bins (up to about 150 Hz), where a quick fall
    // would be heard as a flutter of the bass.
    for (int k = 0; k <= lowBinLimit; ++k)
    {
        const float d = gains[k] - smoothed[k];
        smoothed[k] += (d < 0.0f ? 0.08f : 0.25f) * d;
    }
    for (int k = lowBinLimit + 1; k < numBins; ++k)
        smoothed[k] += 0.25f * (gains[k] - smoothed[k]);
}

double SuppressionGainRule::profileSum(const float (&profile)[numBins]) noexcept
{
    // Compared by their bits, so a profile whose values are all equal to the summed one has its sum.
    if (std::memcmp(profile, summedProfile, sizeof summedProfile) != 0)
    {
        std::memcpy(summedProfile, profile, sizeof summedProfile);
        summedProfileTotal = sumAsDouble(profile);
    }
    return summedProfileTotal;
}

void SuppressionGainRule::setToIdentity() noexcept
{
    std::fill(std::begin(smoothed), std::end(smoothed), 1.0f);
    std::fill(std::begin(raw), std::end(raw), 1.0f);
    atIdentity = true;
}

void SuppressionGainRule::trackLevel(float meanSquare) noexcept
{
    if (levelTrackerReady)
    {
        levelTracker = 0.7f * levelTracker + 0.3f * meanSquare;
    }
    else
    {
        levelTracker = meanSquare;
        levelTrackerReady = true;
    }
}

void SuppressionGainRule::pass(float meanSquare) noexcept
{
    if (!atIdentity)
        setToIdentity();

    trackLevel(meanSquare);
}

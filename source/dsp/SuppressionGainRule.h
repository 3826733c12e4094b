#pragma once

#include "dsp/SuppressorSizes.h"

// The per-bin gains of spectral subtraction: from a frame's power and the noise profile, at an amount from
// 0 to 1, smoothed across bins and over time, with loud onsets passed unsuppressed. The slow level tracker
// that recognises an onset runs in every sub-block, suppressed or not.
class SuppressionGainRule
{
public:
    // The low-bin limit of the slow fall for the rate, then reset.
    void prepare(double sampleRate) noexcept;
    // Gains back to 1 and the level tracker empty.
    void reset() noexcept;

    // One suppressed sub-block: the frame's gains, then the tracker advanced by the sub-block's mean square.
    void update(const float (&framePower)[stillmoor::numBins], const float (&profile)[stillmoor::numBins],
                float amount, float meanSquare) noexcept;
    // A sub-block that is not suppressed: the gains return to 1 and the tracker runs on.
    void pass(float meanSquare) noexcept;

    // The gains the filter is designed from, and the subtraction gains of the last frame.
    const float (&smoothedGains() const noexcept)[stillmoor::numBins] { return smoothed; }
    const float (&rawGains() const noexcept)[stillmoor::numBins] { return raw; }
    // The tracker holds a level since the last reset.
    bool hasLevelReference() const noexcept { return levelTrackerReady; }

private:
    void trackLevel(float meanSquare) noexcept;
    void setToIdentity() noexcept;

    // The profile's total power changes only with the profile: kept with the profile it was summed from.
    double profileSum(const float (&profile)[stillmoor::numBins]) noexcept;

    float summedProfile[stillmoor::numBins] = {};
    double summedProfileTotal = 0.0;
    float smoothed[stillmoor::numBins] = {};
    float raw[stillmoor::numBins] = {};
    float levelTracker = 0.0f;
    bool levelTrackerReady = false;
    int lowBinLimit = 4;
    // The gains hold 1 since the last pass or reset, so a run of pass sub-blocks need not rewrite them.
    bool atIdentity = false;
};

/*
 * Resets Gate B's running levels to a common floor: a power of 1e-12 is -120 dB, and its logarithm
 * stays finite.
 */
#include "PluginProcessor.h"

void StillmoorAudioProcessor::resetGateB() noexcept
{
    gateBPeakPower = 1e-12f;
    gateBRmsPower = 1e-12f;
    gateBSmoothDb = -120.0f;
    gateBFollowDb = -120.0f;
    gateBFollowSpeed = 0.0f;
    gateBLevelEstimateDb = -120.0f;
    gateBModelDb = -120.0f;
    gateBModelSpeed = 0.0f;
    gateBPresenceSmooth = 0.0f;
    gateBPresenceFollow = 0.0f;
    gateBPresenceSpeed = 0.0f;
}

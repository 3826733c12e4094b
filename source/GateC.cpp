/*
 * Returns Gate C to closed, with its power and bridge state zeroed.
 */
#include "PluginProcessor.h"

void StillmoorAudioProcessor::resetGateC() noexcept
{
    gateCPower = 0.0f;
    gateCOpen = false;
    gateCBridge[0] = gateCBridge[1] = 0.0f;
}

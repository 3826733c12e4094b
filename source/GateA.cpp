/*
 * Clears Gate A's filter memories, envelope and flush counter to zero, but sets the gain to 1,
 * which is unity, not silence.
 */
#include "PluginProcessor.h"

void StillmoorAudioProcessor::resetGateA() noexcept
{
    gateAHighPassIn = gateAHighPassOut = 0.0f;
    gateAGainFilterIn = gateAGainFilterOut = 0.0f;
    gateALowIn[0] = gateALowIn[1] = 0.0f;
    gateALowOut[0] = gateALowOut[1] = 0.0f;
    gateAEnvelope = 0.0f;
    gateAGain = 1.0f;
    gateAFlushCounter = 0;
}

void StillmoorAudioProcessor::processGateA(juce::AudioBuffer<float>&, float) noexcept {}

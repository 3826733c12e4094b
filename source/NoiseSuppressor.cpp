#include "NoiseSuppressor.h"

NoiseSuppressor::NoiseSuppressor() { resetDsp(); }

void NoiseSuppressor::prepare (double processorSampleRate, int numInputChannels)
{
    sampleRate = processorSampleRate;
    numChannels = numInputChannels < 2 ? 1 : 2;
    resetDsp();
}

void NoiseSuppressor::resetDsp() { appliedGeneration = 0; }

void NoiseSuppressor::takeLearnToggle() {}

void NoiseSuppressor::applyPendingProfile() {}

void NoiseSuppressor::process (juce::AudioBuffer<float>&, float) {}

void NoiseSuppressor::publishProfile (const float*, bool, float) noexcept {}

void NoiseSuppressor::clearProfile() noexcept {}

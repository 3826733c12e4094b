/*
 * Reports a value-initialised GateActivity and leaves the buffer as it came.
 */
#include "PluginProcessor.h"

StillmoorAudioProcessor::GateActivity
StillmoorAudioProcessor::processSampleStage(juce::AudioBuffer<float>&, const ParameterSnapshot&) noexcept
{
    return {};
}

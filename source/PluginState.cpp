/*
 * Adds nothing to the host's saved state and ignores any handed back.
 */
#include "PluginProcessor.h"

void StillmoorAudioProcessor::getStateInformation(juce::MemoryBlock&) {}

void StillmoorAudioProcessor::setStateInformation(const void*, int) {}

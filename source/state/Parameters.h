#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host parameters: their IDs, and (in the layout) their names, ranges and defaults. The processor, the
// editor's attachments, the state and the headless host all take them from here.
namespace stillmoor::parameters
{
inline constexpr const char* gate = "gate";
inline constexpr const char* hiss = "hiss";
inline constexpr const char* tight = "tight";
inline constexpr const char* decimator = "decimator";
inline constexpr const char* tail = "tail";
inline constexpr const char* tailLength = "tailLength";
inline constexpr const char* bypass = "bypass";

// Every ID, in the order of the layout.
inline constexpr const char* allIds[] = {gate, hiss, tight, decimator, tail, tailLength, bypass};

// A stage whose knob is at or below this value is off: the gates, the suppressor and their readouts agree.
inline constexpr float stageOffBound = 0.0001f;

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace stillmoor::parameters

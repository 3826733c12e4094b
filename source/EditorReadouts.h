#pragma once

#include <juce_core/juce_core.h>

// The texts of the editor's value boxes and of its tail readout, built from the controls' values (not the
// parameters), so a readout follows a drag and the host's automation alike.
namespace pellix::ui
{
// "0%" to "100%", halves rounded away from zero.
juce::String percentReadout(double value);

// Each gate's threshold in dB with one decimal, or "OFF" while the knob is at the stage's off bound.
juce::String gateAReadout(double value);
juce::String gateBReadout(double value);
juce::String gateCReadout(double value);

// Whole milliseconds, halves rounded away from zero: "85 ms".
juce::String tailReadout(double milliseconds);
} // namespace pellix::ui

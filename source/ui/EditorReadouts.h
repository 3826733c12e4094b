#pragma once

#include <juce_core/juce_core.h>

// What the editor's value boxes, tail readout, meters and learn bar show. The texts are built from the
// controls' values (not the parameters), so a readout follows a drag and the host's automation alike.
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

// How many of a level meter's segments are lit (0 to meterSegments): -60 to 0 dB, linear in dB.
constexpr int meterSegments = 22;
int litMeterSegments(float level);

// The filled share (0 to 1) of the learn progress bar; a progress that is not a number fills nothing.
float learnBarFill(float progress);
} // namespace pellix::ui

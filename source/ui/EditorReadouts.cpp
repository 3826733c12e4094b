/*
 * Turns control values and levels into what the editor shows: readout texts, a count of lit
 * segments and a filled share. The gate texts share one template that takes each gate's own dB
 * function, so the number shown comes from the gate class itself.
 */
#include "ui/EditorReadouts.h"

#include "dsp/GateA.h"
#include "dsp/GateB.h"
#include "dsp/GateC.h"
#include "state/Parameters.h"

#include <algorithm>
#include <cmath>

namespace pellix::ui
{
namespace
{
juce::String wholeNumberReadout(double value, const char* unit)
{
    return juce::String(static_cast<juce::int64>(std::round(value))) + unit;
}

template <typename ThresholdDb> juce::String gateReadout(double value, ThresholdDb thresholdDb)
{
    const auto v = static_cast<float>(value);
    // Off, the stage has no threshold to show.
    if (v <= stillmoor::parameters::stageOffBound)
        return "OFF";

    // A value above 1 shows the threshold of 1.
    return juce::String(static_cast<double>(thresholdDb(std::min(v, 1.0f))), 1) + " dB";
}
} // namespace

juce::String percentReadout(double value)
{
    return wholeNumberReadout(value * 100.0, "%");
}

juce::String gateAReadout(double value)
{
    return gateReadout(value, stillmoor::GateA::thresholdDb);
}

juce::String gateBReadout(double value)
{
    return gateReadout(value, stillmoor::GateB::thresholdDb);
}

juce::String gateCReadout(double value)
{
    return gateReadout(value, stillmoor::GateC::baseLevelDb);
}

juce::String tailReadout(double milliseconds)
{
    return wholeNumberReadout(milliseconds, " ms");
}

int litMeterSegments(float level)
{
    // Written as a comparison so that a level that is not a number reads as silence.
    const float floored = level > 0.000001f ? level : 0.000001f;
    // The floor keeps the logarithm finite: 0.000001 is -120 dB, which lights nothing. A level of
    // 0.5 is about -6 dB, so t is 0.9 and 19.8 rounds to 20 segments.
    const float db = 20.0f * std::log10(floored);
    const float t = (db + 60.0f) / 60.0f;
    const float c = t < 0.0f ? 0.0f : std::min(t, 1.0f) * static_cast<float>(meterSegments);
    return juce::roundToInt(c);
}

float learnBarFill(float progress)
{
    return progress > 0.0f ? std::min(progress, 1.0f) : 0.0f;
}
} // namespace pellix::ui

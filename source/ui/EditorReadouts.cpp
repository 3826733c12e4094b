#include "ui/EditorReadouts.h"

#include "dsp/GateCTables.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pellix::ui
{
namespace
{
// A stage is off at or below this knob value, so the readout must not pretend it has a threshold.
constexpr float stageOffBound = 0.0001f;

juce::String wholeNumberReadout(double value, const char* unit)
{
    return juce::String(static_cast<juce::int64>(std::round(value))) + unit;
}

template <typename ThresholdDb> juce::String gateReadout(double value, ThresholdDb thresholdDb)
{
    const auto v = static_cast<float>(value);
    if (v <= stageOffBound)
        return "OFF";

    return juce::String(static_cast<double>(thresholdDb(std::min(v, 1.0f))), 1) + " dB";
}
} // namespace

juce::String percentReadout(double value)
{
    return wholeNumberReadout(value * 100.0, "%");
}

juce::String gateAReadout(double value)
{
    return gateReadout(value, [](float m) { return m * 80.0f + -85.0f; });
}

juce::String gateBReadout(double value)
{
    return gateReadout(value, [](float m) { return (m * 36.07f + -62.45f) + 0.86f; });
}

juce::String gateCReadout(double value)
{
    return gateReadout(value,
                       [](float m)
                       {
                           // Gate C's base level over "tight", the curve the stage itself starts from. A
                           // value exactly on a grid point takes the segment that ends there.
                           const auto& x = stillmoor::tightBaseTable.grid;
                           const auto& y = stillmoor::tightBaseTable.values;
                           const int last = (int)std::size(x) - 1;
                           int i = 1;
                           while (i < last && x[i] < m)
                               ++i;

                           const float t = (m - x[i - 1]) / (x[i] - x[i - 1]);
                           return y[i - 1] + (y[i] - y[i - 1]) * t;
                       });
}

juce::String tailReadout(double milliseconds)
{
    return wholeNumberReadout(milliseconds, " ms");
}

int litMeterSegments(float level)
{
    // Written as a comparison so that a level that is not a number reads as silence.
    const float floored = level > 0.000001f ? level : 0.000001f;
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

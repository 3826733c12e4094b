#include "EditorReadouts.h"

#include <algorithm>
#include <cmath>

namespace pellix::ui
{
namespace
{
// Gate C's base level over "tight"; the readout shows the curve the stage itself starts from.
constexpr int tightTableSize = 9;
constexpr float tightGrid[tightTableSize] = {0.0f, 0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.95f, 1.0f};
constexpr float tightBaseTable[tightTableSize] = {-77.63f,   -74.33f,   -71.6506f, -62.8319f, -47.9781f,
                                                  -31.7644f, -18.7488f, -14.33f,   -9.68f};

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
                           // A value exactly on a grid point takes the segment that ends there.
                           int i = 1;
                           while (i < tightTableSize - 1 && tightGrid[i] < m)
                               ++i;

                           const float t = (m - tightGrid[i - 1]) / (tightGrid[i] - tightGrid[i - 1]);
                           return tightBaseTable[i - 1] + (tightBaseTable[i] - tightBaseTable[i - 1]) * t;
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

/*
 * Pins down the exact texts and fill amounts that the editor derives from raw knob, level and
 * progress values. The readouts are plain functions, so no window or processor is needed. Text
 * tests pass a function and a table of knob values to one shared helper, while the meter and learn
 * bar tests loop over their own numeric tables. The cases gather at the edges: rounding ties, off
 * bounds, values beyond the scale and NaN.
 */
#include "ui/EditorReadouts.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
using pellix::ui::gateAReadout;
using pellix::ui::gateBReadout;
using pellix::ui::gateCReadout;

struct ReadoutCase
{
    double knob;
    const char* expected;
};

void expectReadouts(const std::function<juce::String(double)>& readout,
                    std::initializer_list<ReadoutCase> cases)
{
    for (const auto& c : cases)
    {
        // A failed comparison is reported at the same source line for every table, so this trace
        // is what identifies the knob value.
        SCOPED_TRACE(testing::Message() << "knob " << c.knob);
        EXPECT_EQ(readout(c.knob), juce::String(c.expected));
    }
}
} // namespace

TEST(EditorReadouts, NoiseSuppressorShowsWholePercentRoundingHalvesUp)
{
    // The eighths are exact in binary, so 12.5, 37.5 and 62.5 are true ties. Half-to-even would
    // show 12 and 62; 37.5 gives 38 under either rule.
    expectReadouts(pellix::ui::percentReadout, {{0.0, "0%"},
                                                {1.0, "100%"},
                                                {0.125, "13%"}, // 12.5: away from zero, not to even
                                                {0.375, "38%"},
                                                {0.625, "63%"},
                                                {0.354, "35%"},
                                                {0.356, "36%"}});
}

TEST(EditorReadouts, TailShowsWholeMilliseconds)
{
    // 84.5 is the tie here: half-to-even would show 84.
    expectReadouts(pellix::ui::tailReadout,
                   {{85.0, "85 ms"}, {84.5, "85 ms"}, {0.0, "0 ms"}, {1000.0, "1000 ms"}, {149.4, "149 ms"}});
}

TEST(EditorReadouts, EveryGateReadsOffUpToAndIncludingItsOffBound)
{
    for (const auto& readout : {gateAReadout, gateBReadout, gateCReadout})
        expectReadouts(readout, {{0.0, "OFF"}, {0.0001, "OFF"}, {0.00005, "OFF"}, {-0.5, "OFF"}});
}

TEST(EditorReadouts, GateAShowsItsThresholdFromMinus85ToMinus5Db)
{
    // The threshold is -85 + 80 * knob, so 0.001 gives -84.92 and reads -84.9.
    expectReadouts(gateAReadout, {{0.00011, "-85.0 dB"}, // just past the off bound the gate is on
                                  {0.001, "-84.9 dB"},
                                  {0.5, "-45.0 dB"},
                                  {1.0, "-5.0 dB"},
                                  {2.0, "-5.0 dB"},         // beyond the knob's end the threshold stays put
                                  {0.009375, "-84.2 dB"},   // exactly -84.25: the tie goes to the even digit
                                  {0.003125, "-84.8 dB"}}); // exactly -84.75
}

TEST(EditorReadouts, GateBShowsItsThresholdUpToMinus25Point5Db)
{
    // (36.07 m - 62.45) + 0.86
    expectReadouts(gateBReadout, {{0.001, "-61.6 dB"},
                                  {0.35, "-49.0 dB"}, // the default
                                  {0.5, "-43.6 dB"},
                                  {1.0, "-25.5 dB"},
                                  {1.5, "-25.5 dB"}});
}

TEST(EditorReadouts, GateCFollowsItsBaseCurveThroughEveryPoint)
{
    expectReadouts(gateCReadout, {// on the points
                                  {0.05, "-74.3 dB"},
                                  {0.1, "-71.7 dB"},
                                  {0.25, "-62.8 dB"},
                                  {0.5, "-48.0 dB"},
                                  {0.75, "-31.8 dB"},
                                  {0.9, "-18.7 dB"},
                                  {0.95, "-14.3 dB"},
                                  {1.0, "-9.7 dB"},
                                  {3.0, "-9.7 dB"},
                                  // between them, linearly: -77.63 + 3.3 * 0.02, -62.8319 + 14.8538 * 0.2,
                                  // the middle of -47.9781 and -31.7644
                                  {0.001, "-77.6 dB"},
                                  {0.3, "-59.9 dB"},
                                  {0.625, "-39.9 dB"}});
}

TEST(EditorReadouts, MeterLightsOneSegmentPerStepOfItsMinus60To0DbScale)
{
    // With dB = 20 * log10(level), the count is 22 * (dB + 60) / 60 to the nearest integer, held
    // within 0 to 22. A level of 0.1 is -20 dB, giving 14.67 and so 15 segments.
    const struct
    {
        float level;
        int lit;
    } cases[] = {
        {1.0f, 22},  {4.0f, 22},       {0.5f, 20}, // -6.02 dB: 19.79 segments
        {0.1f, 15},  {0.0316228f, 11},             // -30 dB, the middle
        {0.001f, 0}, {0.0005f, 0},     {0.0f, 0},  {-0.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pellix::ui::litMeterSegments(c.level), c.lit) << "level " << c.level;
}

TEST(EditorReadouts, LearnBarFillsWithTheProgressUpToItsFullLength)
{
    // Progress passes through unchanged between 0 and 1, which is why exact float comparison
    // works. NaN has to give an empty bar.
    const struct
    {
        float progress, fill;
    } cases[] = {{0.0f, 0.0f}, {-0.2f, 0.0f}, {0.5f, 0.5f},
                 {1.0f, 1.0f}, {1.7f, 1.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(pellix::ui::learnBarFill(c.progress), c.fill) << "progress " << c.progress;
}

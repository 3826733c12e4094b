#pragma once

#include "PluginProcessor.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <vector>

namespace testing_support
{
using Spectrum = std::array<float, stillmoor::numBins>;

// A spectrum whose value is its bin number: linear interpolation of it gives back the fractional bin, so a
// mapped value shows where in the file it was taken from.
inline Spectrum binNumbers()
{
    Spectrum s{};
    for (int k = 0; k < stillmoor::numBins; ++k)
        s[(size_t)k] = (float)k;
    return s;
}

// A profile file's text written by hand, independent of the writer: each entry is a key and its JSON
// text, in the order given.
struct JsonMember
{
    juce::String key, json;
};

inline juce::String jsonObject(const std::vector<JsonMember>& members)
{
    juce::StringArray parts;
    for (const auto& m : members)
        parts.add("\"" + m.key + "\": " + m.json);
    return "{" + parts.joinIntoString(", ") + "}";
}

inline juce::String jsonNumbers(const float* values, int count)
{
    juce::StringArray parts;
    for (int i = 0; i < count; ++i)
        parts.add(juce::String((double)values[i], 9, true));
    return "[" + parts.joinIntoString(", ") + "]";
}

// The five keys of a valid file.
inline std::vector<JsonMember> validProfileMembers(const Spectrum& power, const juce::String& rate = "48000")
{
    return {{"format", "\"Stillmoor Noise Profile\""},
            {"version", "1"},
            {"fftSize", "1024"},
            {"sampleRate", rate},
            {"power", jsonNumbers(power.data(), stillmoor::numBins)}};
}

// Everything of the noise-profile exchange that a file load or a clear may write.
struct ExchangeSnapshot
{
    Spectrum pending{};
    bool ready = false, learning = false, requested = false;
    float progress = 0.0f;
    int32_t generation = 0;

    static ExchangeSnapshot of(const StillmoorAudioProcessor& processor)
    {
        const auto& exchange = processor.noiseSuppressor.profileExchange();
        ExchangeSnapshot s;
        exchange.readPending(s.pending.data());
        s.ready = exchange.isProfileReady();
        s.learning = exchange.isLearning();
        s.requested = exchange.isLearnToggleRequested();
        s.progress = exchange.learnProgress();
        s.generation = exchange.generation();
        return s;
    }

    bool operator==(const ExchangeSnapshot& o) const
    {
        return std::memcmp(pending.data(), o.pending.data(), sizeof(float) * pending.size()) == 0 &&
               ready == o.ready && learning == o.learning && requested == o.requested &&
               progress == o.progress && generation == o.generation;
    }
};
} // namespace testing_support

#pragma once

// Test signals and their measures, for the processor's own tests and for the host tests, which load the
// built plug-in and so cannot use the processor's headers.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testing_support
{
inline juce::AudioBuffer<float> sine(int numChannels, int length, double frequency, float amplitude,
                                     double rate = 48000.0)
{
    juce::AudioBuffer<float> buffer(numChannels, length);
    for (int i = 0; i < length; ++i)
    {
        const auto v =
            amplitude * (float)std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample(ch, i, v);
    }
    return buffer;
}

inline juce::AudioBuffer<float> whiteNoise(int numChannels, int length, float amplitude, juce::int64 seed = 1)
{
    juce::AudioBuffer<float> buffer(numChannels, length);
    juce::Random random(seed);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample(ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// Speech-like test material: a tone that comes and goes every 12000 samples (0.25 s at 48 kHz) over a noise
// bed (-60 dBFS RMS, below where the default gate closes), different on each channel.
inline juce::AudioBuffer<float> toneBurstsOverNoise(int numChannels, double seconds, double rate = 48000.0)
{
    const int length = juce::roundToInt(seconds * rate);
    auto buffer = whiteNoise(numChannels, length, 0.001f * std::sqrt(3.0f), 1234);
    const auto tone = sine(numChannels, length, 330.0, 0.25f, rate);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            if ((i / 12000) % 2 == 0)
                buffer.addSample(ch, i, tone.getSample(ch, i));
    return buffer;
}

// A linear gain in dB.
inline float gainDb(float gain)
{
    return 20.0f * std::log10(gain);
}

inline double rmsDb(const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double)buffer.getSample(channel, i) * buffer.getSample(channel, i);
    const double meanSquare = sum / std::max(length, 1);
    return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -400.0;
}

inline bool bitIdentical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch),
                        sizeof(float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}

inline bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}

// State blocks the way a host keeps them.
} // namespace testing_support

#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <functional>
#include <vector>

// White-box access to the processor's private stage state, for tests only.
struct ProcessorProbe
{
    StillmoorAudioProcessor& p;

    float& tailGain() { return p.tailGain; }
    float& gateAGain() { return p.gateAGain; }
    float& gateAEnvelope() { return p.gateAEnvelope; }
    int32_t& gateAFlushCounter() { return p.gateAFlushCounter; }
    float& gateCPower() { return p.gateCPower; }
    bool& gateCOpen() { return p.gateCOpen; }
    float* gateCBridge() { return p.gateCBridge; }
    float& gateBModelDb() { return p.gateBModelDb; }
    float& gateBPeakPower() { return p.gateBPeakPower; }
    float& gateBRmsPower() { return p.gateBRmsPower; }
    float& gateBLevelEstimateDb() { return p.gateBLevelEstimateDb; }
};

namespace testing_support
{
// Sets a parameter's plain value the way a host does: normalised, then notifying.
inline void setParameter(StillmoorAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter(id);
    jassert(parameter != nullptr);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

inline float parameterValue(StillmoorAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// A processor with the given channel layout, prepared at the given rate.
inline void prepare(StillmoorAudioProcessor& processor, double rate = 48000.0, int numChannels = 2,
                    int maxBlock = 512)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(numChannels));
    layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(numChannels));
    processor.setBusesLayout(layout);
    processor.setRateAndBufferSizeDetails(rate, maxBlock);
    processor.prepareToPlay(rate, maxBlock);
}

// Runs a whole signal through the processor in blocks of the given size, in place; calls afterBlock with
// the block's start sample after each block.
inline void processInBlocks(StillmoorAudioProcessor& processor, juce::AudioBuffer<float>& signal,
                            int blockSize, const std::function<void(int start)>& afterBlock = {})
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int n = std::min(blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> view(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        processor.processBlock(view, midi);
        if (afterBlock)
            afterBlock(start);
    }
}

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
} // namespace testing_support

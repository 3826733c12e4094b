#pragma once

#include "PluginProcessor.h"
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

// The processor's stages, for tests that drive the whole chain and look at one stage's state.
struct ProcessorProbe
{
    StillmoorAudioProcessor& p;

    stillmoor::GateA& gateA() { return p.gateA; }
    stillmoor::GateC& gateC() { return p.gateC; }
    stillmoor::GateB& gateB() { return p.gateB; }
    stillmoor::TailShaper& tailShaper() { return p.tailShaper; }
};

namespace stillmoor
{
// A stage's state set directly, for tests that start a stage from a state no short signal reaches.
struct StageProbe
{
    static GateA::State& state(GateA& stage) { return stage.state; }
    static GateC::State& state(GateC& stage) { return stage.state; }
    static float& tailGain(TailShaper& stage) { return stage.tailGain; }
};
} // namespace stillmoor

namespace testing_support
{
inline void prepare(StillmoorAudioProcessor& processor, double rate = 48000.0, int numChannels = 2,
                    int maxBlock = 512);

// A stereo processor prepared at 48 kHz with its probe, the base of the stage fixtures.
struct ProbedProcessor
{
    StillmoorAudioProcessor processor;
    ProcessorProbe probe{processor};
    juce::MidiBuffer midi;

    ProbedProcessor() { prepare(processor); }
};

// Gate C's gains for a signal, run by run from the stage's current state; x1 may be null for one channel.
struct GateCTrace
{
    std::vector<float> curveDb, blendDb, curveGain, blendRatio;
};

inline GateCTrace runGateC(stillmoor::GateC& gate, const float* x0, const float* x1, int n, float tight)
{
    using stillmoor::stageRunLength;
    GateCTrace t;
    gate.startBlock(tight);
    const float silence[stageRunLength] = {};
    stillmoor::GateC::Run run;
    for (int start = 0; start < n; start += stageRunLength)
    {
        const int m = std::min(stageRunLength, n - start);
        gate.processRun(x0 + start, x1 != nullptr ? x1 + start : silence, m, run);
        t.curveDb.insert(t.curveDb.end(), run.curveDb, run.curveDb + m);
        t.blendDb.insert(t.blendDb.end(), run.blendDb, run.blendDb + m);
        t.curveGain.insert(t.curveGain.end(), run.curveGain, run.curveGain + m);
        t.blendRatio.insert(t.blendRatio.end(), run.blendRatio, run.blendRatio + m);
    }
    return t;
}

// Gate B's gain in dB for a signal heard through a Gate C curve gain of 1; x1 null for a mono buffer.
inline std::vector<float> runGateB(stillmoor::GateB& gate, const float* x0, const float* x1, int n,
                                   float amount)
{
    using stillmoor::stageRunLength;
    std::vector<float> gainDb;
    gate.startBlock(amount, x1 != nullptr ? 2 : 1);
    const float silence[stageRunLength] = {};
    float unity[stageRunLength];
    std::fill(std::begin(unity), std::end(unity), 1.0f);
    stillmoor::GateB::Run run;
    for (int start = 0; start < n; start += stageRunLength)
    {
        const int m = std::min(stageRunLength, n - start);
        gate.processRun(x0 + start, x1 != nullptr ? x1 + start : silence, unity, m, run);
        gainDb.insert(gainDb.end(), run.gainDb, run.gainDb + m);
    }
    return gainDb;
}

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
inline void prepare(StillmoorAudioProcessor& processor, double rate, int numChannels, int maxBlock)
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

inline juce::MemoryBlock saveState(StillmoorAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline void restoreState(StillmoorAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), (int)block.getSize());
}

// A block in the binary XML layout, assembled byte by byte: "VC2!", the length field (the text's byte
// count unless given), the text and a terminating 0.
inline juce::MemoryBlock stateBlock(const juce::String& xmlText, std::optional<uint32_t> lengthField = {})
{
    const auto textBytes = (uint32_t)xmlText.getNumBytesAsUTF8();
    const uint32_t length = lengthField.value_or(textBytes);
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    const uint8_t lengthBytes[] = {(uint8_t)length, (uint8_t)(length >> 8), (uint8_t)(length >> 16),
                                   (uint8_t)(length >> 24)};
    block.append(lengthBytes, 4);
    block.append(xmlText.toRawUTF8(), textBytes);
    block.append("", 1);
    return block;
}

// The XML text of a block: the bytes between the 8-byte header and the terminating 0.
inline juce::String stateText(const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, (int)block.getSize() - 9);
}

// JUCE's base-64 text of 513 floats stored little-endian, bin 0 first (or of any other count, to build
// profiles of the wrong size).
inline juce::String profileText(const std::vector<float>& values)
{
    juce::MemoryBlock bytes(values.size() * 4);
    auto* out = static_cast<uint8_t*>(bytes.getData());
    for (size_t k = 0; k < values.size(); ++k)
    {
        uint32_t bits;
        std::memcpy(&bits, &values[k], 4);
        for (int i = 0; i < 4; ++i)
            out[4 * k + (size_t)i] = (uint8_t)(bits >> (8 * i));
    }
    return bytes.toBase64Encoding();
}

// The learning state and the ready flag the editor reads, as the audio thread and a publication leave them.
inline void showLearning(StillmoorAudioProcessor& processor, bool learning, float progress)
{
    auto& exchange = processor.noiseSuppressor.profileExchange();
    if (learning)
        exchange.beginLearning();
    else
        exchange.endLearning();
    exchange.showLearnProgress(progress);
}

inline void showProfileReady(StillmoorAudioProcessor& processor, bool ready)
{
    auto& exchange = processor.noiseSuppressor.profileExchange();
    exchange.publish(nullptr, ready, exchange.learnProgress());
}

inline std::vector<float> pendingProfile(const StillmoorAudioProcessor& processor)
{
    std::vector<float> values((size_t)stillmoor::numBins);
    processor.noiseSuppressor.profileExchange().readPending(values.data());
    return values;
}
} // namespace testing_support

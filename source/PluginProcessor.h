#pragma once

#include "dsp/GateA.h"
#include "dsp/GateB.h"
#include "dsp/GateC.h"
#include "dsp/NoiseSuppressor.h"
#include "dsp/TailShaper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

// Values that a restored state block sets and every later saved block writes back; nothing else reads them.
struct HissLearnState
{
    std::atomic<float> freq[3] = {};
    std::atomic<float> q[3] = {};
    std::atomic<float> depth[3] = {};
    std::atomic<float> peak[3] = {};
    std::atomic<float> noiseDb{-90.0f};
    std::atomic<int32_t> count{0};
};

class StillmoorAudioProcessor : public juce::AudioProcessor
{
public:
    StillmoorAudioProcessor();
    ~StillmoorAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The six parameters the stages read, taken once per block; "bypass" is read before them.
    struct ParameterSnapshot
    {
        float gate = 0.0f, hiss = 0.0f, tight = 0.0f, decimator = 0.0f, tail = 0.0f, tailLength = 0.0f;
    };

    // Read and written across threads; see the editor and the state for their readers.
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<double> sampleRate{48000.0};

    NoiseSuppressor noiseSuppressor;
    HissLearnState hissLearn;

    // Meters and gate-activity flags, written by the audio thread once per block, read by the editor.
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
    std::atomic<bool> gateBActive{false};
    std::atomic<bool> gateCActive{false};
    std::atomic<bool> gateAActive{false};

private:
    friend struct ProcessorProbe; // the tests reach the stages through it

    ParameterSnapshot readParameterSnapshot() const noexcept;

    // The chain after the suppressor, in the order a block runs through it.
    stillmoor::GateA gateA;
    stillmoor::GateC gateC;
    stillmoor::GateB gateB;
    stillmoor::TailShaper tailShaper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StillmoorAudioProcessor)
};

#pragma once

#include "NoiseSuppressor.h"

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

    // The seven host parameters, each read by ID once per block.
    struct ParameterSnapshot
    {
        float gate = 0.0f, hiss = 0.0f, tight = 0.0f, decimator = 0.0f, tail = 0.0f, tailLength = 0.0f;
    };

    // Read and written across threads; see the editor and the state for their readers.
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<double> sampleRate{48000.0};

private:
    // Gate B
    float gateBPeakPower = 1e-12f;
    float gateBRmsPower = 1e-12f;
    float gateBSmoothDb = -120.0f;
    float gateBFollowDb = -120.0f;
    float gateBFollowSpeed = 0.0f;
    float gateBLevelEstimateDb = -120.0f;
    float gateBModelDb = -120.0f;
    float gateBModelSpeed = 0.0f;
    float gateBPresenceSmooth = 0.0f;
    float gateBPresenceFollow = 0.0f;
    float gateBPresenceSpeed = 0.0f;

public:
    NoiseSuppressor noiseSuppressor;
    HissLearnState hissLearn;

private:
    // Gate C
    float gateCPower = 0.0f;
    bool gateCOpen = false;
    float gateCBridge[2] = {};

    // Gate A
    float gateAHighPassIn = 0.0f;
    float gateAHighPassOut = 0.0f;
    float gateAGainFilterIn = 0.0f;
    float gateAGainFilterOut = 0.0f;
    float gateALowIn[2] = {};
    float gateALowOut[2] = {};
    float gateAEnvelope = 0.0f;
    float gateAGain = 1.0f;
    int32_t gateAFlushCounter = 0;

    // Tail shaper: the gain applied at the previous sample.
    float tailGain = 1.0f;

public:
    // Meters and gate-activity flags, written by the audio thread once per block, read by the editor.
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
    std::atomic<bool> gateBActive{false};
    std::atomic<bool> gateCActive{false};
    std::atomic<bool> gateAActive{false};

private:
    friend struct ProcessorProbe; // white-box access for the test suite

    struct GateActivity
    {
        bool gateB = false, gateC = false;
    };

    ParameterSnapshot readParameterSnapshot() const noexcept;

    void resetGateA() noexcept;
    void resetGateB() noexcept;
    void resetGateC() noexcept;

    void processGateA(juce::AudioBuffer<float>& buffer, float decimator) noexcept;

    // Gate C, Gate B, the gain combination and the tail shaper, sample by sample over channels 0 and 1.
    GateActivity processSampleStage(juce::AudioBuffer<float>& buffer,
                                    const ParameterSnapshot& snapshot) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StillmoorAudioProcessor)
};

#pragma once

#include "dsp/NoiseSuppressor.h"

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

    void processGateA(juce::AudioBuffer<float>& buffer, float decimator, double fs) noexcept;

    // Gate C, Gate B, the gain combination and the tail shaper, sample by sample over channels 0 and 1.
    GateActivity processSampleStage(juce::AudioBuffer<float>& buffer, const ParameterSnapshot& snapshot,
                                    double fs) noexcept;

    // What each stage derives once per block from the sample rate and the block's parameter values.
    struct GateABlock
    {
        float threshold, highPassB, highPassA, smootherB, smootherA, splitB, splitA, attack, release;
        static GateABlock make(double fs, float decimator) noexcept;
    };

    struct GateCBlock
    {
        bool on;
        float tight, attack, release, bridgeDecay, closeThreshold, openThreshold, floorDb;
        static GateCBlock make(double fs, float tight) noexcept;
    };

    struct GateBBlock
    {
        bool on;
        double fs;
        float fsF, threshold, slope, presenceBase, attack, peakRelease, rmsRelease, presenceDecay,
            presenceSmooth, holdFall, rmsDivisorInverse, restingSmooth;
        static GateBBlock make(double fs, float gate, int numChannels) noexcept;
    };

    struct TailBlock
    {
        bool on;
        float fastCoefficient, slowCoefficient;
        static TailBlock make(double fs, float tail, float tailLengthMs) noexcept;
    };

    // The per-sample stage walks the block in runs of this many samples. Each stage takes a run in passes
    // (its detector, then the levels of the whole run, then its gain recurrence, then the linear gains), so
    // the logarithms and exponentials of a run are computed side by side; the results stay within float
    // rounding of taking the samples one at a time.
    static constexpr int stageRunLength = 64;

    struct GateCRun
    {
        float curveDb[stageRunLength], blendDb[stageRunLength];
        float curveGain[stageRunLength], blendRatio[stageRunLength];
    };

    struct GateBRun
    {
        float gainDb[stageRunLength], gain[stageRunLength];
    };

    struct GateCGainsDb
    {
        float curveDb, blendDb;
    };

    // Gate C's and Gate B's recurrence state, held in locals over a run.
    struct GateCState
    {
        float bridge[2];
    };

    struct GateBState
    {
        float smoothDb, followDb, followSpeed, estimateDb, modelDb, modelSpeed, presenceSmooth,
            presenceFollow, presenceSpeed;
    };

    // x0 and x1 are the run's samples of channels 0 and 1, zeros for a channel that the buffer lacks.
    void processGateC(const float* x0, const float* x1, int n, const GateCBlock& block,
                      GateCRun& out) noexcept;
    // The gate state after a sample at this level; closing tells whether the gate has just closed.
    static bool nextGateCOpen(bool open, float levelDb, const GateCBlock& block, bool& closing) noexcept;
    static GateCGainsDb processGateCSample(GateCState& state, float levelDb, float floorWeight, float curveDb,
                                           bool closing, const GateCBlock& block) noexcept;
    static void gateCLinearGains(const float* curveDb, const float* blendDb, int n, float* curveGain,
                                 float* blendRatio) noexcept;

    // Gate C's curve, for one level and for a run of levels with their gate states; it lives beside the
    // processor's other file-local helpers.
    static float gateCCurveDb(float levelDb, float tight, bool open) noexcept;
    static void gateCCurveRun(const float* levelDb, const bool* open, int n, float tight,
                              float* curveDb) noexcept;

    void processGateB(const float* x0, const float* x1, const float* curveGain, int n,
                      const GateBBlock& block, GateBRun& out) noexcept;
    static float processGateBSample(GateBState& state, float rmsDb, float directDb, float peakPresence,
                                    float rmsPresence, const GateBBlock& block) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StillmoorAudioProcessor)
};

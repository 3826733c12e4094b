#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/math/VectorFft.h"

#include <atomic>
#include <complex>
#include <cstdint>

namespace stillmoor
{
constexpr int fftOrder = 10;
constexpr int fftSize = 1 << fftOrder;   // 1024-point analysis
constexpr int numBins = fftSize / 2 + 1; // 513 bins, 0 to fs / 2
constexpr int firLength = 128;           // taps of the minimum-phase filter
constexpr int cepstrumOrder = 9;
constexpr int cepstrumSize = 1 << cepstrumOrder; // 512-point design transform
constexpr int subBlockSize = 64;
constexpr int squareRingSize = 2048;
constexpr int profileBytes = numBins * (int)sizeof(float); // 2052
} // namespace stillmoor

// The spectral-suppression state of the processor: the learned noise spectrum, how it crosses between the
// threads, and the signal state of the suppressor and its minimum-phase filter. Every buffer is a fixed-size
// member, so nothing is allocated once the object exists.
//
// The exchange fields are shared with the message thread (editor) and the host's state calls. They are
// relaxed atomics: a reader sees a whole value, at most one block old. The profile values are published by
// writing them first and raising profileGeneration last (release); the apply loads the generation first
// (acquire), so a block that sees a new generation also sees the values stored before it.
class NoiseSuppressor
{
public:
    NoiseSuppressor();

    // Fills the windows and the rate-dependent constants for the processor's rate, then resets the signal
    // state. numInputChannels is the processor's number of input channels.
    void prepare(double processorSampleRate, int numInputChannels);

    // Signal state back to silence and identity filters; profiles, exchange fields (but the applied
    // generation) and learning sums survive.
    void resetDsp();

    // Block start, audio side: take a pending learn request, then apply a newly published profile.
    void takeLearnToggle();
    void applyPendingProfile();

    // The suppressor stage over one block, in place on the served channels.
    void process(juce::AudioBuffer<float>& buffer, float hiss);

    // Minimum-phase filter: a new design from smoothedGains (the former one kept in previousFir), the
    // crossfaded filtering of one sub-block in place, and the push of a sub-block into the delay lines
    // without filtering. channels point at the sub-block's first sample of each served channel.
    void designFilter() noexcept;
    void filterSubBlock(float* const* channels, int numServed, int numSamples) noexcept;
    void pushSubBlock(const float* const* channels, int numServed, int numSamples) noexcept;

    // Other threads. Publishing writes the values (negatives and NaN as 0; nullptr for the empty profile),
    // then the ready flag and progress, and raises the generation last. Clearing withdraws a learn request,
    // stops a learning run without forming a profile and publishes the empty profile.
    void requestLearnToggle() noexcept { learnToggleRequested.store(true, std::memory_order_relaxed); }
    void publishProfile(const float* values, bool ready, float progress) noexcept;
    void clearProfile() noexcept;

    // The pending profile as one whole publication, never a mix of two: for the state save and the editor's
    // file save. Waits out a publication that is being written; not for the audio thread.
    bool readPendingProfile(float* values) const noexcept;

    double sampleRate = 48000.0;
    int32_t numChannels = 2;

    juce::dsp::FFT analysisFft{stillmoor::fftOrder};
    juce::dsp::FFT cepstrumFft{stillmoor::cepstrumOrder};
    // The transforms the audio thread runs, at the same sizes and scale (see VectorFft.h for why).
    stillmoor::RealVectorFft<stillmoor::fftOrder> analysisTransform;
    stillmoor::RealVectorFft<stillmoor::cepstrumOrder> designTransform;

    float analysisWindow[stillmoor::fftSize] = {};
    float analysisFifo[stillmoor::fftSize] = {};
    float fftBuffer[2 * stillmoor::fftSize] = {};
    float framePower[stillmoor::numBins] = {};

    // Exchange fields.
    float activeProfile[stillmoor::numBins] = {};
    std::atomic<float> pendingProfile[stillmoor::numBins] = {};
    std::atomic<bool> profileReady{false};
    bool profileActive = false;
    std::atomic<int32_t> profileGeneration{1};
    int32_t appliedGeneration = 0;
    std::atomic<bool> learnToggleRequested{false};
    std::atomic<bool> learning{false};
    std::atomic<float> learnProgress{0.0f};

    // Publications come from several threads (the host's state calls, the editor, the audio thread at the
    // end of learning). publishing lets one write the pending profile at a time, so two can never leave it
    // a mix of both; publishersWriting tells a reader that values are being written, so a copy that
    // overlapped a write is dropped and taken whole later instead of being used.
    std::atomic_flag publishing = ATOMIC_FLAG_INIT;
    std::atomic<int32_t> publishersWriting{0};

    // Learning sums.
    double learnAccumulator[stillmoor::numBins] = {};
    int32_t learnFrameCount = 0;
    int32_t learnedSamples = 0;
    int32_t learnHopCounter = 0;
    bool learnPrimed = false;

    float smoothedGains[stillmoor::numBins] = {};
    float rawGains[stillmoor::numBins] = {};
    float synthesisFir[stillmoor::firLength] = {};
    float previousFir[stillmoor::firLength] = {};
    float firWindow[stillmoor::firLength] = {};
    // Each input sample is stored twice, at p and p + firLength, so the last firLength inputs always lie
    // contiguous from the write position p on, newest first: the filter sums run over plain arrays.
    float delayLines[2][2 * stillmoor::firLength] = {};
    int32_t delayWriteIndex[2] = {};
    std::complex<float> cepstrumIn[stillmoor::cepstrumSize] = {};
    std::complex<float> cepstrumOut[stillmoor::cepstrumSize] = {};

    float squareRing[stillmoor::squareRingSize] = {};
    double squareSum = 0.0;
    int32_t meanSquareWindow = 432;
    int32_t squareRingIndex = 0;
    int32_t squareRingCount = 0;
    float levelTracker = 0.0f;
    bool levelTrackerReady = false;
    float smoothedAmount = 0.0f;

    // The filter sums eight lanes at a time with fused multiply-adds, where the processor has AVX2 and FMA.
    // Tests turn it off to check the four-lane sums as well.
    static bool canFilterOnEightLanes() noexcept;
    bool eightLaneFilter = canFilterOnEightLanes();

private:
    // The exchange's guard: a copy of the pending profile that no publication overlapped, and the writer's
    // marks around its stores (endWritingPending also lets the next publisher in).
    bool copyPending(float* values, bool& ready, int32_t generation) const noexcept;
    void beginWritingPending() noexcept;
    void endWritingPending() noexcept;

    // Steps of one sub-block. mixAndMeasure returns the running mean square after the sub-block.
    float mixAndMeasure(const float* const* input, int numServed, int numSamples, float* mono) noexcept;
    void shiftIntoFifo(const float* samples, int count) noexcept;
    void analyseFrame() noexcept;
    void addToLearningSums(int numSamples) noexcept;
    void suppress(float meanSquare) noexcept;
    void trackLevel(float meanSquare) noexcept;
    void setGainsToIdentity() noexcept;
    void pass(const float* const* input, int numServed, int numSamples, float meanSquare) noexcept;

    // The gains and both filters hold their identity values since the last pass or reset, so a run of
    // pass sub-blocks need not rewrite them every 64 samples.
    bool gainsAtIdentity = false;
};

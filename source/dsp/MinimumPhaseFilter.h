#pragma once

#include "dsp/SuppressorSizes.h"
#include "dsp/math/VectorFft.h"

#include <cstdint>

// The suppressor's filter: a 128-tap minimum-phase design from the smoothed bin gains by the folded real
// cepstrum, and the crossfaded filtering of each sub-block over per-channel delay lines that run in every
// mode, so filtering can resume at any sub-block with a full history. Causal: it adds no latency.
class MinimumPhaseFilter
{
public:
    // The falling half window of the design, then reset.
    void prepare() noexcept;
    // Both filters the unit impulse, the delay lines silent.
    void reset() noexcept;

    // A new design from the gains of bins 0 to 512; the filter in force until now is kept as the previous.
    void design(const float (&gains)[stillmoor::numBins]) noexcept;
    // One sub-block in place, crossfaded from the previous filter to the new one. channels point at the
    // sub-block's first sample of each served channel (1 or 2).
    void filter(float* const* channels, int numServed, int numSamples) noexcept;
    // The sub-block into the delay lines, unfiltered.
    void push(const float* const* channels, int numServed, int numSamples) noexcept;
    // Both filters back to the unit impulse, as a sub-block that is not filtered leaves them.
    void setToIdentity() noexcept;

    const float (&taps() const noexcept)[stillmoor::firLength] { return synthesisFir; }
    const float (&previousTaps() const noexcept)[stillmoor::firLength] { return previousFir; }
    const float (&window() const noexcept)[stillmoor::firLength] { return firWindow; }
    // Channel ch's write position and its line: the input of k samples ago is at (position + k) modulo 128.
    int32_t writePosition(int ch) const noexcept { return delayWriteIndex[ch]; }
    const float* delayLine(int ch) const noexcept { return delayLines[ch]; }

    // The design and the filter sums run eight lanes at a time with fused multiply-adds, where the processor
    // has AVX2 and FMA. Tests turn it off to check the four-lane forms as well.
    static bool canFilterOnEightLanes() noexcept;
    void useEightLanes(bool use) noexcept { eightLaneFilter = use && canFilterOnEightLanes(); }

private:
    friend struct MinimumPhaseFilterProbe; // the tests set taps that no design gives

    stillmoor::RealVectorFft<stillmoor::cepstrumOrder> cepstrumFft;
    float synthesisFir[stillmoor::firLength] = {};
    float previousFir[stillmoor::firLength] = {};
    float firWindow[stillmoor::firLength] = {};
    // The design's folded cepstrum: only its causal half is written, so the rest stays zero from here on
    // (clearing it in every design took a tenth of the design's own time).
    float foldedCepstrum[stillmoor::cepstrumSize] = {};
    // The crossfade's weights over a whole sub-block.
    float fullSubBlockWeights[stillmoor::subBlockSize] = {};
    // Each input sample is stored twice, at p and p + firLength, so the last firLength inputs always lie
    // contiguous from the write position p on, newest first: the filter sums run over plain arrays.
    float delayLines[2][2 * stillmoor::firLength] = {};
    int32_t delayWriteIndex[2] = {};
    bool eightLaneFilter = canFilterOnEightLanes();
    // Both filters hold the unit impulse since the last pass or reset.
    bool atIdentity = false;
};

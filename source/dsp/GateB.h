#pragma once

#include "dsp/StageRun.h"

#include <algorithm>

namespace stillmoor
{
// Gate B, the tight gate: it hears the signal after Gate C's curve. A direct path follows the RMS level
// against the threshold; a model path holds the gate open through the dips of a signal while its peaks are
// present. The larger of the two is the gain.
class GateB
{
public:
    GateB() noexcept { reset(); }

    void prepare(double sampleRate, int maximumBlockSize) noexcept;
    void reset() noexcept;

    // Derives the block's constants from "gate" and the buffer's channel count; called at the start of every
    // block, before its runs.
    void startBlock(float gate, int numChannels) noexcept;

    // The gains of a run of up to stageRunLength samples, in dB and linear (1 while the stage is off).
    struct Run
    {
        float gainDb[stageRunLength], gain[stageRunLength];
    };

    // x0 and x1 are the run's samples of channels 0 and 1, zeros for a channel that the buffer lacks; the
    // detector hears them scaled by Gate C's curve gain.
    void processRun(const float* x0, const float* x1, const float* curveGain, int n, Run& out) noexcept;

    bool isOn() const noexcept { return blockCoefficients.on; }

    // Called once at the end of every block: a state that went non-finite starts again from the reset state.
    void resetIfNotFinite() noexcept;

    // The threshold in dB for a "gate" value.
    static float thresholdDb(float gate) noexcept;

    // What the stage derives once per block from the sample rate, "gate" and the channel count.
    struct Coefficients
    {
        bool on;
        double fs;
        float fsF, threshold, slope, presenceBase, attack, peakRelease, rmsRelease, presenceDecay,
            presenceSmooth, holdFall, rmsDivisorInverse, restingSmooth, samplePeriod;
    };
    static Coefficients coefficients(double sampleRate, float gate, int numChannels) noexcept;

    struct State
    {
        float gateBPeakPower, gateBRmsPower, gateBSmoothDb, gateBFollowDb, gateBFollowSpeed,
            gateBLevelEstimateDb, gateBModelDb, gateBModelSpeed, gateBPresenceSmooth, gateBPresenceFollow,
            gateBPresenceSpeed;
    };
    const State& currentState() const noexcept { return state; }

private:
    // The gain recurrences' state, held in locals over a run.
    struct GateBState
    {
        float smoothDb, followDb, followSpeed, estimateDb, modelDb, modelSpeed, presenceSmooth,
            presenceFollow, presenceSpeed;
    };

    // A run's levels and presences, as the gain recurrences read them.
    struct GainInputs
    {
        const float *rmsDb, *directDb, *peakPresence, *rmsPresence;
    };

    static float processGateBSample(GateBState& s, float rmsDb, float directDb, float peakPresence,
                                    float rmsPresence, float smoothCoefficient,
                                    const Coefficients& block) noexcept;

    // How far directDb rises above the adaptive one-pole beyond 16 dB, where the one-pole speeds up.
    static float riseAboveSmooth(const GateBState& s, float directDb) noexcept
    {
        return std::max(std::max(directDb - s.smoothDb, 0.0f) - 16.0f, 0.0f);
    }

    // Runs the gain recurrences from sample begin until a sample rises far enough to speed the one-pole up,
    // or to n, and returns where it stopped.
    static int runGainState(GateBState& state, const GainInputs& in, int begin, int n,
                            const Coefficients& block, float* gainDb) noexcept;

    // The adaptive one-pole's coefficient on a large rise; out of line, since it calls the library.
    [[gnu::cold, gnu::noinline]] static float risingSmoothCoefficient(float rise, double fs) noexcept;

    double sampleRate = 48000.0;
    Coefficients blockCoefficients{};
    State state{};
};
} // namespace stillmoor

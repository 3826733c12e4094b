#pragma once

#include "dsp/CoefficientCache.h"
#include "dsp/GateC.h"
#include "dsp/StageRun.h"
#include "dsp/math/GateMath.h"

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

    // A run's shares of the power followers' steps and the powers they give, in one place, so that a pass
    // reaches them all through one pointer.
    struct PowerBuffers
    {
        float peakAttackStep[stageRunLength], peakReleaseStep[stageRunLength], rmsAttackStep[stageRunLength],
            rmsReleaseStep[stageRunLength];
        float peakPower[stageRunLength], rmsPower[stageRunLength];
    };

    // The detector's power followers over a run (see RunPass), which the gain recurrences of the run before
    // carry along, as they carry Gate C's follower.
    struct PowerPass : RunPass<PowerPass>
    {
        float peakPower = 0.0f, rmsPower = 0.0f, attack = 0.0f, peakRelease = 0.0f, rmsRelease = 0.0f;
        PowerBuffers* buffers = nullptr;

        // The attack is the faster pole, so the step it gives lies above the release's exactly when the
        // input lies above the follower: the larger of the two is the step of the follower's own choice, and
        // the chain needs no compare.
        void step() noexcept
        {
            PowerBuffers& b = *buffers;
            peakPower = std::max(attack * peakPower + b.peakAttackStep[next],
                                 peakRelease * peakPower + b.peakReleaseStep[next]);
            rmsPower = std::max(attack * rmsPower + b.rmsAttackStep[next],
                                rmsRelease * rmsPower + b.rmsReleaseStep[next]);
            b.peakPower[next] = peakPower;
            b.rmsPower[next] = rmsPower;
            ++next;
        }
    };

    // processRun in two halves, so that the power followers of one run can be carried along the gain
    // recurrences of the run before. beginRun forms the input's shares of the followers' steps and returns
    // their pass, starting where the previous run's pass (through) ended, or from the state; the pass must be
    // through before finishRun forms the run's gains from it. finishRun carries the next run's passes of both
    // gates along its recurrences, a step a sample; they may still have steps left at its end. One run at a
    // time: a pass reads and writes the stage's own buffers.
    PowerPass beginRun(const float* x0, const float* x1, const float* curveGain, int n) noexcept;
    PowerPass beginRun(const float* x0, const float* x1, const float* curveGain, int n,
                       const PowerPass& after) noexcept;
    void finishRun(const PowerPass& pass, Run& out, GateC::FollowerPass& gateCAhead,
                   PowerPass& ahead) noexcept;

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
    // The gain recurrences' state, held in locals over a run, in two parts that hear nothing of each other:
    // the followers (the direct path's one-pole and follower, the model's follower) and the model's estimate
    // (its presences and level estimate, which set the model follower's target).
    struct FollowerState
    {
        float smoothDb, followDb, followSpeed, modelDb, modelSpeed;
    };
    struct EstimateState
    {
        float presenceSmooth, presenceFollow, presenceSpeed, estimateDb;
    };

    // What the gain recurrences read of the block's coefficients, with the one-poles' steps (one minus the
    // coefficient) formed once.
    struct StepConstants
    {
        float period, restingSmoothStep, presenceSmoothStep, presenceDecayStep, holdFall, threshold, slope;
    };
    static StepConstants stepConstants(const Coefficients& block) noexcept;

    // One sample of the estimate; returns the model follower's target in dB.
    static float estimateStep(EstimateState& s, float rmsDb, float peakPresence, float rmsPresence,
                              const StepConstants& k) noexcept;
    // One sample of the followers towards directDb and the target; returns the gain in dB. smoothStep is the
    // adaptive one-pole's step for this sample.
    static float followerStep(FollowerState& s, float directDb, float targetDb, float smoothStep,
                              const StepConstants& k) noexcept;

    // The direct path's follower and the model's are one second-order step with other constants: side by
    // side in the lanes of one vector (lane 0 the direct path, lane 1 the model), each operation steps both,
    // and the pair takes two registers where four scalars would crowd the estimate's state out of theirs.
    struct FollowerPair
    {
        detail::Lane position, speed;
    };
    // followerStep on the one-pole and the pair.
    static float pairedFollowerStep(float& smoothDb, FollowerPair& pair, float directDb, float targetDb,
                                    float smoothStep, const StepConstants& k) noexcept;

    // How far directDb rises above the adaptive one-pole beyond 16 dB, where the one-pole speeds up.
    static float riseAboveSmooth(const FollowerState& s, float directDb) noexcept
    {
        return std::max(std::max(directDb - s.smoothDb, 0.0f) - 16.0f, 0.0f);
    }
    // Whether that rise is above 0, in one comparison: a rise r - 16 of r above 16 is positive (at least the
    // spacing of floats at 16), one of r at or below 16 is not, and a NaN rise is neither.
    static bool risesFast(float smoothDb, float directDb) noexcept { return directDb - smoothDb > 16.0f; }

    // A run's levels and presences, as the gain recurrences read them.
    struct GainInputs
    {
        const float *rmsDb, *directDb, *peakPresence, *rmsPresence;
    };

    // The estimate runs this many samples ahead of the followers, in the same loop: each sample's target is
    // then formed well before the followers read it, and the two recurrences overlap instead of the followers
    // waiting on the estimate's chain.
    static constexpr int estimateLead = 2;

    // The estimate over a run: its state, and the targets formed so far.
    struct Estimates
    {
        EstimateState state;
        float targetDb[stageRunLength];
    };

    // Forms sample i's target; the samples before it have theirs.
    static void formTarget(EstimateState& state, float* targetDb, const GainInputs& in, int i,
                           const StepConstants& k) noexcept
    {
        targetDb[i] = estimateStep(state, in.rmsDb[i], in.peakPresence[i], in.rmsPresence[i], k);
    }

    // Runs the followers from sample begin until a sample rises far enough to speed the one-pole up, or to n,
    // and returns where it stopped. On entry the targets up to begin + estimateLead (or n) are formed, and
    // the estimate keeps that lead.
    static int runGainState(FollowerState& state, Estimates& estimates, const GainInputs& in, int begin,
                            int n, const StepConstants& k, float* gainDb, GateC::FollowerPass& gateCAhead,
                            PowerPass& ahead) noexcept;

    // The adaptive one-pole's coefficient on a large rise; out of line, since it calls the library.
    [[gnu::cold, gnu::noinline]] static float risingSmoothCoefficient(float rise, double fs) noexcept;

    double sampleRate = 48000.0;
    Coefficients blockCoefficients{};
    CoefficientCache<Coefficients, float, int> coefficientCache;
    State state{};

    PowerBuffers powerBuffers{};
};
} // namespace stillmoor

#pragma once

#include "dsp/CoefficientCache.h"
#include "dsp/RunPass.h"
#include "dsp/StageRun.h"

#include <algorithm>

namespace stillmoor
{
// Gate C, the hard gate: a fast peak-power follower of both channels opens and closes it with hysteresis,
// and its gain follows a curve over the level set by "tight", blended towards a floor far below. Closing
// moves to a lower curve; a decaying bridge starts the gains where the open curve left them.
class GateC
{
public:
    GateC() noexcept { reset(); }

    void prepare(double sampleRate, int maximumBlockSize) noexcept;
    void reset() noexcept;

    // Derives the block's constants from "tight"; called at the start of every block, before its runs.
    void startBlock(float tight) noexcept;

    // The gains of a run of up to stageRunLength samples: in dB, and linear.
    struct Run
    {
        float curveDb[stageRunLength], blendDb[stageRunLength];
        float curveGain[stageRunLength], blendRatio[stageRunLength];
    };

    // x0 and x1 are the run's samples of channels 0 and 1, zeros for a channel that the buffer lacks.
    void processRun(const float* x0, const float* x1, int n, Run& out) noexcept;

    // A run's shares of the follower's steps, and its levels (the follower's power, then in dB), in one
    // place, so that a pass reaches them all through one pointer.
    struct FollowerBuffers
    {
        float attackStep[stageRunLength], releaseStep[stageRunLength], level[stageRunLength];
    };

    // The peak-power follower's pass over a run (see RunPass).
    struct FollowerPass : RunPass<FollowerPass>
    {
        float power = 0.0f, attack = 0.0f, release = 0.0f;
        FollowerBuffers* buffers = nullptr;

        // The attack (16 ms) is the slower pole, so the step it gives lies below the release's exactly when
        // the input lies above the follower: the smaller of the two is the step of the follower's own choice.
        void step() noexcept
        {
            FollowerBuffers& b = *buffers;
            power = std::min(power * attack + b.attackStep[next], power * release + b.releaseStep[next]);
            b.level[next] = power;
            ++next;
        }
    };

    // processRun in two halves, so that the follower's pass can be carried between them: beginRun forms the
    // input's shares of the follower's steps and returns the pass, which must be through before finishRun
    // forms the run's gains from it. One run at a time: the pass reads and writes the stage's own buffers.
    FollowerPass beginRun(const float* x0, const float* x1, int n) noexcept;
    void finishRun(const FollowerPass& pass, Run& out) noexcept;

    bool isOn() const noexcept { return blockCoefficients.on; }

    // Called once at the end of every block: a state that went non-finite starts again from the reset state.
    void resetIfNotFinite() noexcept;

    // The base level of the curve in dB for a "tight" value, the level the gate is built around.
    static float baseLevelDb(float tight) noexcept;

    // The curve in dB at a level in the open or closed state, and the same for a run of levels.
    static float curveDb(float levelDb, float tight, bool open) noexcept;
    static void curveRun(const float* levelDb, const bool* open, int n, float tight, float* curveDb) noexcept;

    // What the stage derives once per block from the sample rate and "tight".
    struct Coefficients
    {
        bool on;
        float tight, attack, release, bridgeDecay, closeThreshold, openThreshold, floorDb;
    };
    static Coefficients coefficients(double sampleRate, float tight) noexcept;

    // The gate state after a sample at this level; closing tells whether the gate has just closed.
    static bool nextOpen(bool open, float levelDb, const Coefficients& block, bool& closing) noexcept;
    // The same from the level's comparisons with the close and the open threshold.
    static bool nextOpen(bool open, bool atOrBelowClose, bool atOrAboveOpen, bool& closing) noexcept
    {
        closing = open && atOrBelowClose;
        return open ? !atOrBelowClose : atOrAboveOpen;
    }

    // The linear gains of the dB gains; -120 dB or less is silence.
    static void linearGains(const float* curveDb, const float* blendDb, int n, float* curveGain,
                            float* blendRatio) noexcept;

    struct State
    {
        float gateCPower;
        bool gateCOpen;
        float gateCBridge[2];
    };
    const State& currentState() const noexcept { return state; }

private:
    friend struct StageProbe; // tests set a state directly

    struct GainsDb
    {
        float curveDb, blendDb;
    };

    // The bridge offsets, held in locals over a run.
    struct Bridge
    {
        float offset[2];
    };

    static GainsDb processGateCSample(Bridge& s, float levelDb, float floorWeight, float curveDb,
                                      bool closing, const Coefficients& block) noexcept;

    double sampleRate = 48000.0;
    Coefficients blockCoefficients{};
    CoefficientCache<Coefficients, float> coefficientCache;
    State state{};
    FollowerBuffers followerBuffers{};
};
} // namespace stillmoor

#include "dsp/GateB.h"

#include "dsp/math/FourLaneVectors.h"
#include "dsp/math/GateMath.h"
#include "state/Parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stillmoor
{
void GateB::prepare(double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    coefficientCache.forget();
    reset();
}

void GateB::reset() noexcept
{
    state.gateBPeakPower = 1e-12f;
    state.gateBRmsPower = 1e-12f;
    state.gateBSmoothDb = -120.0f;
    state.gateBFollowDb = -120.0f;
    state.gateBFollowSpeed = 0.0f;
    state.gateBLevelEstimateDb = -120.0f;
    state.gateBModelDb = -120.0f;
    state.gateBModelSpeed = 0.0f;
    state.gateBPresenceSmooth = 0.0f;
    state.gateBPresenceFollow = 0.0f;
    state.gateBPresenceSpeed = 0.0f;
}

void GateB::startBlock(float gate, int numChannels) noexcept
{
    blockCoefficients = coefficientCache.get(
        [this](float g, int channels) { return coefficients(sampleRate, g, channels); }, gate, numChannels);
}

void GateB::resetIfNotFinite() noexcept
{
    const State& s = state;
    if (!std::isfinite(s.gateBPeakPower + s.gateBRmsPower + s.gateBSmoothDb + s.gateBFollowDb +
                       s.gateBFollowSpeed + s.gateBLevelEstimateDb + s.gateBModelDb + s.gateBModelSpeed +
                       s.gateBPresenceSmooth + s.gateBPresenceFollow + s.gateBPresenceSpeed))
        reset();
}

float GateB::thresholdDb(float gate) noexcept
{
    return (36.07f * gate - 62.45f) + 0.86f;
}

GateB::Coefficients GateB::coefficients(double fs, float gate, int numChannels) noexcept
{
    Coefficients k{};
    k.on = gate > parameters::stageOffBound;
    k.fs = fs;
    k.fsF = (float)fs;
    k.threshold = thresholdDb(gate);
    k.slope = 0.0395f * gate + 0.9358f;
    k.presenceBase = -6.0f + k.threshold;
    k.attack = onePoleCoefficient(5e-05, fs);
    k.peakRelease = onePoleCoefficient(0.00075, fs);
    k.rmsRelease = onePoleCoefficient(0.004, fs);
    k.presenceDecay = onePoleCoefficient(0.04f, fs);
    k.presenceSmooth = onePoleCoefficient(0.07f, fs);
    k.holdFall = 1600.0f / k.fsF;
    // The mean over two channels, or one (also with none); 1/2 and 1 are exact, so this is the division.
    k.rmsDivisorInverse = numChannels >= 2 ? 0.5f : 1.0f;
    // The adaptive one-pole's time constant while it is not rising fast, which is nearly always.
    k.restingSmooth = onePoleCoefficient(0.0045f, fs);
    // The recurrences step by their speeds times the sample period: within a rounding of dividing by the
    // rate, and without a division, which would take most of a sample's time in their loop.
    k.samplePeriod = 1.0f / k.fsF;
    return k;
}

// Forced inline into its callers, so that the state stays in registers across a run.
forcedinline float GateB::estimateStep(EstimateState& s, float rmsDb, float peakPresence, float rmsPresence,
                                       const StepConstants& k) noexcept
{
    const float period = k.period;

    // The model path: while peaks are present (peakPresence, rmsPresence from 0 at T - 6 dB to 1 at T + 6 dB)
    // the level estimate rides above the RMS level, which holds the gate open through the dips of a signal;
    // once they are gone the estimate falls at a fixed rate.
    const float s1 = s.presenceSmooth, s2 = s.presenceFollow, s3 = s.presenceSpeed;
    if (peakPresence > 0.001f)
    {
        s.presenceSmooth = s1 + (peakPresence - s1) * k.presenceSmoothStep;
        s.presenceSpeed = s3 + ((peakPresence - s2) * 1600.0f - 21.6f * s3) * period;
        s.presenceFollow = s2 + s.presenceSpeed * period;
    }
    else if (rmsPresence <= 0.001f)
    {
        s.presenceSmooth += (0.0f - s.presenceSmooth) * k.presenceDecayStep;
        s.presenceFollow += (0.0f - s.presenceFollow) * k.presenceDecayStep;
        s.presenceSpeed += (0.0f - s.presenceSpeed) * k.presenceDecayStep;
    }

    if (rmsPresence > 0.001f)
    {
        const float estimate = 86.673f * (s.presenceSpeed * 0.025f) +
                               (-61.308f * s.presenceFollow + (88.905f * s.presenceSmooth + 29.445f)) + rmsDb;
        s.estimateDb = clampBetween(estimate, -120.0f, 24.0f);
    }
    else
    {
        s.estimateDb = largerOf(s.estimateDb - k.holdFall, rmsDb);
    }

    return clampBetween((s.estimateDb - k.threshold) * k.slope, -120.0f, 0.0f);
}

float GateB::followerStep(FollowerState& s, float directDb, float targetDb, float smoothStep,
                          const StepConstants& k) noexcept
{
    FollowerPair pair{{s.followDb, s.modelDb, 0.0f, 0.0f}, {s.followSpeed, s.modelSpeed, 0.0f, 0.0f}};
    const float gainDb = pairedFollowerStep(s.smoothDb, pair, directDb, targetDb, smoothStep, k);
    s = {s.smoothDb, pair.position[0], pair.speed[0], pair.position[1], pair.speed[1]};
    return gainDb;
}

// Forced inline into its callers, so that the state stays in registers across a run.
forcedinline float GateB::pairedFollowerStep(float& smoothDb, FollowerPair& pair, float directDb,
                                             float targetDb, float smoothStep,
                                             const StepConstants& k) noexcept
{
    using detail::Lane;

    // Direct path: directDb, the RMS level against the threshold, through an adaptive one-pole that speeds up
    // on large rises and a second-order follower, combined with a lead term. The model path: a follower of
    // the estimate's gain.
    const float d = directDb - smoothDb;
    smoothDb += smoothStep * d;

    // Both damping terms come from the old speed alone, so they are formed while the error is still being
    // computed and the choice between them is all that waits for it: the same product as choosing the
    // damping first and multiplying, one multiplication shorter on the recurrence.
    const Lane period = {k.period, k.period, k.period, k.period};
    const Lane target = {directDb, targetDb, 0.0f, 0.0f};
    const Lane error = target - pair.position;
    const Lane fallingDamped = Lane{96.0f, 390.0f, 0.0f, 0.0f} * pair.speed;
    const Lane risingDamped = Lane{26.4000015f, 300.0f, 0.0f, 0.0f} * pair.speed;
    const Lane damped = chooseLanesWhereNegative(error, fallingDamped, risingDamped);
    pair.speed += (Lane{576.0f, 22500.0f, 0.0f, 0.0f} * error - damped) * period;
    // Only the model's position is held to -120 to 0 dB; infinite bounds leave the direct path's as it is.
    constexpr float infinity = std::numeric_limits<float>::infinity();
    pair.position = clampLanesBetween(pair.position + pair.speed * period,
                                      Lane{-infinity, -120.0f, 0.0f, 0.0f}, Lane{infinity, 0.0f, 0.0f, 0.0f});

    const float direct = clampBetween(1.4f * smoothDb - 0.39999998f * pair.position[0], -120.0f, 0.0f);
    return std::max(pair.position[1], direct);
}

float GateB::risingSmoothCoefficient(float rise, double fs) noexcept
{
    return onePoleCoefficient(std::max(0.0045f / (1.0f + 0.06f * rise), 0.0018f), fs);
}

GateB::StepConstants GateB::stepConstants(const Coefficients& block) noexcept
{
    return {block.samplePeriod,
            1.0f - block.restingSmooth,
            1.0f - block.presenceSmooth,
            1.0f - block.presenceDecay,
            block.holdFall,
            block.threshold,
            block.slope};
}

STILLMOOR_VECTOR_CLONES int GateB::runGainState(FollowerState& state, Estimates& estimates,
                                                const GainInputs& in, int begin, int n,
                                                const StepConstants& k, float* gainDb,
                                                GateC::FollowerPass& gateCAhead, PowerPass& ahead) noexcept
{
    // Everything the loop steps is held in locals: the gains' stores could alias the callers' structures,
    // which would send each recurrence through memory on every sample.
    float smoothDb = state.smoothDb;
    FollowerPair pair{{state.followDb, state.modelDb, 0.0f, 0.0f},
                      {state.followSpeed, state.modelSpeed, 0.0f, 0.0f}};
    EstimateState estimate = estimates.state;
    float* const targetDb = estimates.targetDb;
    GateC::FollowerPass gateCPass = gateCAhead;
    PowerPass powerPass = ahead;
    // The inputs' pointers too, which the stores would otherwise have reloaded on every sample.
    const GainInputs inputs = in;
    int i = begin;
    for (; i < n; ++i)
    {
        gateCPass.stepIfAny();
        powerPass.stepIfAny();
        if (i + estimateLead < n)
            formTarget(estimate, targetDb, inputs, i + estimateLead, k);
        if (risesFast(smoothDb, inputs.directDb[i]))
            break;
        gainDb[i] =
            pairedFollowerStep(smoothDb, pair, inputs.directDb[i], targetDb[i], k.restingSmoothStep, k);
    }
    state = {smoothDb, pair.position[0], pair.speed[0], pair.position[1], pair.speed[1]};
    estimates.state = estimate;
    gateCAhead = gateCPass;
    ahead = powerPass;
    return i;
}

void GateB::processRun(const float* x0, const float* x1, const float* curveGain, int n, Run& out) noexcept
{
    PowerPass pass = beginRun(x0, x1, curveGain, n);
    pass.finish();
    GateC::FollowerPass noGateC;
    PowerPass noPowers;
    finishRun(pass, out, noGateC, noPowers);
}

GateB::PowerPass GateB::beginRun(const float* x0, const float* x1, const float* curveGain, int n) noexcept
{
    PowerPass fromState;
    fromState.peakPower = state.gateBPeakPower;
    fromState.rmsPower = state.gateBRmsPower;
    return beginRun(x0, x1, curveGain, n, fromState);
}

STILLMOOR_VECTOR_CLONES GateB::PowerPass GateB::beginRun(const float* x0, const float* x1,
                                                         const float* curveGain, int n,
                                                         const PowerPass& after) noexcept
{
    // Gate B hears the signal after Gate C's curve, so the two gates do not fight over the same noise. The
    // input's share of each follower step is formed for the whole run first, so the followers' own steps
    // carry only their multiply, add and choice.
    const Coefficients& block = blockCoefficients;
    for (int i = 0; i < n; ++i)
    {
        const float y0 = curveGain[i] * x0[i];
        const float y1 = curveGain[i] * x1[i];
        const float peak = std::max(std::max(std::abs(y0), std::abs(y1)), 0.0f);
        const float r = std::sqrt((y0 * y0 + y1 * y1) * block.rmsDivisorInverse);
        const float pp = peak * peak;
        const float rp = r * r;
        powerBuffers.peakAttackStep[i] = (1.0f - block.attack) * pp;
        powerBuffers.peakReleaseStep[i] = (1.0f - block.peakRelease) * pp;
        powerBuffers.rmsAttackStep[i] = (1.0f - block.attack) * rp;
        powerBuffers.rmsReleaseStep[i] = (1.0f - block.rmsRelease) * rp;
    }
    PowerPass pass;
    pass.peakPower = after.peakPower;
    pass.rmsPower = after.rmsPower;
    pass.attack = block.attack;
    pass.peakRelease = block.peakRelease;
    pass.rmsRelease = block.rmsRelease;
    pass.buffers = &powerBuffers;
    pass.end = n;
    return pass;
}

STILLMOOR_VECTOR_CLONES void GateB::finishRun(const PowerPass& pass, Run& out,
                                              GateC::FollowerPass& gateCAhead, PowerPass& ahead) noexcept
{
    const Coefficients block = blockCoefficients;
    const int n = pass.end;
    float peakDb[stageRunLength], rmsDb[stageRunLength], direct[stageRunLength], peakPresence[stageRunLength],
        rmsPresence[stageRunLength];
    float* const gainDb = out.gainDb;
    state.gateBPeakPower = pass.peakPower;
    state.gateBRmsPower = pass.rmsPower;

    // 1e-30 or less reads as -300 dB, so the logarithm never sees 0. The powers are read before the
    // recurrences below step the next run's pass, which writes over them.
    const auto toDb = [](float power)
    {
        const float db = 10.0f * fastLog10(power);
        return power > 1e-30f ? db : -300.0f;
    };
    const auto presence = [&block](float db)
    { return std::clamp((db - block.presenceBase) / 12.0f, 0.0f, 1.0f); };
    for (int i = 0; i < n; ++i)
    {
        peakDb[i] = toDb(powerBuffers.peakPower[i]);
        rmsDb[i] = toDb(powerBuffers.rmsPower[i]);
        peakPresence[i] = presence(peakDb[i]);
        rmsPresence[i] = presence(rmsDb[i]);
        direct[i] = std::clamp((rmsDb[i] - block.threshold) * block.slope, -120.0f, 0.0f);
    }

    // The state runs whether the gate is on or not, so turning it up continues where it stands. The adaptive
    // one-pole speeds up only on a rise of more than 16 dB, which is rare: its coefficient then takes the
    // library's exponential, a call that is kept out of the state's loop so the state stays in registers.
    const StepConstants k = stepConstants(block);
    const GainInputs inputs{rmsDb, direct, peakPresence, rmsPresence};
    Estimates estimates;
    estimates.state = {state.gateBPresenceSmooth, state.gateBPresenceFollow, state.gateBPresenceSpeed,
                       state.gateBLevelEstimateDb};
    for (int i = 0; i < std::min(n, estimateLead); ++i)
        formTarget(estimates.state, estimates.targetDb, inputs, i, k);
    FollowerState s{state.gateBSmoothDb, state.gateBFollowDb, state.gateBFollowSpeed, state.gateBModelDb,
                    state.gateBModelSpeed};
    for (int i = runGainState(s, estimates, inputs, 0, n, k, gainDb, gateCAhead, ahead); i < n;
         i = runGainState(s, estimates, inputs, i, n, k, gainDb, gateCAhead, ahead))
    {
        const float c = risingSmoothCoefficient(riseAboveSmooth(s, direct[i]), block.fs);
        gainDb[i] = followerStep(s, direct[i], estimates.targetDb[i], 1.0f - c, k);
        ++i;
    }
    state.gateBSmoothDb = s.smoothDb;
    state.gateBFollowDb = s.followDb;
    state.gateBFollowSpeed = s.followSpeed;
    state.gateBModelDb = s.modelDb;
    state.gateBModelSpeed = s.modelSpeed;
    state.gateBPresenceSmooth = estimates.state.presenceSmooth;
    state.gateBPresenceFollow = estimates.state.presenceFollow;
    state.gateBPresenceSpeed = estimates.state.presenceSpeed;
    state.gateBLevelEstimateDb = estimates.state.estimateDb;

    if (!block.on)
    {
        // Off, the gains are unity and nothing reads their exponentials.
        std::fill(out.gain, out.gain + n, 1.0f);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float gain = fastExp(dbToExponent * gainDb[i]);
        out.gain[i] = gainDb[i] <= -120.0f ? 0.0f : gain;
    }
}
} // namespace stillmoor

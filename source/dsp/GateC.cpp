#include "dsp/GateC.h"

#include "dsp/GateCTables.h"
#include "dsp/math/GateMath.h"
#include "state/Parameters.h"

#include <algorithm>
#include <cmath>

namespace stillmoor
{
namespace
{
// Gate C's gain over the level: steep far below the base level of "tight", nearly flat above it. The closed
// gate's curve sits a little higher on the level axis, which together with the thresholds gives the gate its
// hysteresis. The knees depend on "tight" and the state only, so a run of samples shares them.
struct TightCurveKnees
{
    float e, m, f, o;
};

TightCurveKnees tightCurveKnees(float amount, bool open) noexcept
{
    float base = GateC::baseLevelDb(amount);
    if (!open)
        base += lookupTightTable(tightClosedOffsetTable, amount);
    const auto& knees = open ? tightOpenKneeTables : tightClosedKneeTables;

    return {base + lookupTightTable(knees.a, amount), base, base + lookupTightTable(knees.b, amount),
            base + lookupTightTable(knees.c, amount)};
}

float tightCurveGainDb(float levelDb, const TightCurveKnees& k) noexcept
{
    // From lo at p to hi at q, held at hi beyond q.
    const auto segment = [levelDb](float lo, float hi, float p, float q)
    {
        const float t = std::max((levelDb - p) / std::max(q - p, 0.000001f), 0.0f);
        return lo + (hi - lo) * std::min(t, 1.0f);
    };

    if (levelDb >= k.o + 1.0f)
        return 0.0f;
    if (levelDb >= k.o)
        return segment(-0.0873f, 0.0f, k.o, k.o + 1.0f);
    if (levelDb >= k.f)
        return segment(-0.9151f, -0.0873f, k.f, k.o);
    if (levelDb >= k.m)
        return segment(-6.0206f, -0.9151f, k.m, k.f);
    if (levelDb >= k.e)
        return segment(-20.0f, -6.0206f, k.e, k.m);
    if (levelDb >= k.e - 12.0f)
        return segment(-40.0f, -20.0f, k.e - 12.0f, k.e);
    return std::max(-40.0f + 1.6f * (levelDb - (k.e - 12.0f)), -120.0f);
}

float tightBaseCurveGainDb(float levelDb, float amount, bool open) noexcept
{
    return tightCurveGainDb(levelDb, tightCurveKnees(amount, open));
}
} // namespace

void GateC::prepare(double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void GateC::reset() noexcept
{
    state.gateCPower = 0.0f;
    state.gateCOpen = false;
    state.gateCBridge[0] = state.gateCBridge[1] = 0.0f;
}

void GateC::startBlock(float tight) noexcept
{
    blockCoefficients = coefficients(sampleRate, tight);
}

float GateC::baseLevelDb(float tight) noexcept
{
    return lookupTightTable(tightBaseTable, tight);
}

float GateC::curveDb(float levelDb, float tight, bool open) noexcept
{
    return tightBaseCurveGainDb(levelDb, tight, open);
}

void GateC::curveRun(const float* levelDb, const bool* open, int n, float tight, float* curveDb) noexcept
{
    // The same curve as curveDb, with the table lookups taken once for the run.
    const TightCurveKnees knees[2] = {tightCurveKnees(tight, false), tightCurveKnees(tight, true)};
    for (int i = 0; i < n; ++i)
        curveDb[i] = tightCurveGainDb(levelDb[i], knees[open[i] ? 1 : 0]);
}

GateC::Coefficients GateC::coefficients(double fs, float tight) noexcept
{
    Coefficients k{};
    k.on = tight > parameters::stageOffBound;
    k.tight = tight;
    k.attack = onePoleCoefficient(0.016, fs);

    // The release shortens from 13.5 ms to 9.8 ms over the upper half of the travel.
    const float e = std::clamp(2.0f * (tight - 0.5f), 0.0f, 1.0f);
    const float releaseMs = 13.5f - 3.7f * (e * e);
    k.release = onePoleCoefficient((double)releaseMs * 0.001, fs);
    k.bridgeDecay = onePoleCoefficient(0.0004, fs);

    const float base = baseLevelDb(tight);
    k.closeThreshold = base + lookupTightTable(tightOpenKneeTables.a, tight);
    k.openThreshold = base + lookupTightTable(tightClosedOffsetTable, tight) +
                      lookupTightTable(tightClosedKneeTables.b, tight);
    k.floorDb = lookupTightTable(tightFloorTable, tight);
    return k;
}

bool GateC::nextOpen(bool open, float levelDb, const Coefficients& block, bool& closing) noexcept
{
    // Closing at the open curve's lowest knee, opening at the closed curve's upper knee.
    closing = open && levelDb <= block.closeThreshold;
    return closing ? false : open || levelDb >= block.openThreshold;
}

// Forced inline into its one caller, so that the state stays in registers across a run.
forcedinline GateC::GainsDb GateC::processGateCSample(Bridge& s, float levelDb, float floorWeight,
                                                      float curveDb, bool closing,
                                                      const Coefficients& block) noexcept
{
    const auto blendTowardsFloor = [&](float curve)
    { return std::clamp(curve + (block.floorDb - curve) * floorWeight, -120.0f, 0.0f); };

    const float blend = blendTowardsFloor(curveDb);

    if (closing)
    {
        // The closed curve lies lower; the bridge starts the gains where the open curve left them.
        const float curveOpen = GateC::curveDb(levelDb, block.tight, true);
        s.offset[0] += curveOpen - curveDb;
        s.offset[1] += blendTowardsFloor(curveOpen) - blend;
    }

    const GainsDb gains{std::clamp(curveDb + s.offset[0], -120.0f, 0.0f),
                        std::clamp(blend + s.offset[1], -120.0f, 0.0f)};

    for (float& offset : s.offset)
    {
        offset *= block.bridgeDecay;
        if (std::abs(offset) < 0.00001f)
            offset = 0.0f;
    }

    return gains;
}

void GateC::processRun(const float* x0, const float* x1, int n, Run& out) noexcept
{
    const Coefficients block = blockCoefficients;
    float level[stageRunLength], floorWeight[stageRunLength], curve[stageRunLength];
    bool open[stageRunLength], closing[stageRunLength];

    // A fast peak-power follower; it runs whether the gate is on or not.
    float power = state.gateCPower;
    for (int i = 0; i < n; ++i)
    {
        const float peak = std::max(std::abs(x0[i]), std::abs(x1[i]));
        const float p = peak * peak;
        // The attack (16 ms) is the slower pole, so the step it gives lies below the release's exactly when
        // the input lies above the follower: the smaller of the two is the step of the follower's own choice.
        power = std::min(power * block.attack + p * (1.0f - block.attack),
                         power * block.release + p * (1.0f - block.release));
        level[i] = power;
    }
    state.gateCPower = power;

    for (int i = 0; i < n; ++i)
    {
        const float db = 10.0f * fastLog10(level[i]) + 3.3068f;
        level[i] = level[i] <= 1e-14f ? -120.0f : db;
    }

    if (!block.on)
    {
        // Off, the gate state tracks the level against the base level of "tight" 0, so switching the gate
        // on starts from a sensible state.
        state.gateCOpen = level[n - 1] > tightBaseTable.values[0];
        state.gateCBridge[0] = state.gateCBridge[1] = 0.0f;
        std::fill(out.curveDb, out.curveDb + n, 0.0f);
        std::fill(out.blendDb, out.blendDb + n, 0.0f);
        std::fill(out.curveGain, out.curveGain + n, 1.0f);
        std::fill(out.blendRatio, out.blendRatio + n, 1.0f);
        return;
    }

    bool isOpen = state.gateCOpen;
    for (int i = 0; i < n; ++i)
    {
        isOpen = nextOpen(isOpen, level[i], block, closing[i]);
        open[i] = isOpen;
    }

    curveRun(level, open, n, block.tight, curve);

    // Towards the floor below about -77 dB, with a smoothstep over 2.5 dB.
    for (int i = 0; i < n; ++i)
    {
        const float u = std::clamp((-77.0f - level[i]) / 2.5f, 0.0f, 1.0f);
        floorWeight[i] = u * u * (3.0f - 2.0f * u);
    }

    Bridge s{{state.gateCBridge[0], state.gateCBridge[1]}};
    for (int i = 0; i < n; ++i)
    {
        const auto gains = processGateCSample(s, level[i], floorWeight[i], curve[i], closing[i], block);
        out.curveDb[i] = gains.curveDb;
        out.blendDb[i] = gains.blendDb;
    }
    state.gateCOpen = isOpen;
    state.gateCBridge[0] = s.offset[0];
    state.gateCBridge[1] = s.offset[1];

    linearGains(out.curveDb, out.blendDb, n, out.curveGain, out.blendRatio);
}

void GateC::linearGains(const float* curveDb, const float* blendDb, int n, float* curveGain,
                        float* blendRatio) noexcept
{
    // -120 dB or less is silence, not 10^-6.
    for (int i = 0; i < n; ++i)
    {
        const float ratioDb = blendDb[i] - curveDb[i];
        const float gain = fastExp(dbToExponent * curveDb[i]);
        const float ratio = fastExp(dbToExponent * ratioDb);
        curveGain[i] = curveDb[i] <= -120.0f ? 0.0f : gain;
        blendRatio[i] = ratioDb <= -120.0f ? 0.0f : ratio;
    }
}
} // namespace stillmoor

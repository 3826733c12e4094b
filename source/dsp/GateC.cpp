#include "dsp/GateC.h"

#include "dsp/GateCTables.h"
#include "dsp/math/FourLaneVectors.h"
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

// The same curve with every choice a select, so a loop over a run of levels vectorises: the segment's ends
// and knees are picked first, in rising order of the branches' precedence, and the one segment is formed
// from them with the same operations as above.
forcedinline float tightCurveGainDbBranchFree(float levelDb, float e, float m, float f, float o) noexcept
{
    const float bottom = e - 12.0f, top = o + 1.0f;
    const bool aboveE = levelDb >= e, aboveM = levelDb >= m, aboveF = levelDb >= f, aboveO = levelDb >= o;
    float lo = -40.0f, hi = -20.0f, p = bottom, q = e;
    lo = aboveE ? -20.0f : lo;
    hi = aboveE ? -6.0206f : hi;
    p = aboveE ? e : p;
    q = aboveE ? m : q;
    lo = aboveM ? -6.0206f : lo;
    hi = aboveM ? -0.9151f : hi;
    p = aboveM ? m : p;
    q = aboveM ? f : q;
    lo = aboveF ? -0.9151f : lo;
    hi = aboveF ? -0.0873f : hi;
    p = aboveF ? f : p;
    q = aboveF ? o : q;
    lo = aboveO ? -0.0873f : lo;
    hi = aboveO ? 0.0f : hi;
    p = aboveO ? o : p;
    q = aboveO ? top : q;

    const float t = std::max((levelDb - p) / std::max(q - p, 0.000001f), 0.0f);
    const float segment = lo + (hi - lo) * std::min(t, 1.0f);
    const float below = std::max(-40.0f + 1.6f * (levelDb - bottom), -120.0f);
    const bool onSegment = levelDb >= bottom || aboveE || aboveM || aboveF || aboveO;
    return levelDb >= top ? 0.0f : onSegment ? segment : below;
}
} // namespace

void GateC::prepare(double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    coefficientCache.forget();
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
    blockCoefficients = coefficientCache.get([this](float t) { return coefficients(sampleRate, t); }, tight);
}

void GateC::resetIfNotFinite() noexcept
{
    if (!std::isfinite(state.gateCPower + state.gateCBridge[0] + state.gateCBridge[1]))
        reset();
}

float GateC::baseLevelDb(float tight) noexcept
{
    return lookupTightTable(tightBaseTable, tight);
}

float GateC::curveDb(float levelDb, float tight, bool open) noexcept
{
    return tightBaseCurveGainDb(levelDb, tight, open);
}

STILLMOOR_VECTOR_CLONES void GateC::curveRun(const float* levelDb, const bool* open, int n, float tight,
                                             float* curveDb) noexcept
{
    // The same curve as curveDb, with the table lookups taken once for the run. The knees are held as plain
    // values, so each lane picks its state's knees by a select.
    const TightCurveKnees closed = tightCurveKnees(tight, false), opened = tightCurveKnees(tight, true);
    const float closedE = closed.e, closedM = closed.m, closedF = closed.f, closedO = closed.o;
    const float openE = opened.e, openM = opened.m, openF = opened.f, openO = opened.o;
    // GCC vectorises a loop over the states read as bytes, not as bool.
    const auto* const openBytes = reinterpret_cast<const unsigned char*>(open);
    for (int i = 0; i < n; ++i)
    {
        const bool isOpen = openBytes[i] != 0;
        curveDb[i] =
            tightCurveGainDbBranchFree(levelDb[i], isOpen ? openE : closedE, isOpen ? openM : closedM,
                                       isOpen ? openF : closedF, isOpen ? openO : closedO);
    }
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
    return nextOpen(open, levelDb <= block.closeThreshold, levelDb >= block.openThreshold, closing);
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
    FollowerPass pass = beginRun(x0, x1, n);
    pass.finish();
    finishRun(pass, out);
}

STILLMOOR_VECTOR_CLONES GateC::FollowerPass GateC::beginRun(const float* x0, const float* x1, int n) noexcept
{
    // A fast peak-power follower; it runs whether the gate is on or not. The input's share of each step is
    // formed for the whole run first, so the follower's own steps carry only their multiply, add and choice.
    const Coefficients& block = blockCoefficients;
    for (int i = 0; i < n; ++i)
    {
        const float peak = std::max(std::abs(x0[i]), std::abs(x1[i]));
        const float p = peak * peak;
        followerBuffers.attackStep[i] = p * (1.0f - block.attack);
        followerBuffers.releaseStep[i] = p * (1.0f - block.release);
    }
    FollowerPass pass;
    pass.power = state.gateCPower;
    pass.attack = block.attack;
    pass.release = block.release;
    pass.buffers = &followerBuffers;
    pass.end = n;
    return pass;
}

STILLMOOR_VECTOR_CLONES void GateC::finishRun(const FollowerPass& pass, Run& out) noexcept
{
    const Coefficients block = blockCoefficients;
    const int n = pass.end;
    float* const level = followerBuffers.level;
    float floorWeight[stageRunLength], curve[stageRunLength];
    bool open[stageRunLength], closing[stageRunLength];
    state.gateCPower = pass.power;

    const auto toDb = [](float p)
    {
        const float db = 10.0f * fastLog10(p) + 3.3068f;
        return p <= 1e-14f ? -120.0f : db;
    };

    if (!block.on)
    {
        // Off, the gate state tracks the level against the base level of "tight" 0, so switching the gate
        // on starts from a sensible state. Nothing else reads the run's levels, so only the last is formed.
        state.gateCOpen = toDb(level[n - 1]) > tightBaseTable.values[0];
        state.gateCBridge[0] = state.gateCBridge[1] = 0.0f;
        std::fill(out.curveDb, out.curveDb + n, 0.0f);
        std::fill(out.blendDb, out.blendDb + n, 0.0f);
        std::fill(out.curveGain, out.curveGain + n, 1.0f);
        std::fill(out.blendRatio, out.blendRatio + n, 1.0f);
        return;
    }

    for (int i = 0; i < n; ++i)
        level[i] = toDb(level[i]);

    // The thresholds are compared side by side, the flags gathered as integers so the loop vectorises. A run
    // in which the level never crosses the threshold that would change the gate's state keeps that state
    // throughout; otherwise the loop over the state compares each level again.
    int anyBelowClose = 0, anyAboveOpen = 0;
    for (int i = 0; i < n; ++i)
    {
        anyBelowClose |= (int)(level[i] <= block.closeThreshold);
        anyAboveOpen |= (int)(level[i] >= block.openThreshold);
    }
    bool isOpen = state.gateCOpen, anyClosing = false;
    if (isOpen ? anyBelowClose == 0 : anyAboveOpen == 0)
    {
        std::fill(open, open + n, isOpen);
        std::fill(closing, closing + n, false);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            isOpen = nextOpen(isOpen, level[i], block, closing[i]);
            anyClosing |= closing[i];
            open[i] = isOpen;
        }
    }

    curveRun(level, open, n, block.tight, curve);

    // Towards the floor below about -77 dB, with a smoothstep over 2.5 dB.
    for (int i = 0; i < n; ++i)
    {
        const float u = std::clamp((-77.0f - level[i]) / 2.5f, 0.0f, 1.0f);
        floorWeight[i] = u * u * (3.0f - 2.0f * u);
    }

    Bridge s{{state.gateCBridge[0], state.gateCBridge[1]}};
    const auto isPositiveZero = [](float x) { return detail::floatBits(x) == 0; };
    if (!anyClosing && isPositiveZero(s.offset[0]) && isPositiveZero(s.offset[1]))
    {
        // Nearly always: no bridge to decay and none to start, so the offsets stay +0 through the run and the
        // gains need no loop-carried state.
        for (int i = 0; i < n; ++i)
        {
            const float blend =
                std::clamp(curve[i] + (block.floorDb - curve[i]) * floorWeight[i], -120.0f, 0.0f);
            out.curveDb[i] = std::clamp(curve[i] + 0.0f, -120.0f, 0.0f);
            out.blendDb[i] = std::clamp(blend + 0.0f, -120.0f, 0.0f);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const auto gains = processGateCSample(s, level[i], floorWeight[i], curve[i], closing[i], block);
            out.curveDb[i] = gains.curveDb;
            out.blendDb[i] = gains.blendDb;
        }
    }
    state.gateCOpen = isOpen;
    state.gateCBridge[0] = s.offset[0];
    state.gateCBridge[1] = s.offset[1];

    linearGains(out.curveDb, out.blendDb, n, out.curveGain, out.blendRatio);
}

STILLMOOR_VECTOR_CLONES void GateC::linearGains(const float* curveDb, const float* blendDb, int n,
                                                float* curveGain, float* blendRatio) noexcept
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

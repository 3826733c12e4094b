#include "dsp/GateCTables.h"
#include "dsp/math/GateMath.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

using stillmoor::lookupTightTable;

void StillmoorAudioProcessor::resetGateC() noexcept
{
    gateCPower = 0.0f;
    gateCOpen = false;
    gateCBridge[0] = gateCBridge[1] = 0.0f;
}

StillmoorAudioProcessor::GateCBlock StillmoorAudioProcessor::GateCBlock::make(double fs, float tight) noexcept
{
    GateCBlock k{};
    k.on = tight > 0.0001f;
    k.tight = tight;
    k.attack = stillmoor::onePoleCoefficient(0.016, fs);

    // The release shortens from 13.5 ms to 9.8 ms over the upper half of the travel.
    const float e = std::clamp(2.0f * (tight - 0.5f), 0.0f, 1.0f);
    const float releaseMs = 13.5f - 3.7f * (e * e);
    k.release = stillmoor::onePoleCoefficient((double)releaseMs * 0.001, fs);
    k.bridgeDecay = stillmoor::onePoleCoefficient(0.0004, fs);

    const float base = lookupTightTable(stillmoor::tightBaseTable, tight);
    k.closeThreshold = base + lookupTightTable(stillmoor::tightOpenKneeTables.a, tight);
    k.openThreshold = base + lookupTightTable(stillmoor::tightClosedOffsetTable, tight) +
                      lookupTightTable(stillmoor::tightClosedKneeTables.b, tight);
    k.floorDb = lookupTightTable(stillmoor::tightFloorTable, tight);
    return k;
}

bool StillmoorAudioProcessor::nextGateCOpen(bool open, float levelDb, const GateCBlock& block,
                                            bool& closing) noexcept
{
    // Closing at the open curve's lowest knee, opening at the closed curve's upper knee.
    closing = open && levelDb <= block.closeThreshold;
    return closing ? false : open || levelDb >= block.openThreshold;
}

// Forced inline into its one caller, so that the state stays in registers across a run.
forcedinline StillmoorAudioProcessor::GateCGainsDb
StillmoorAudioProcessor::processGateCSample(GateCState& s, float levelDb, float floorWeight, float curveDb,
                                            bool closing, const GateCBlock& block) noexcept
{
    const auto blendTowardsFloor = [&](float curve)
    { return std::clamp(curve + (block.floorDb - curve) * floorWeight, -120.0f, 0.0f); };

    const float blend = blendTowardsFloor(curveDb);

    if (closing)
    {
        // The closed curve lies lower; the bridge starts the gains where the open curve left them.
        const float curveOpen = gateCCurveDb(levelDb, block.tight, true);
        s.bridge[0] += curveOpen - curveDb;
        s.bridge[1] += blendTowardsFloor(curveOpen) - blend;
    }

    const GateCGainsDb gains{std::clamp(curveDb + s.bridge[0], -120.0f, 0.0f),
                             std::clamp(blend + s.bridge[1], -120.0f, 0.0f)};

    for (float& offset : s.bridge)
    {
        offset *= block.bridgeDecay;
        if (std::abs(offset) < 0.00001f)
            offset = 0.0f;
    }

    return gains;
}

void StillmoorAudioProcessor::processGateC(const float* x0, const float* x1, int n, const GateCBlock& block,
                                           GateCRun& out) noexcept
{
    float level[stageRunLength], floorWeight[stageRunLength], curve[stageRunLength];
    bool open[stageRunLength], closing[stageRunLength];

    // A fast peak-power follower; it runs whether the gate is on or not.
    float power = gateCPower;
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
    gateCPower = power;

    for (int i = 0; i < n; ++i)
    {
        const float db = 10.0f * stillmoor::fastLog10(level[i]) + 3.3068f;
        level[i] = level[i] <= 1e-14f ? -120.0f : db;
    }

    if (!block.on)
    {
        // Off, the gate state tracks the level against the base level of "tight" 0, so switching the gate
        // on starts from a sensible state.
        gateCOpen = level[n - 1] > stillmoor::tightBaseTable.values[0];
        gateCBridge[0] = gateCBridge[1] = 0.0f;
        std::fill(out.curveDb, out.curveDb + n, 0.0f);
        std::fill(out.blendDb, out.blendDb + n, 0.0f);
        std::fill(out.curveGain, out.curveGain + n, 1.0f);
        std::fill(out.blendRatio, out.blendRatio + n, 1.0f);
        return;
    }

    bool isOpen = gateCOpen;
    for (int i = 0; i < n; ++i)
    {
        isOpen = nextGateCOpen(isOpen, level[i], block, closing[i]);
        open[i] = isOpen;
    }

    gateCCurveRun(level, open, n, block.tight, curve);

    // Towards the floor below about -77 dB, with a smoothstep over 2.5 dB.
    for (int i = 0; i < n; ++i)
    {
        const float u = std::clamp((-77.0f - level[i]) / 2.5f, 0.0f, 1.0f);
        floorWeight[i] = u * u * (3.0f - 2.0f * u);
    }

    GateCState s{{gateCBridge[0], gateCBridge[1]}};
    for (int i = 0; i < n; ++i)
    {
        const auto gains = processGateCSample(s, level[i], floorWeight[i], curve[i], closing[i], block);
        out.curveDb[i] = gains.curveDb;
        out.blendDb[i] = gains.blendDb;
    }
    gateCOpen = isOpen;
    gateCBridge[0] = s.bridge[0];
    gateCBridge[1] = s.bridge[1];

    gateCLinearGains(out.curveDb, out.blendDb, n, out.curveGain, out.blendRatio);
}

void StillmoorAudioProcessor::gateCLinearGains(const float* curveDb, const float* blendDb, int n,
                                               float* curveGain, float* blendRatio) noexcept
{
    // -120 dB or less is silence, not 10^-6.
    for (int i = 0; i < n; ++i)
    {
        const float ratioDb = blendDb[i] - curveDb[i];
        const float gain = stillmoor::fastExp(stillmoor::dbToExponent * curveDb[i]);
        const float ratio = stillmoor::fastExp(stillmoor::dbToExponent * ratioDb);
        curveGain[i] = curveDb[i] <= -120.0f ? 0.0f : gain;
        blendRatio[i] = ratioDb <= -120.0f ? 0.0f : ratio;
    }
}

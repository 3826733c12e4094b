/*
 * Checks the fast per-sample gating against a slow scalar model that carries all its state from
 * one sample to the next. A two-second test signal goes through both, and the outputs are compared
 * sample by sample, first through the whole processor and then with the two gates driven directly.
 * In the model, Gate C's gain shapes what Gate B hears, both gains are multiplied, and the tail
 * slows the fall of the product. The model must see each sample once and in order, starting from
 * fresh state whenever the real side does.
 */
#include "TestHelpers.h"

#include "dsp/GateCTables.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// The per-sample stage the plain way: one sample at a time through Gate C, Gate B, the combination and the
// tail, with the library's logarithm and exponential. The processor takes a run of samples in passes with
// its own vectorised functions; its output must stay within float rounding of this.
struct PlainSampleStage
{
    // These six members are filled by position where the struct is created, so their order
    // matters. The state below them keeps its initial values.
    double fs;
    float tight, gate;
    bool tail;
    float tailLengthMs;
    // 2 for stereo and 1 for mono, which makes Gate B's level a mean over the channels really
    // present.
    float rmsDivisor;

    float cPower = 0.0f;
    bool cOpen = false;
    // Offsets in dB that hide the jump when Gate C closes: the first for the plain curve, the
    // second for the curve blended to the floor.
    float bridge[2] = {};

    // The powers start at 1e-12, which is -120 dB, in step with the followers at -120 dB: Gate B
    // begins fully closed.
    float peakPower = 1e-12f, rmsPower = 1e-12f, smooth = -120.0f, follow = -120.0f, followSpeed = 0.0f,
          estimate = -120.0f, model = -120.0f, modelSpeed = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    // Starts at unity, so with the tail on a gate that is closed at the start fades down from 1.
    float tailGain = 1.0f;
    // Gate B's gain in dB at the last sample, before the linear gain and the tail.
    float gateBGainDb = 0.0f;

    // One-pole smoothing factor for a time constant: the share of the old value kept per sample.
    // For 1 ms at 48 kHz that is exp(-1 / 48), about 0.979.
    float coefficient(double seconds) const { return std::exp(-1.0f / (float)(seconds * fs)); }

    static float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
    // The guard keeps the logarithm away from zero, so silence reads as a finite -300 dB.
    static float toDb(float power) { return power > 1e-30f ? 10.0f * std::log10(power) : -300.0f; }

    // Advances every detector and follower by one sample and returns the linear gain for both
    // channels. Mono input passes 0 as the second sample.
    float gain(float x0, float x1)
    {
        using stillmoor::lookupTightTable;

        // Gate C
        const float cA = coefficient(0.016);
        // Zero up to a tight of 0.5, so the release stays at 13.5 ms there and shortens only above
        // it. At 0.75, e is 0.5 and the release 12.575 ms; at 1 it is 9.8 ms.
        const float e = clamp(2.0f * (tight - 0.5f), 0.0f, 1.0f);
        const float cR = coefficient((double)(13.5f - 3.7f * (e * e)) * 0.001);
        const float d = coefficient(0.0004);
        const float base = lookupTightTable(stillmoor::tightBaseTable, tight);
        // Closing and opening have separate thresholds, and which one applies depends on the
        // present state.
        const float closeAt = base + lookupTightTable(stillmoor::tightOpenKneeTables.a, tight);
        const float openAt = base + lookupTightTable(stillmoor::tightClosedOffsetTable, tight) +
                             lookupTightTable(stillmoor::tightClosedKneeTables.b, tight);
        const float floorDb = lookupTightTable(stillmoor::tightFloorTable, tight);

        // The louder channel alone drives Gate C, so both channels share one gain and the stereo
        // image stays put.
        const float p = std::pow(std::max(std::abs(x0), std::abs(x1)), 2.0f);
        const float c = p > cPower ? cA : cR;
        cPower = cPower * c + p * (1.0f - c);
        const float level = cPower <= 1e-14f ? -120.0f : 10.0f * std::log10(cPower) + 3.3068f;

        float t0 = 0.0f, t1 = 0.0f;
        // Gate C is off: t0 and t1 stay at 0 dB, which gives a gain and a ratio of exactly 1. The
        // open state still follows the level, and the bridges are emptied so that nothing is left
        // over if the gate is turned on.
        if (tight <= 0.0001f)
        {
            cOpen = level > -77.63f;
            bridge[0] = bridge[1] = 0.0f;
        }
        else
        {
            bool closing = false;
            if (cOpen && level <= closeAt)
            {
                cOpen = false;
                closing = true;
            }
            else if (!cOpen && level >= openAt)
            {
                cOpen = true;
            }
            const float curve = stillmoor::GateC::curveDb(level, tight, cOpen);
            // A smooth step from the curve to the floor as the level falls from -77 to -79.5 dB.
            // At -78.25 dB, u and w are both 0.5 and the blend lies midway.
            const float u = clamp((-77.0f - level) / 2.5f, 0.0f, 1.0f);
            const float w = u * u * (3.0f - 2.0f * u);
            const float blend = clamp(curve + (floorDb - curve) * w, -120.0f, 0.0f);
            // The open and closed curves differ at the closing level, so closing would step the
            // gain. Adding the difference makes the first closed sample land on the open curve. It
            // is added to what remains of an earlier bridge, not put in its place. Opening gets no
            // bridge and may jump.
            if (closing)
            {
                const float curveOpen = stillmoor::GateC::curveDb(level, tight, true);
                const float blendOpen = clamp(curveOpen + (floorDb - curveOpen) * w, -120.0f, 0.0f);
                bridge[0] += curveOpen - curve;
                bridge[1] += blendOpen - blend;
            }
            t0 = clamp(curve + bridge[0], -120.0f, 0.0f);
            t1 = clamp(blend + bridge[1], -120.0f, 0.0f);
            // Decays only after this sample has used the bridges, so the closing sample gets the
            // full difference. Tiny remainders are cut to zero, which ends the decay.
            for (float& b : bridge)
            {
                b *= d;
                if (std::abs(b) < 0.00001f)
                    b = 0.0f;
            }
        }
        // The constant is ln(10) / 20, so -20 dB gives 0.1. At -120 dB and below the gain is
        // exactly zero.
        const float curveGain = t0 <= -120.0f ? 0.0f : std::exp(0.115129255f * t0);
        // The blend relative to the curve, to be multiplied by the curve's gain later. With the
        // curve at -50 dB and the blend at -120 dB, the ratio is -70 dB and the product 1e-6.
        const float blendRatio = t1 - t0 <= -120.0f ? 0.0f : std::exp(0.115129255f * (t1 - t0));

        // Gate B
        const float fsF = (float)fs;
        // At a gate of 0.35 the threshold is 12.62 - 62.45 + 0.86 = -48.97 dB and the slope about
        // 0.95.
        const float threshold = (36.07f * gate - 62.45f) + 0.86f, slope = 0.0395f * gate + 0.9358f;
        const float presenceBase = -6.0f + threshold;
        // Gate B hears the input after Gate C's curve but without the blend to the floor, so that
        // fade does not reach its detectors.
        const float y0 = curveGain * x0, y1 = curveGain * x1;
        const float peak = std::max(std::abs(y0), std::abs(y1));
        const float r = std::sqrt((y0 * y0 + y1 * y1) / rmsDivisor);
        const float cAttack = coefficient(5e-05);
        // Both detectors rise with 0.05 ms; the peak falls with 0.75 ms and the RMS with 4 ms.
        float k = peakPower < peak * peak ? cAttack : coefficient(0.00075);
        peakPower = k * peakPower + (1.0f - k) * (peak * peak);
        k = rmsPower < r * r ? cAttack : coefficient(0.004);
        rmsPower = k * rmsPower + (1.0f - k) * (r * r);
        const float peakDb = toDb(peakPower), rmsDb = toDb(rmsPower);

        // The static gain: a level 10 dB below the threshold at a slope of 0.95 gives -9.5 dB, and
        // at or above the threshold there is no reduction.
        const float g0 = clamp((rmsDb - threshold) * slope, -120.0f, 0.0f);
        const float rise = g0 - smooth;
        // Normally 4.5 ms, shorter when the gain has more than 16 dB to climb. A rise of 41 dB
        // divides it by 2.5 and reaches the lower limit of 1.8 ms.
        const float tau =
            std::max(0.0045f / (1.0f + 0.06f * std::max(std::max(rise, 0.0f) - 16.0f, 0.0f)), 0.0018f);
        smooth += (1.0f - coefficient(tau)) * rise;
        const float fe = g0 - follow;
        // A damped spring pulled towards g0, with heavier damping on the way down than up. The
        // speed is updated before the position that uses it; swapping the two would change the
        // result.
        followSpeed += (576.0f * fe - (fe < 0.0f ? 96.0f : 26.4000015f) * followSpeed) / fsF;
        follow += followSpeed / fsF;
        // The weights add up to 1, so a settled gain passes unchanged: with both at -10 dB, -14 +
        // 4 = -10. While the gain moves, the slower follower's lag exaggerates the change.
        const float direct = clamp(1.4f * smooth - 0.39999998f * follow, -120.0f, 0.0f);

        // Presence from 0 to 1 over 12 dB, beginning 6 dB below the threshold and full 6 dB above
        // it.
        const float a = clamp((peakDb - presenceBase) / 12.0f, 0.0f, 1.0f);
        const float b = clamp((rmsDb - presenceBase) / 12.0f, 0.0f, 1.0f);
        // Peak presence drives the three states and they decay when both presences are gone. If
        // only the RMS is still present, they hold their values.
        if (a > 0.001f)
        {
            // s1 and s3 work from the old values, while s2 already uses the new s3.
            const float o1 = s1, o2 = s2, o3 = s3;
            s1 = o1 + (a - o1) * (1.0f - coefficient(0.07f));
            s3 = o3 + ((a - o2) * 1600.0f - 21.6f * o3) / fsF;
            s2 = o2 + s3 / fsF;
        }
        else if (b <= 0.001f)
        {
            for (float* v : {&s1, &s2, &s3})
                *v += (0.0f - *v) * (1.0f - coefficient(0.04f));
        }
        // With RMS presence the level is predicted from the three states. Without it the estimate
        // follows the RMS up at once but falls by at most 1600 dB per second, about 0.033 dB per
        // sample at 48 kHz.
        if (b > 0.001f)
            estimate = clamp(86.673f * (s3 / 40.0f) + (-61.308f * s2 + (88.905f * s1 + 29.445f)) + rmsDb,
                             -120.0f, 24.0f);
        else
            estimate = rmsDb < estimate - 1600.0f / fsF ? estimate - 1600.0f / fsF : rmsDb;
        const float g1 = clamp((estimate - threshold) * slope, -120.0f, 0.0f);
        const float me = g1 - model;
        modelSpeed += (22500.0f * me - (me < 0.0f ? 390.0f : 300.0f) * modelSpeed) / fsF;
        model = clamp(model + modelSpeed / fsF, -120.0f, 0.0f);
        // The larger gain wins, so whichever path opens sooner lets the sound through.
        const float gainDb = std::max(model, direct);
        // Recorded even when the gate is off, where the linear gain below is forced to 1.
        gateBGainDb = gainDb;
        const float gateBGain = gate <= 0.0001f     ? 1.0f
                                : gainDb <= -120.0f ? 0.0f
                                                    : std::exp(0.115129255f * gainDb);

        // Combination and tail
        float g = blendRatio * (curveGain * gateBGain);
        // Only a falling gain is slowed; a rising one takes effect on the same sample.
        if (tail && g < tailGain)
        {
            const float seconds = std::max(std::min(std::max(tailLengthMs, 0.0f), 1000.0f) * 0.001f, 0.001f);
            // The fall is quick, 2 ms, down to -18 dB (0.1259), and only below that takes the set
            // tail length. That length is held between 1 and 1000 ms, so the coefficient never
            // divides by zero.
            const float ct = tailGain > 0.12589253f ? coefficient(0.002) : coefficient(seconds);
            g = g * (1.0f - ct) + tailGain * ct;
        }
        tailGain = g;
        return g;
    }
};

// Silence, bursts of noise and tone at levels across both gates' thresholds, fades and a stop.
juce::AudioBuffer<float> programme(int numChannels)
{
    const int length = 96000;
    auto noise = whiteNoise(numChannels, length, 1.0f, 11);
    juce::AudioBuffer<float> out(numChannels, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / 48000.0;
        // 96000 samples make 16 segments of 125 ms, one for each entry of levels; a longer signal
        // would need more entries.
        const int segment = i / 6000;
        const float levels[] = {0.0f, 0.1f,     0.0f,  0.003f, 0.0003f, 0.03f, 0.0f, 0.001f,
                                0.2f, 0.00003f, 0.01f, 0.0f,   0.005f,  0.05f, 0.0f, 0.0008f};
        // Each segment fades from its full level to half, then the next starts afresh, which gives
        // abrupt steps as well as slopes.
        const float fade = (float)(1.0 - (i % 6000) / 12000.0);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float tone =
                (float)std::sin(2.0 * juce::MathConstants<double>::pi * (440.0 + 170.0 * ch) * t);
            // Segments 1, 4, 7, 10 and 13 are tone, at 440 Hz on the first channel and 610 Hz on
            // the second; the others are noise or silence.
            const float source = segment % 3 == 1 ? tone : noise.getSample(ch, i);
            out.setSample(ch, i, levels[segment] * fade * source);
        }
    }
    return out;
}
} // namespace

TEST(SampleStage, RunsOfSamplesGiveWhatTakingTheSamplesOneAtATimeGives)
{
    struct Case
    {
        int numChannels;
        float tight, gate;
        bool tail;
        float tailLengthMs;
        int blockSize;
    };
    // Between them the cases cover mono and stereo, the tail on and off, and each gate switched
    // off while the other sits at 0.001. The block size of 37 does not divide the signal, so the
    // last block is short.
    for (const auto& c : {Case{2, 0.5f, 0.35f, true, 85.0f, 512}, Case{2, 0.9f, 0.7f, false, 85.0f, 100},
                          Case{1, 0.2f, 0.35f, true, 10.0f, 64}, Case{2, 0.0f, 0.001f, true, 400.0f, 1000},
                          Case{2, 0.001f, 0.0f, false, 85.0f, 37}})
    {
        SCOPED_TRACE(juce::String(c.numChannels) + " channels, tight " + juce::String(c.tight) + ", gate " +
                     juce::String(c.gate));
        StillmoorAudioProcessor processor;
        setParameter(processor, "tight", c.tight);
        setParameter(processor, "gate", c.gate);
        setParameter(processor, "tail", c.tail ? 1.0f : 0.0f);
        setParameter(processor, "tailLength", c.tailLengthMs);
        prepare(processor, 48000.0, c.numChannels);

        const auto input = programme(c.numChannels);
        auto output = input;
        processInBlocks(processor, output, c.blockSize);

        PlainSampleStage plain{48000.0, c.tight,        c.gate,
                               c.tail,  c.tailLengthMs, c.numChannels >= 2 ? 2.0f : 1.0f};
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float x0 = input.getSample(0, i);
            const float x1 = c.numChannels >= 2 ? input.getSample(1, i) : 0.0f;
            const float g = plain.gain(x0, x1);
            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                const float x = input.getSample(ch, i);
                // A few units in the last place of the gain.
                const double error = std::abs((double)output.getSample(ch, i) - (double)x * g);
                // The limit scales with the input sample, which makes it a limit on the gain
                // error. The small constant leaves room where the input is zero.
                ASSERT_LE(error, 4e-6 * std::abs(x) + 1e-12) << "sample " << i << " channel " << ch;
            }
        }
    }
}

// Gate B steps its followers by the sample period where the plain form divides by the rate. Its gain stays
// within float rounding (above), and it attenuates and shuts (below -60 dB) on the very samples the plain
// form does, with Gate C open and closed where the plain form has it, over the whole programme.
TEST(SampleStage, GatesOpenAndCloseOnTheSamplesTakingThemOneAtATimeGives)
{
    struct Case
    {
        int numChannels;
        float tight, gate;
    };
    for (const auto& c : {Case{2, 0.5f, 0.35f}, Case{2, 0.7f, 0.7f}, Case{1, 0.2f, 0.35f},
                          Case{2, 0.0f, 1.0f}, Case{2, 0.3f, 0.001f}})
    {
        SCOPED_TRACE(juce::String(c.numChannels) + " channels, tight " + juce::String(c.tight) + ", gate " +
                     juce::String(c.gate));
        stillmoor::GateC gateC;
        stillmoor::GateB gateB;
        gateC.prepare(48000.0, 512);
        gateB.prepare(48000.0, 512);
        // Called once for the whole signal, since the settings do not change; the gates' state
        // then runs on from one run to the next.
        gateC.startBlock(c.tight);
        gateB.startBlock(c.gate, c.numChannels);
        PlainSampleStage plain{48000.0, c.tight, c.gate, false, 85.0f, c.numChannels >= 2 ? 2.0f : 1.0f};

        const auto input = programme(c.numChannels);
        // Stands in for the second channel of a mono signal, as the plain form's zero does.
        const float silence[stillmoor::stageRunLength] = {};
        stillmoor::GateC::Run cRun;
        stillmoor::GateB::Run bRun;
        int attenuating = 0, shut = 0, gateCChanges = 0;
        bool gateCWasOpen = false;
        for (int start = 0; start < input.getNumSamples(); start += stillmoor::stageRunLength)
        {
            const int n = std::min(stillmoor::stageRunLength, input.getNumSamples() - start);
            const float* x0 = input.getReadPointer(0, start);
            const float* x1 = c.numChannels >= 2 ? input.getReadPointer(1, start) : silence;
            // Gate C has to go first, because Gate B takes its curve gain as input for the same
            // run.
            gateC.processRun(x0, x1, n, cRun);
            gateB.processRun(x0, x1, cRun.curveGain, n, bRun);
            for (int i = 0; i < n; ++i)
            {
                // The returned gain is not needed here; the call advances the model so that its
                // Gate B gain and open state can be read.
                plain.gain(x0[i], x1[i]);
                const float db = bRun.gainDb[i];
                ASSERT_EQ(db < -0.25f, plain.gateBGainDb < -0.25f)
                    << "sample " << start + i << ": " << db << " dB against " << plain.gateBGainDb << " dB";
                ASSERT_EQ(db < -60.0f, plain.gateBGainDb < -60.0f)
                    << "sample " << start + i << ": " << db << " dB against " << plain.gateBGainDb << " dB";
                attenuating += db < -0.25f ? 1 : 0;
                shut += db < -60.0f ? 1 : 0;
            }
            // The state can only be read after a whole run, so Gate C is compared at run ends. An
            // opening and closing within one run would not show, here or in the count of changes.
            ASSERT_EQ(gateC.currentState().gateCOpen, plain.cOpen) << "run at " << start;
            gateCChanges += plain.cOpen != gateCWasOpen ? 1 : 0;
            gateCWasOpen = plain.cOpen;
        }
        // The programme takes both gates through their states.
        EXPECT_GT(attenuating, 1000);
        // A gate stuck open or shut in both forms would pass the comparisons above, so the signal
        // must show plenty of both states.
        EXPECT_LT(attenuating, input.getNumSamples() - 1000);
        EXPECT_GT(shut, 1000);
        EXPECT_GT(gateCChanges, 2);
    }
}

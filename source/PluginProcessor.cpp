#include "PluginProcessor.h"

#include "dsp/GateCTables.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using juce::AudioParameterBool;
    using juce::AudioParameterFloat;
    using juce::NormalisableRange;
    using juce::ParameterID;

    const NormalisableRange<float> unitRange{0.0f, 1.0f, 0.001f};

    // The skew puts 150 ms at the middle of the knob's travel: log (0.5) / log (0.15).
    const NormalisableRange<float> tailLengthRange{0.0f, 1000.0f, 1.0f, 0.3653681f};

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{"gate", 1}, "Gate B", unitRange, 0.35f));
    layout.add(
        std::make_unique<AudioParameterFloat>(ParameterID{"hiss", 1}, "Noise Suppressor", unitRange, 0.0f));
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{"tight", 1}, "Gate C", unitRange, 0.0f));
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{"decimator", 1}, "Gate A", unitRange, 0.0f));
    layout.add(std::make_unique<AudioParameterBool>(ParameterID{"tail", 1}, "Tail", false));
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{"tailLength", 1}, "Tail Length",
                                                     tailLengthRange, 85.0f,
                                                     juce::AudioParameterFloatAttributes().withLabel("ms")));
    layout.add(std::make_unique<AudioParameterBool>(ParameterID{"bypass", 1}, "Bypass", false));
    return layout;
}

// The larger of |minimum| and |maximum| over channels 0 and 1; 0 for an empty buffer.
float blockPeak(const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = std::min(buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    float peak = 0.0f;

    if (numSamples <= 0)
        return peak;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(ch), numSamples);
        peak = std::max(peak, std::max(std::abs(range.getStart()), std::abs(range.getEnd())));
    }

    return peak;
}

constexpr float meterDecay = 0.9f;

// Gate C's gain over the level: steep far below the base level of "tight", nearly flat above it. The closed
// gate's curve sits a little higher on the level axis, which together with the thresholds gives the gate its
// hysteresis. The knees depend on "tight" and the state only, so a run of samples shares them.
struct TightCurveKnees
{
    float e, m, f, o;
};

TightCurveKnees tightCurveKnees(float amount, bool open) noexcept
{
    using stillmoor::lookupTightTable;

    float base = lookupTightTable(stillmoor::tightBaseTable, amount);
    if (!open)
        base += lookupTightTable(stillmoor::tightClosedOffsetTable, amount);
    const auto& knees = open ? stillmoor::tightOpenKneeTables : stillmoor::tightClosedKneeTables;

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

float StillmoorAudioProcessor::gateCCurveDb(float levelDb, float tight, bool open) noexcept
{
    return tightBaseCurveGainDb(levelDb, tight, open);
}

void StillmoorAudioProcessor::gateCCurveRun(const float* levelDb, const bool* open, int n, float tight,
                                            float* curveDb) noexcept
{
    // The same curve as gateCCurveDb, with the table lookups taken once for the run.
    const TightCurveKnees knees[2] = {tightCurveKnees(tight, false), tightCurveKnees(tight, true)};
    for (int i = 0; i < n; ++i)
        curveDb[i] = tightCurveGainDb(levelDb[i], knees[open[i] ? 1 : 0]);
}

StillmoorAudioProcessor::StillmoorAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, juce::Identifier("PARAMETERS"), createParameterLayout())
{
    resetGateB();
    resetGateC();
    resetGateA();
}

StillmoorAudioProcessor::~StillmoorAudioProcessor() = default;

const juce::String StillmoorAudioProcessor::getName() const
{
    return "Stillmoor";
}

double StillmoorAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool StillmoorAudioProcessor::acceptsMidi() const
{
    return false;
}
bool StillmoorAudioProcessor::producesMidi() const
{
    return false;
}
bool StillmoorAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* StillmoorAudioProcessor::createEditor()
{
    return new StillmoorAudioProcessorEditor(*this);
}

bool StillmoorAudioProcessor::hasEditor() const
{
    return true;
}

int StillmoorAudioProcessor::getNumPrograms()
{
    return 1;
}
int StillmoorAudioProcessor::getCurrentProgram()
{
    return 0;
}
void StillmoorAudioProcessor::setCurrentProgram(int) {}
const juce::String StillmoorAudioProcessor::getProgramName(int)
{
    return {};
}
void StillmoorAudioProcessor::changeProgramName(int, const juce::String&) {}

bool StillmoorAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in =
        layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.inputBuses.getReference(0);
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                   : layouts.outputBuses.getReference(0);

    if (in != out)
        return false;

    if (in == juce::AudioChannelSet::mono())
        return true;

    return in == juce::AudioChannelSet::stereo();
}

void StillmoorAudioProcessor::prepareToPlay(double newSampleRate, int)
{
    // std::max would keep a NaN; written this way a NaN rate falls to the minimum too.
    const double fs = newSampleRate >= 8000.0 ? newSampleRate : 8000.0;
    sampleRate.store(fs, std::memory_order_relaxed);

    noiseSuppressor.prepare(fs, getTotalNumInputChannels());
    // resetDsp forgot which generation was applied, so the pending profile comes into use right away.
    noiseSuppressor.applyPendingProfile();

    resetGateB();
    resetGateC();
    resetGateA();
    tailGain = 1.0f;
}

void StillmoorAudioProcessor::releaseResources() {}

StillmoorAudioProcessor::ParameterSnapshot StillmoorAudioProcessor::readParameterSnapshot() const noexcept
{
    // Looked up by ID every block rather than cached, so the tree stays the one source of truth.
    const auto value = [this](const char* id) { return parameters.getRawParameterValue(id)->load(); };

    ParameterSnapshot s;
    s.gate = value("gate");
    s.hiss = value("hiss");
    s.tight = value("tight");
    s.decimator = value("decimator");
    s.tail = value("tail");
    s.tailLength = value("tailLength");
    return s;
}

void StillmoorAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels();
         ch < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear(ch, 0, numSamples);

    if (parameters.getRawParameterValue("bypass")->load() >= 0.5f)
    {
        const float peak = blockPeak(buffer);
        inputPeak.store(peak, std::memory_order_relaxed);
        outputPeak.store(peak, std::memory_order_relaxed);
        gateBActive.store(false, std::memory_order_relaxed);
        gateCActive.store(false, std::memory_order_relaxed);
        gateAActive.store(false, std::memory_order_relaxed);
        return;
    }

    const auto snapshot = readParameterSnapshot();

    inputPeak.store(std::max(meterDecay * inputPeak.load(std::memory_order_relaxed), blockPeak(buffer)),
                    std::memory_order_relaxed);

    noiseSuppressor.takeLearnToggle();
    noiseSuppressor.applyPendingProfile();

    noiseSuppressor.process(buffer, snapshot.hiss);
    // One rate for every stage of the block.
    const double fs = sampleRate.load(std::memory_order_relaxed);
    processGateA(buffer, snapshot.decimator, fs);

    GateActivity activity;
    if (numSamples > 0)
        activity = processSampleStage(buffer, snapshot, fs);

    gateCActive.store(activity.gateC, std::memory_order_relaxed);
    gateBActive.store(activity.gateB, std::memory_order_relaxed);
    gateAActive.store(numSamples > 0 && gateAGain < 0.98f, std::memory_order_relaxed);

    outputPeak.store(std::max(meterDecay * outputPeak.load(std::memory_order_relaxed), blockPeak(buffer)),
                     std::memory_order_relaxed);
}

void StillmoorAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new StillmoorAudioProcessor();
}

#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "dsp/InputGuard.h"
#include "dsp/SampleStage.h"
#include "state/Parameters.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float meterDecay = 0.9f;

} // namespace

StillmoorAudioProcessor::StillmoorAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, juce::Identifier("PARAMETERS"), stillmoor::parameters::createLayout())
{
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

void StillmoorAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // std::max would keep a NaN; written this way a NaN rate falls to the minimum too.
    const double fs = newSampleRate >= 8000.0 ? newSampleRate : 8000.0;
    sampleRate.store(fs, std::memory_order_relaxed);

    noiseSuppressor.prepare(fs, getTotalNumInputChannels());
    // The suppressor's reset forgot which generation was applied, so the pending profile comes into use
    // right away.
    noiseSuppressor.applyPendingProfile();

    gateA.prepare(fs, maximumExpectedSamplesPerBlock);
    gateC.prepare(fs, maximumExpectedSamplesPerBlock);
    gateB.prepare(fs, maximumExpectedSamplesPerBlock);
    tailShaper.prepare(fs, maximumExpectedSamplesPerBlock);
}

void StillmoorAudioProcessor::releaseResources() {}

StillmoorAudioProcessor::ParameterSnapshot StillmoorAudioProcessor::readParameterSnapshot() const noexcept
{
    // Each block looks every parameter up by ID and reads it with one atomic load: that lookup is part of
    // the block's defined cost. A cached pointer would stay valid just as well, since the tree owns its
    // parameters for the processor's whole life.
    const auto value = [this](const char* id) { return parameters.getRawParameterValue(id)->load(); };
    namespace id = stillmoor::parameters;

    ParameterSnapshot s;
    s.gate = value(id::gate);
    s.hiss = value(id::hiss);
    s.tight = value(id::tight);
    s.decimator = value(id::decimator);
    s.tail = value(id::tail);
    s.tailLength = value(id::tailLength);
    return s;
}

void StillmoorAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels();
         ch < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear(ch, 0, numSamples);

    namespace input = stillmoor::input;
    const auto in = input::scan(buffer);

    if (parameters.getRawParameterValue(stillmoor::parameters::bypass)->load() >= 0.5f)
    {
        // The audio passes untouched; the meters show only what is audio in it.
        const float peak = in.clean ? in.peak : input::peakWithin(buffer);
        inputPeak.store(peak, std::memory_order_relaxed);
        outputPeak.store(peak, std::memory_order_relaxed);
        gateBActive.store(false, std::memory_order_relaxed);
        gateCActive.store(false, std::memory_order_relaxed);
        gateAActive.store(false, std::memory_order_relaxed);
        return;
    }

    const auto snapshot = readParameterSnapshot();

    // What is not audio is silence for every stage and the meters.
    if (!in.clean)
        input::silenceBeyond(buffer);
    const float inPeak = in.clean ? in.peak : input::peakWithin(buffer);
    inputPeak.store(std::max(meterDecay * inputPeak.load(std::memory_order_relaxed), inPeak),
                    std::memory_order_relaxed);

    noiseSuppressor.takeLearnToggle();
    noiseSuppressor.applyPendingProfile();

    noiseSuppressor.process(buffer, snapshot.hiss);
    gateA.process(buffer, snapshot.decimator);

    stillmoor::SampleStageActivity activity;
    if (numSamples > 0)
    {
        gateC.startBlock(snapshot.tight);
        gateB.startBlock(snapshot.gate, buffer.getNumChannels());
        tailShaper.startBlock(snapshot.tail, snapshot.tailLength);
        activity = stillmoor::processSampleStage(buffer, gateC, gateB, tailShaper);
    }

    gateCActive.store(activity.gateC, std::memory_order_relaxed);
    gateBActive.store(activity.gateB, std::memory_order_relaxed);
    gateAActive.store(numSamples > 0 && gateA.gain() < 0.98f, std::memory_order_relaxed);

    // The stages keep audio finite; should one fail, its block leaves as silence where it failed, and the
    // stage restarts by itself.
    auto out = input::scan(buffer, input::largestFinite);
    if (!out.clean)
    {
        input::silenceBeyond(buffer, input::largestFinite);
        out.peak = input::peakWithin(buffer, input::largestFinite);
    }
    outputPeak.store(std::max(meterDecay * outputPeak.load(std::memory_order_relaxed), out.peak),
                     std::memory_order_relaxed);
}

void StillmoorAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new StillmoorAudioProcessor();
}

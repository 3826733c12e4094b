/*
 * Checks what a host can learn about the processor without playing audio: parameters, bus layouts,
 * fixed answers and the state of a new instance. The parameter test walks a table in step with the
 * processor's own list, so the order of the rows is part of what it checks. The other tests ask
 * one fresh processor directly, and none of them prepares it.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isBool;
    // The default is a plain value in the parameter's own unit, not a normalised one. The four
    // range figures before it are compared for the float rows only.
    float minimum, maximum, interval, skew, defaultValue;
    const char* label;
    const char* defaultText;
};

// A row's position is the index the host uses, so a new parameter inserted in the middle moves all
// those after it.
const ParameterRow parameterTable[] = {
    {"gate", "Gate B", false, 0.0f, 1.0f, 0.001f, 1.0f, 0.35f, "", "0.350"},
    {"hiss", "Noise Suppressor", false, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, "", "0.000"},
    {"tight", "Gate C", false, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, "", "0.000"},
    {"decimator", "Gate A", false, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, "", "0.000"},
    {"tail", "Tail", true, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "", "Off"},
    {"tailLength", "Tail Length", false, 0.0f, 1000.0f, 1.0f, 0.3653681f, 85.0f, "ms", "85"},
    {"bypass", "Bypass", true, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "", "Off"},
};
} // namespace

TEST(ProcessorShell, HostSeesTheSevenParametersInOrderWithTheirRangesDefaultsAndTexts)
{
    StillmoorAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Must hold before the loop, which indexes both lists up to 6.
    ASSERT_EQ(params.size(), 7);

    for (int index = 0; index < 7; ++index)
    {
        const auto& row = parameterTable[index];
        SCOPED_TRACE(row.id);
        // The host's list holds plain parameter pointers; the identifier and version hint exist
        // only on this derived class, and the cast gives null for any other kind.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(params[index]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), row.id);
        // Audio Unit hosts see parameters ordered with the help of this hint, so changing it can
        // disturb saved automation.
        EXPECT_EQ(withId->getVersionHint(), 1);
        EXPECT_EQ(withId->getName(100), row.name);
        EXPECT_EQ(withId->getLabel(), row.label);
        EXPECT_TRUE(withId->isAutomatable());
        EXPECT_FALSE(withId->isMetaParameter());
        // The number of decimals matches the step: three for 0.001, none for 1.
        EXPECT_EQ(withId->getCurrentValueAsText(), row.defaultText);

        if (row.isBool)
        {
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(withId), nullptr);
            // getText takes a normalised value. The default text above has already covered Off.
            EXPECT_EQ(withId->getText(1.0f, 100), "On");
        }
        else
        {
            auto* floatParam = dynamic_cast<juce::AudioParameterFloat*>(withId);
            ASSERT_NE(floatParam, nullptr);
            EXPECT_FLOAT_EQ(floatParam->range.start, row.minimum);
            EXPECT_FLOAT_EQ(floatParam->range.end, row.maximum);
            EXPECT_FLOAT_EQ(floatParam->range.interval, row.interval);
            EXPECT_FLOAT_EQ(floatParam->range.skew, row.skew);
            EXPECT_FALSE(floatParam->range.symmetricSkew);
        }
        EXPECT_FLOAT_EQ(parameterValue(processor, row.id), row.defaultValue);
    }
}

TEST(ProcessorShell, TailLengthKnobPutsOneHundredFiftyMillisecondsAtMidTravel)
{
    StillmoorAudioProcessor processor;
    auto* tailLength = processor.parameters.getParameter("tailLength");

    // JUCE raises the knob position to 1 / skew, so the middle gives 0.5 to the power 2.737, which
    // is 0.15 of the 1000 ms range. The skew in the table is log(0.5) / log(0.15).
    const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {0.5f, 150.0f}, {1.0f, 1000.0f}};
    for (auto [normalised, ms] : cases)
    {
        tailLength->setValueNotifyingHost(normalised);
        EXPECT_NEAR(parameterValue(processor, "tailLength"), ms, 1e-3f) << normalised;
    }

    // setParameter takes a value in milliseconds here, unlike setValueNotifyingHost above, which
    // takes 0 to 1.
    setParameter(processor, "tailLength", 123.4f);
    EXPECT_FLOAT_EQ(parameterValue(processor, "tailLength"), 123.0f)
        << "plain values snap to whole milliseconds";
}

TEST(ProcessorShell, OffersMonoToMonoAndStereoToStereoOnly)
{
    using juce::AudioChannelSet;
    StillmoorAudioProcessor processor;

    // Each entry becomes one bus, so an empty list stands for a side with no bus at all.
    const auto layout = [](std::vector<AudioChannelSet> in, std::vector<AudioChannelSet> out)
    {
        juce::AudioProcessor::BusesLayout l;
        for (auto& s : in)
            l.inputBuses.add(s);
        for (auto& s : out)
            l.outputBuses.add(s);
        return l;
    };

    EXPECT_TRUE(
        processor.isBusesLayoutSupported(layout({AudioChannelSet::mono()}, {AudioChannelSet::mono()})));
    EXPECT_TRUE(
        processor.isBusesLayoutSupported(layout({AudioChannelSet::stereo()}, {AudioChannelSet::stereo()})));

    // Each side is a supported format here; it is the mismatch that gets refused.
    EXPECT_FALSE(
        processor.isBusesLayoutSupported(layout({AudioChannelSet::mono()}, {AudioChannelSet::stereo()})));
    EXPECT_FALSE(
        processor.isBusesLayoutSupported(layout({AudioChannelSet::stereo()}, {AudioChannelSet::mono()})));
    EXPECT_FALSE(processor.isBusesLayoutSupported(layout({}, {AudioChannelSet::stereo()})));
    EXPECT_FALSE(processor.isBusesLayoutSupported(layout({AudioChannelSet::stereo()}, {})));
    EXPECT_FALSE(processor.isBusesLayoutSupported(layout({}, {})));
    // Equal layouts on both sides are not enough when they are wider than stereo.
    EXPECT_FALSE(processor.isBusesLayoutSupported(
        layout({AudioChannelSet::createLCR()}, {AudioChannelSet::createLCR()})));
    EXPECT_FALSE(processor.isBusesLayoutSupported(
        layout({AudioChannelSet::quadraphonic()}, {AudioChannelSet::quadraphonic()})));
    // Two discrete channels have the same count as stereo but no left and right roles, so a test
    // of the channel count alone would wrongly pass them.
    EXPECT_FALSE(processor.isBusesLayoutSupported(
        layout({AudioChannelSet::discreteChannels(2)}, {AudioChannelSet::discreteChannels(2)})));
}

TEST(ProcessorShell, AnswersTheHostsSmallQuestions)
{
    StillmoorAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Stillmoor");
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getLatencySamples(), 0);
    // With no parameter named here, a JUCE host that bypasses the plug-in calls
    // processBlockBypassed; the plug-in's own bypass parameter works inside processBlock.
    EXPECT_EQ(processor.getBypassParameter(), nullptr);
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());

    // The tail is set to its longest first, so the reported zero holds even there.
    setParameter(processor, "tail", 1.0f);
    setParameter(processor, "tailLength", 1000.0f);
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);

    EXPECT_EQ(processor.getNumPrograms(), 1);
    // Neither an index out of range nor a rename has any effect: the program stays 0 and its name
    // stays empty.
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(7), juce::String());
    processor.changeProgramName(0, "renamed");
    EXPECT_EQ(processor.getProgramName(0), juce::String());
}

TEST(ProcessorShell, FreshInstanceHasStereoBusesAndWaitsForItsFirstPreparation)
{
    StillmoorAudioProcessor processor;
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    EXPECT_EQ(processor.sampleRate.load(), 48000.0);
    // The two numbers differ on a new instance, so a first profile generation is waiting that has
    // not been applied yet.
    EXPECT_EQ(processor.noiseSuppressor.profileExchange().generation(), 1);
    EXPECT_EQ(processor.noiseSuppressor.profileExchange().lastAppliedGeneration(), 0);
    EXPECT_EQ(processor.inputPeak.load(), 0.0f);
    EXPECT_EQ(processor.outputPeak.load(), 0.0f);
    EXPECT_FALSE(processor.gateAActive.load() || processor.gateBActive.load() ||
                 processor.gateCActive.load());
    // JUCE uses this type as the tag name when the tree is written as XML, so a new name would
    // change the form of the saved state.
    EXPECT_EQ(processor.parameters.state.getType().toString(), "PARAMETERS");
}

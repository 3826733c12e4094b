// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, the way a JUCE-based host sees
// them: what they show, which layouts they take, what they do to audio and what their saved state keeps.

#include "TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The copy of lilv that JUCE's LV2 hosting compiles into this program.
#include <lilv/lilv.h>
#include <lv2/patch/patch.h>
#include <lv2/units/units.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace testing_support;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

enum class Format
{
    vst3,
    lv2
};

juce::String formatName(Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

// A plug-in instance together with the format that created it: the LV2 world must outlive its plug-ins.
struct HostedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String error;

    explicit HostedPlugin(Format kind)
    {
        juce::String fileOrIdentifier;
        if (kind == Format::vst3)
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            fileOrIdentifier = STILLMOOR_VST3_BUNDLE;
        }
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            fileOrIdentifier = STILLMOOR_LV2_URI;
        }

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, fileOrIdentifier);
        if (found.isEmpty())
        {
            error = "no plug-in found for " + fileOrIdentifier;
            return;
        }
        description = *found.getFirst();
        instance = format->createInstanceFromDescription(description, sampleRate, blockSize, error);
    }

    // The plug-in's own parameters, in host order, without the host bypass a wrapper may add.
    std::vector<juce::AudioProcessorParameter*> ownParameters() const
    {
        std::vector<juce::AudioProcessorParameter*> result;
        for (auto* parameter : instance->getParameters())
            if (parameter != instance->getBypassParameter())
                result.push_back(parameter);
        return result;
    }

    juce::AudioProcessorParameter* parameter(const juce::String& name) const
    {
        for (auto* p : ownParameters())
            if (p->getName(100) == name)
                return p;
        return nullptr;
    }

    void prepare(int numChannels)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet(numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        instance->setBusesLayout(layout);
        instance->prepareToPlay(sampleRate, blockSize);
    }

    // Runs the whole signal through the plug-in in host-sized blocks, in place.
    void process(juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block(
            std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), blockSize);
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int n = std::min(blockSize, signal.getNumSamples() - start);
            block.setSize(block.getNumChannels(), n, false, false, true);
            block.clear();
            for (int ch = 0; ch < signal.getNumChannels(); ++ch)
                block.copyFrom(ch, 0, signal, ch, start, n);
            instance->processBlock(block, midi);
            for (int ch = 0; ch < signal.getNumChannels(); ++ch)
                signal.copyFrom(ch, start, block, ch, 0, n);
        }
    }
};

class EveryFormat : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = std::make_unique<HostedPlugin>(GetParam());
        ASSERT_NE(plugin->instance, nullptr) << plugin->error;
    }

    std::unique_ptr<HostedPlugin> plugin;
};

struct ExpectedParameter
{
    const char* id;
    const char* name;
    double minimum, maximum, defaultValue, skew;
    const char* unit;
};

// "tailLength" is skewed so that 150 ms sits at mid-travel of the knob.
const ExpectedParameter expectedParameters[] = {
    {"gate", "Gate B", 0.0, 1.0, 0.35, 1.0, ""},
    {"hiss", "Noise Suppressor", 0.0, 1.0, 0.0, 1.0, ""},
    {"tight", "Gate C", 0.0, 1.0, 0.0, 1.0, ""},
    {"decimator", "Gate A", 0.0, 1.0, 0.0, 1.0, ""},
    {"tail", "Tail", 0.0, 1.0, 0.0, 1.0, ""},
    {"tailLength", "Tail Length", 0.0, 1000.0, 85.0, std::log(0.5) / std::log(0.15), "ms"},
    {"bypass", "Bypass", 0.0, 1.0, 0.0, 1.0, ""},
};

// The identifier a host stores automation and state under: JUCE's VST3 wrapper hashes the parameter ID into
// a positive 31-bit number; an LV2 parameter is a property URI under the plug-in's URI.
juce::String hostParameterId(Format format, const juce::String& id)
{
    if (format == Format::vst3)
        return juce::String((juce::uint32)id.hashCode() & 0x7fffffffu);
    return "des:" + juce::String(STILLMOOR_LV2_URI) + ":" + id;
}

// A VST3 host sees the plug-in's own normalised value, skew included; an LV2 host only knows the declared
// range and normalises linearly over it.
double hostNormalisedDefault(Format format, const ExpectedParameter& p)
{
    const double proportion = (p.defaultValue - p.minimum) / (p.maximum - p.minimum);
    return format == Format::vst3 ? std::pow(proportion, p.skew) : proportion;
}

TEST_P(EveryFormat, ShowsItsNameAndTheSevenParametersWithTheirDefaults)
{
    EXPECT_EQ(plugin->instance->getName(), "Stillmoor");

    const auto parameters = plugin->ownParameters();
    ASSERT_EQ(parameters.size(), std::size(expectedParameters));
    for (size_t i = 0; i < std::size(expectedParameters); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE(expected.id);
        const auto found =
            std::find_if(parameters.begin(), parameters.end(),
                         [&](auto* p)
                         {
                             auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p);
                             return hosted != nullptr &&
                                    hosted->getParameterID() == hostParameterId(GetParam(), expected.id);
                         });
        ASSERT_NE(found, parameters.end());

        // LV2 has no parameter order (JUCE's LV2 hosting sorts by URI); a VST3 host keeps the plug-in's.
        // JUCE's LV2 hosting shows no units (LV2PluginFormat leaves the label empty): the LV2's are read
        // through lilv below.
        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ(found - parameters.begin(), (std::ptrdiff_t)i);
            EXPECT_EQ((*found)->getLabel(), juce::String(expected.unit));
        }
        EXPECT_EQ((*found)->getName(100), expected.name);
        EXPECT_NEAR((*found)->getValue(), hostNormalisedDefault(GetParam(), expected), 1e-6);
        EXPECT_NEAR((*found)->getDefaultValue(), hostNormalisedDefault(GetParam(), expected), 1e-6);
    }
}

TEST_P(EveryFormat, IsFiledWithTheNoiseRemovers)
{
    // What a host's plug-in list sorts by: the VST3 SDK's sub-category for denoisers, and the label that
    // lv2core gives lv2:GatePlugin (a plug-in without an LV2 class showed doap:Project's label here).
    EXPECT_EQ(plugin->description.category,
              juce::String(GetParam() == Format::vst3 ? "Fx|Restoration" : "Gate Plugin"));
    EXPECT_FALSE(plugin->description.isInstrument);
    EXPECT_EQ(plugin->description.manufacturerName, "Pellix");
}

TEST_P(EveryFormat, TakesMonoAndStereoButNeverChangesTheChannelCount)
{
    // An LV2 plug-in has a fixed set of ports, two in and two out here, so a mono track reaches it through
    // the host's own channel mapping; a VST3 host negotiates the layout with the plug-in.
    const bool negotiates = GetParam() == Format::vst3;

    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        {Set::mono(), Set::mono(), negotiates},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(plugin->instance->checkBusesLayoutSupported(layout), c.accepted);
    }
}

TEST_P(EveryFormat, LetsALoudSineThroughWithTheDefaults)
{
    for (const int numChannels : {1, 2})
    {
        SCOPED_TRACE(numChannels);
        plugin->prepare(numChannels);

        // -18 dBFS RMS: a normal speaking level, far above where the default gate closes.
        const float peak = std::pow(10.0f, -18.0f / 20.0f) * std::sqrt(2.0f);
        const auto input = sine(numChannels, juce::roundToInt(sampleRate), 440.0, peak, sampleRate);
        auto output = input;
        plugin->process(output);
        plugin->instance->releaseResources();

        ASSERT_TRUE(allFinite(output));
        const int settled = output.getNumSamples() / 2;
        for (int ch = 0; ch < numChannels; ++ch)
            EXPECT_NEAR(rmsDb(output, ch, settled, output.getNumSamples() - settled),
                        rmsDb(input, ch, settled, input.getNumSamples() - settled), 1.0);
    }
}

TEST_P(EveryFormat, OneBadSampleLeavesTheOutputFiniteAndTheDefaultGateAsItWasAfterItsRelease)
{
    // Each render on an instance of its own; the bad sample lands mid-block about half a second in, on one
    // channel. Gate B at its default works on this material, so a poisoned or stuck gate would show.
    const auto input = toneBurstsOverNoise(2, 2.0);
    const int position = 47 * blockSize + 201;
    const auto render = [&](std::optional<float> bad)
    {
        HostedPlugin fresh{GetParam()};
        if (fresh.instance == nullptr)
            return juce::AudioBuffer<float>();
        fresh.prepare(2);
        auto output = input;
        if (bad)
            output.setSample(0, position, *bad);
        fresh.process(output);
        return output;
    };

    const auto clean = render(std::nullopt);
    ASSERT_EQ(clean.getNumSamples(), input.getNumSamples());
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f})
    {
        SCOPED_TRACE(bad);
        const auto hostile = render(bad);
        ASSERT_EQ(hostile.getNumSamples(), input.getNumSamples());
        ASSERT_TRUE(allFinite(hostile));

        // Gate B's release is over in well under 0.3 s.
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = position + juce::roundToInt(0.3 * sampleRate); i < input.getNumSamples(); ++i)
                largest = std::max(largest, std::abs(hostile.getSample(ch, i) - clean.getSample(ch, i)));
        EXPECT_LE(largest, 1e-6f);
    }
}

TEST_P(EveryFormat, BypassedAudioComesOutBitIdentical)
{
    // The default gate works on this material, so processing that leaked past a bypass would show. Each run
    // has an instance of its own, and the bypass is switched on while the host runs: JUCE's LV2 hosting sets
    // up a new instance in prepareToPlay, which carries over the last state the old one processed with and
    // nothing set after it.
    const auto input = toneBurstsOverNoise(2, 1.0);
    const auto render = [&](const std::function<juce::AudioProcessorParameter*(HostedPlugin&)>& bypassOf)
    {
        HostedPlugin fresh{GetParam()};
        if (fresh.instance == nullptr)
            return juce::AudioBuffer<float>();
        fresh.prepare(2);
        if (auto* bypass = bypassOf(fresh))
            bypass->setValue(1.0f);
        auto output = input;
        fresh.process(output);
        return output;
    };

    EXPECT_TRUE(bitIdentical(render([](HostedPlugin& p) { return p.parameter("Bypass"); }), input))
        << "with the plug-in's own bypass";
    EXPECT_TRUE(bitIdentical(render([](HostedPlugin& p) { return p.instance->getBypassParameter(); }), input))
        << "with the host's bypass";
    EXPECT_FALSE(bitIdentical(render([](HostedPlugin&) { return nullptr; }), input))
        << "without a bypass the gate leaves this material alone";
}

// JUCE's VST3 hosting keeps the component's state as base-64 text under "IComponent"; JUCE's VST3 wrapper
// writes the processor's own block first and its private data (host bypass, program) after it.
juce::MemoryBlock componentState(const juce::XmlElement& hostState)
{
    juce::MemoryBlock bytes;
    if (auto* component = hostState.getChildByName("IComponent"))
        bytes.fromBase64Encoding(component->getAllSubText());
    return bytes;
}

std::unique_ptr<juce::XmlElement> processorState(const juce::MemoryBlock& savedByHost)
{
    const auto hostState =
        juce::AudioProcessor::getXmlFromBinary(savedByHost.getData(), (int)savedByHost.getSize());
    if (hostState == nullptr)
        return {};
    const auto component = componentState(*hostState);
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), (int)component.getSize());
}

// The host's saved state with the processor's block replaced, as if the plug-in had written processorXml.
juce::MemoryBlock withProcessorState(const juce::MemoryBlock& savedByHost,
                                     const juce::XmlElement& processorXml)
{
    auto hostState =
        juce::AudioProcessor::getXmlFromBinary(savedByHost.getData(), (int)savedByHost.getSize());
    const auto component = componentState(*hostState);
    const auto* raw = static_cast<const char*>(component.getData());
    // "VC2!", the XML length, the XML text and its terminating zero byte.
    const size_t processorBlockSize = 8 + (size_t)juce::ByteOrder::littleEndianInt(raw + 4) + 1;

    juce::MemoryBlock replaced;
    juce::AudioProcessor::copyXmlToBinary(processorXml, replaced);
    replaced.append(raw + processorBlockSize, component.getSize() - processorBlockSize);

    auto* componentElement = hostState->getChildByName("IComponent");
    componentElement->deleteAllTextElements();
    componentElement->addTextElement(replaced.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*hostState, result);
    return result;
}

class Vst3State : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto* plugin : {&saved, &restored})
            ASSERT_NE(plugin->instance, nullptr) << plugin->error;
    }

    // The normalised value a VST3 host sends for a plain value.
    static float normalised(const ExpectedParameter& p, double plain)
    {
        return (float)std::pow((plain - p.minimum) / (p.maximum - p.minimum), p.skew);
    }

    HostedPlugin saved{Format::vst3}, restored{Format::vst3};
};

TEST_F(Vst3State, SettingsSavedByTheHostComeBackInAFreshInstance)
{
    // Plain values on each parameter's grid and away from every default.
    const double plainValues[] = {0.62, 0.25, 0.4, 0.1, 1.0, 300.0, 1.0};
    static_assert(std::size(plainValues) == std::size(expectedParameters));

    const auto savedParameters = saved.ownParameters();
    ASSERT_EQ(savedParameters.size(), std::size(expectedParameters));
    for (size_t i = 0; i < savedParameters.size(); ++i)
        savedParameters[i]->setValue(normalised(expectedParameters[i], plainValues[i]));

    juce::MemoryBlock state;
    saved.instance->getStateInformation(state);
    restored.instance->setStateInformation(state.getData(), (int)state.getSize());

    const auto restoredParameters = restored.ownParameters();
    ASSERT_EQ(restoredParameters.size(), std::size(expectedParameters));
    for (size_t i = 0; i < restoredParameters.size(); ++i)
    {
        SCOPED_TRACE(expectedParameters[i].id);
        EXPECT_NEAR(restoredParameters[i]->getValue(), normalised(expectedParameters[i], plainValues[i]),
                    1e-5);
    }
}

TEST_F(Vst3State, ALearnedNoiseProfileSurvivesSaveAndRestore)
{
    juce::MemoryBlock state;
    saved.instance->getStateInformation(state);
    auto xml = processorState(state);
    if (xml == nullptr || !xml->hasAttribute("noiseProfileB64"))
        GTEST_SKIP() << "the plug-in's saved state carries no noise profile";

    // A profile no fresh instance has: 513 distinct powers, as little-endian floats.
    juce::MemoryBlock profile;
    for (int k = 0; k < 513; ++k)
    {
        const float power = 1.0e-6f * (float)(1 + k) * (float)(1 + k % 7);
        juce::uint32 bits;
        std::memcpy(&bits, &power, sizeof bits);
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian(bits);
        profile.append(&littleEndian, sizeof littleEndian);
    }
    xml->setAttribute("noiseProfileReady", "1");
    xml->setAttribute("noiseProfileB64", profile.toBase64Encoding());
    const auto injected = withProcessorState(state, *xml);

    // Into one fresh instance, out through the host again, and into another.
    restored.instance->setStateInformation(injected.getData(), (int)injected.getSize());
    juce::MemoryBlock resaved;
    restored.instance->getStateInformation(resaved);
    HostedPlugin third{Format::vst3};
    ASSERT_NE(third.instance, nullptr) << third.error;
    third.instance->setStateInformation(resaved.getData(), (int)resaved.getSize());
    juce::MemoryBlock final;
    third.instance->getStateInformation(final);

    const auto finalXml = processorState(final);
    ASSERT_NE(finalXml, nullptr);
    EXPECT_TRUE(finalXml->getBoolAttribute("noiseProfileReady"));
    juce::MemoryBlock finalProfile;
    ASSERT_TRUE(finalProfile.fromBase64Encoding(finalXml->getStringAttribute("noiseProfileB64")));
    EXPECT_EQ(finalProfile, profile);
}

// The LV2 as lilv reads it, the library that lv2info, jalv, Ardour and JUCE's LV2 hosting are built on: its
// own world over the private home's bundle and the system's LV2 schemas, for what JUCE's hosting leaves out.
class Lv2Description : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto path = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                              .getChildFile(".lv2")
                              .getFullPathName() +
                          ":/usr/lib/lv2";
        auto* lv2Path = lilv_new_string(world, path.toRawUTF8());
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, lv2Path);
        lilv_node_free(lv2Path);
        lilv_world_load_all(world);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri(STILLMOOR_LV2_URI));
        ASSERT_NE(plugin, nullptr) << "lilv finds no " << STILLMOOR_LV2_URI;
    }

    void TearDown() override
    {
        for (auto* node : nodes)
            lilv_node_free(node);
        lilv_world_free(world);
    }

    // A node that lives as long as the test.
    const LilvNode* keep(LilvNode* node)
    {
        if (node != nullptr)
            nodes.push_back(node);
        return node;
    }

    const LilvNode* uri(const char* text) { return keep(lilv_new_uri(world, text)); }

    // The first object of subject predicate ?, as text; empty when there is none.
    juce::String objectOf(const LilvNode* subject, const char* predicate)
    {
        const auto* object = keep(lilv_world_get(world, subject, uri(predicate), nullptr));
        return object == nullptr ? juce::String() : juce::String::fromUTF8(lilv_node_as_string(object));
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    std::vector<LilvNode*> nodes;
};

TEST_F(Lv2Description, NamesTheMaintainerWithAMailtoAddress)
{
    const auto* email = keep(lilv_plugin_get_author_email(plugin));
    ASSERT_NE(email, nullptr);
    EXPECT_TRUE(lilv_node_is_uri(email));
    EXPECT_EQ(juce::String::fromUTF8(lilv_node_as_uri(email)),
              juce::String("mailto:" STILLMOOR_COMPANY_EMAIL));
}

TEST_F(Lv2Description, EveryParameterCarriesItsUnit)
{
    // The unit's symbol comes from the LV2 units ontology, as a host prints it next to the value.
    // Asked through the plug-in, so that lilv loads its data files before the world is queried.
    const std::unique_ptr<LilvNodes, decltype(&lilv_nodes_free)> properties{
        lilv_plugin_get_value(plugin, uri(LV2_PATCH__writable)), &lilv_nodes_free};
    const auto* list = properties.get();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(lilv_nodes_size(list), std::size(expectedParameters));
    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE(expected.id);
        const auto property = juce::String(STILLMOOR_LV2_URI) + ":" + expected.id;
        const auto* node = uri(property.toRawUTF8());
        ASSERT_TRUE(lilv_nodes_contains(list, node));
        EXPECT_EQ(objectOf(node, LILV_NS_RDFS "label"), juce::String(expected.name));
        const auto unit = objectOf(node, LV2_UNITS__unit);
        EXPECT_EQ(unit.isEmpty() ? juce::String() : objectOf(uri(unit.toRawUTF8()), LV2_UNITS__symbol),
                  juce::String(expected.unit))
            << "unit " << unit;
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltBundles, EveryFormat, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& test) { return formatName(test.param).toStdString(); });
} // namespace

// Both formats are loaded from a private home: JUCE's LV2 hosting reads ~/.lv2, where an older installed
// copy of the plug-in would otherwise shadow the one just built.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // ctest runs the cases as parallel processes: the process ID keeps their homes apart.
    const auto home =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getNonexistentChildFile("stillmoor-hosting-home-" + juce::String((int)getpid()), {}, false);
    const auto bundle = juce::File(STILLMOOR_LV2_BUNDLE);
    if (!home.getChildFile(".lv2").getChildFile(bundle.getFileName()).createDirectory() ||
        !bundle.copyDirectoryTo(home.getChildFile(".lv2").getChildFile(bundle.getFileName())))
    {
        std::fprintf(stderr, "cannot set up a private home with the LV2 bundle in %s\n",
                     home.getFullPathName().toRawUTF8());
        return 1;
    }
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}

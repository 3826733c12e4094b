/*
 * Runs a WAV file through the processor block by block and gathers the results before anything is
 * written. runRenderCommand registers the outputs, loads the audio, sets the buses, restores state
 * and then calls render, which overwrites the signal in place and calls back after a block so that
 * reportLine can sample the meters. Finished bytes collect in OutputFiles, and one writeAll ends
 * the run. A UsageError thrown along the way becomes exit code 2.
 */
#include "host/HostRender.h"

#include "host/HostFiles.h"
#include "state/ProfileFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

namespace stillmoor::host
{
namespace
{
juce::String formatFloat(float value)
{
    if (!std::isfinite(value))
        return "null";
    char text[64];
    // Nine significant digits are enough to read back the same float: 0.1f is printed as
    // 0.100000001.
    std::snprintf(text, sizeof(text), "%.9g", (double)value);
    return text;
}

juce::String formatBool(bool value)
{
    return value ? "true" : "false";
}
} // namespace

juce::int64 secondsToSample(double seconds, double rate)
{
    // Far beyond the int range of a signal's length, and far inside the range llround can return.
    constexpr double never = 0x1p62;
    const double sample = seconds * rate;
    // The comparison is made in double because llround has no defined result outside its range. An
    // infinite product fails it too and gives the largest index, while 0.5 s at 48000 Hz gives
    // 24000.
    return sample < never ? (juce::int64)std::llround(sample) : std::numeric_limits<juce::int64>::max();
}

void render(StillmoorAudioProcessor& processor, juce::AudioBuffer<float>& signal, double fileRate,
            const RenderOptions& options, const std::function<void(const BlockReport&)>& onBlock)
{
    // --rate changes only what the processor is told. The samples are not resampled, and event and
    // bypass times are still counted at fileRate.
    const double prepareRate = options.rate.value_or(fileRate);
    // The largest size in the list is the most the processor will be handed, so it is prepared for
    // that. The list must not be empty, since the iterator is dereferenced.
    const int maxBlock = *std::max_element(options.blockSizes.begin(), options.blockSizes.end());
    const auto total = (juce::int64)signal.getNumSamples();
    const int numChannels = signal.getNumChannels();

    processor.setRateAndBufferSizeDetails(prepareRate, maxBlock);
    processor.prepareToPlay(prepareRate, maxBlock);

    if (options.profileIn)
    {
        const auto bytes = readRegularFile(*options.profileIn, profilefile::maxFileBytes, "profile file");
        if (const auto message = profilefile::readProfileBytes(bytes.getData(), bytes.getSize(), processor);
            message.isNotEmpty())
            refuse(message);
    }

    // Events apply before the first block whose start reaches their time; equal times keep command-line
    // order.
    std::vector<std::pair<juce::int64, const Event*>> pending;
    for (const auto& event : options.events)
        pending.emplace_back(secondsToSample(event.seconds, fileRate), &event);
    // A plain sort could swap two settings of one parameter at the same time and change which one
    // wins.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t nextEvent = 0;

    std::vector<std::pair<juce::int64, juce::int64>> bypassRanges;
    for (const auto& range : options.hostBypass)
        bypassRanges.emplace_back(secondsToSample(range.from, fileRate), secondsToSample(range.to, fileRate));

    juce::MidiBuffer midi;
    juce::int64 start = 0;

    for (int index = 0; start < total; ++index)
    {
        // Several events can fall due at once, hence the loop. At 48000 Hz with blocks of 256, an
        // event at 0.01 s is sample 480 and waits for the block starting at 512; one due after the
        // last block start is never applied.
        while (nextEvent < pending.size() && pending[nextEvent].first <= start)
        {
            const auto& event = *pending[nextEvent++].second;
            switch (event.kind)
            {
            case Event::Kind::setParameter:
            {
                auto* parameter = processor.parameters.getParameter(event.parameterId);
                parameter->setValueNotifyingHost(parameter->convertTo0to1(event.value));
                break;
            }
            case Event::Kind::learnRequest:
                processor.noiseSuppressor.profileExchange().requestLearnToggle();
                break;
            case Event::Kind::prepare:
                processor.prepareToPlay(prepareRate, maxBlock);
                break;
            }
        }

        // The sizes repeat in turn and the last block is cut to what is left: 256,0,128 over 500
        // samples gives 256, 0, 128 and 116. A size of 0 makes an empty call and leaves start
        // alone, so the list needs one above 0 for the loop to end.
        const int wanted = options.blockSizes[(size_t)index % options.blockSizes.size()];
        const int n = (int)std::min<juce::int64>(wanted, total - start);

        BlockReport block;
        block.index = index;
        block.start = start;
        block.numSamples = n;
        // Only the block's first sample decides, with the end left out: a range of samples 480 to
        // 960 in blocks of 256 bypasses the blocks at 512 and 768.
        block.bypassedByHost =
            std::any_of(bypassRanges.begin(), bypassRanges.end(),
                        [&](const auto& r) { return start >= r.first && start < r.second; });

        // The view points into signal without copying, so the processor's output replaces the
        // input there.
        juce::AudioBuffer<float> view(signal.getArrayOfWritePointers(), numChannels, (int)start, n);
        {
            const juce::ScopedLock lock(processor.getCallbackLock());
            if (block.bypassedByHost)
                processor.processBlockBypassed(view, midi);
            else
                processor.processBlock(view, midi);
        }

        if (onBlock)
            onBlock(block);

        start += n;
    }
}

juce::String reportLine(const BlockReport& block, const StillmoorAudioProcessor& processor)
{
    const auto& exchange = processor.noiseSuppressor.profileExchange();
    const auto relaxed = std::memory_order_relaxed;

    return "{\"block\":" + juce::String(block.index) + ",\"start\":" + juce::String(block.start) +
           ",\"n\":" + juce::String(block.numSamples) +
           ",\"bypassedByHost\":" + formatBool(block.bypassedByHost) +
           ",\"inputPeak\":" + formatFloat(processor.inputPeak.load(relaxed)) +
           ",\"outputPeak\":" + formatFloat(processor.outputPeak.load(relaxed)) +
           ",\"gateAActive\":" + formatBool(processor.gateAActive.load(relaxed)) +
           ",\"gateBActive\":" + formatBool(processor.gateBActive.load(relaxed)) +
           ",\"gateCActive\":" + formatBool(processor.gateCActive.load(relaxed)) +
           ",\"learning\":" + formatBool(exchange.isLearning()) +
           ",\"learnProgress\":" + formatFloat(exchange.learnProgress()) +
           ",\"profileReady\":" + formatBool(exchange.isProfileReady()) +
           ",\"profileActive\":" + formatBool(exchange.isProfileActive()) + "}";
}

namespace
{
void applyBusLayout(StillmoorAudioProcessor& processor, int numChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    const auto set = juce::AudioChannelSet::canonicalChannelSet(numChannels);
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);

    // The count is tested first, so the processor is not asked about a layout for zero or fewer
    // channels.
    if (numChannels <= 0 || !processor.checkBusesLayoutSupported(layout) || !processor.setBusesLayout(layout))
        refuseChannelCount(numChannels);
}

juce::MemoryBlock readStateFile(const juce::File& file)
{
    auto block = readRegularFile(file, maxStateFileBytes, "state file");
    // readRegularFile returns up to one byte beyond the limit, so a size of 16777217 is what marks
    // a file as too large.
    if (block.getSize() > maxStateFileBytes)
        refuse("cannot read state file '" + file.getFullPathName() + "': it is larger than " +
               juce::String((int)(maxStateFileBytes >> 20)) + " MB, far more than a state block");
    return block;
}
} // namespace

int runRenderCommand(const juce::StringArray& args)
{
    try
    {
        const auto options = parseRenderArguments(args);

        // Every output is checked before any input is read, and is written only once all are ready.
        OutputFiles outputs;
        outputs.add(options.output, "output");
        if (options.report)
            outputs.add(*options.report, "report");
        if (options.stateOut)
            outputs.add(*options.stateOut, "state file");
        if (options.profileOut)
            outputs.add(*options.profileOut, "profile file");
        // Called after the last add so that the check covers all of the outputs.
        outputs.refuseIfWrittenTo(options.input, "input");
        if (options.stateIn)
            outputs.refuseIfWrittenTo(*options.stateIn, "state file read");
        if (options.profileIn)
            outputs.refuseIfWrittenTo(*options.profileIn, "profile file read");

        auto audio = readWavFile(options.input);

        StillmoorAudioProcessor processor;
        applyBusLayout(processor, audio.signal.getNumChannels());

        if (options.stateIn)
        {
            const auto block = readStateFile(*options.stateIn);
            processor.setStateInformation(block.getData(), (int)block.getSize());
        }

        juce::StringArray reportLines;
        render(processor, audio.signal, audio.rate, options,
               [&](const BlockReport& block)
               {
                   if (options.report)
                       reportLines.add(reportLine(block, processor));
               });

        // The file's own rate is written back even with --rate, since the number of samples has
        // not changed.
        outputs.setContent(options.output, wavFileBytes(audio.signal, audio.rate));

        if (options.report)
        {
            const auto text = reportLines.joinIntoString("\n") + (reportLines.isEmpty() ? "" : "\n");
            outputs.setContent(*options.report,
                               juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }

        // A client skips an empty state block rather than storing it.
        if (options.stateOut)
        {
            juce::MemoryBlock state;
            processor.getStateInformation(state);
            if (state.getSize() > 0)
                outputs.setContent(*options.stateOut, std::move(state));
        }

        if (options.profileOut)
        {
            auto bytes = profilefile::pendingProfileFileBytes(processor);
            // Refusing here leaves the audio and report unwritten as well, because writeAll has
            // not run.
            if (!bytes)
                refuse(profilefile::couldNotSave);
            outputs.setContent(*options.profileOut, std::move(*bytes));
        }

        outputs.writeAll();
        return 0;
    }
    catch (const UsageError& error)
    {
        std::cerr << "stillmoor-host: " << error.message << std::endl;
        return 2;
    }
}
} // namespace stillmoor::host

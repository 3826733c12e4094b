/*
 * Parses the host's command line, decodes its arguments and carries out a render from input file
 * to written outputs. parseRenderArguments builds RenderOptions, whose events and bypass ranges
 * stay in seconds until render converts them to samples at the file's rate. runRenderCommand sets
 * the bus layout and restores state before it calls render, because the processor is prepared
 * inside render. The audio, report and state go through temporary siblings that are moved into
 * place when complete. Bad input and failed writes are raised as UsageError, which
 * runRenderCommand turns into exit code 2.
 */
#include "host/HostSession.h"

#include "state/Parameters.h"
#include "state/ProfileFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

namespace stillmoor::host
{
namespace
{
[[noreturn]] void fail(const juce::String& message)
{
    throw UsageError{message};
}

std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    // strtod stops at the first character it cannot use, so 12abc leaves end short and is refused.
    // It also accepts inf and nan, and overflows 1e999 to infinity, which the finite check turns
    // away.
    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double parseSeconds(const juce::String& text, const juce::String& option)
{
    const auto value = parseNumber(text);
    if (!value || *value < 0.0)
        fail(option + ": '" + text + "' is not a time in seconds (a number of 0 or more)");
    return *value;
}

// Moves the caller's index on, so its loop does not read the value as an option. What follows is
// taken as it stands: in --input --output, the second word becomes the file name.
juce::String nextValue(const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        fail(args[i] + " needs a value");
    return args[++i];
}

const juce::StringArray& parameterIds()
{
    static const juce::StringArray ids(stillmoor::parameters::allIds,
                                       (int)std::size(stillmoor::parameters::allIds));
    return ids;
}

Event parseAssignment(const juce::String& text, double seconds, const juce::String& option)
{
    const int eq = text.indexOfChar('=');
    // A missing = gives -1 and an empty ID gives 0; both are refused. Only the first = splits, so
    // a second one ends up in the value and fails as a number.
    if (eq <= 0)
        fail(option + ": expected ID=VALUE, got '" + text + "'");

    Event event;
    event.kind = Event::Kind::setParameter;
    event.seconds = seconds;
    event.parameterId = text.substring(0, eq);

    // render uses the parameter pointer without a null check, so an unknown ID has to be stopped
    // here.
    if (!parameterIds().contains(event.parameterId))
        fail(option + ": unknown parameter '" + event.parameterId +
             "' (known: " + parameterIds().joinIntoString(", ") + ")");

    const auto value = parseNumber(text.substring(eq + 1));
    if (!value)
        fail(option + ": value '" + text.substring(eq + 1) + "' for " + event.parameterId +
             " is not a number");

    event.value = (float)*value;
    return event;
}

juce::int64 secondsToSample(double seconds, double rate)
{
    // Rounds to the nearest whole sample: 0.0101 s at 44100 Hz is 445.41 and gives 445.
    return (juce::int64)std::llround(seconds * rate);
}

juce::String formatFloat(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", (double)value);
    return text;
}

juce::String formatBool(bool value)
{
    return value ? "true" : "false";
}

// The same folder keeps the later move on one volume, and the random number keeps two runs writing
// the same name apart. out.wav becomes .out.wav.part- followed by the number.
juce::File temporarySibling(const juce::File& file)
{
    return file.getSiblingFile("." + file.getFileName() + ".part-" +
                               juce::String(juce::Random().nextInt64()));
}
} // namespace

// Decodes strictly before juce::String sees the bytes, so malformed text gives nullopt instead of
// a changed file name. On each turn i stands on the first byte of a character.
std::optional<juce::String> argumentText(const char* bytes, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;)
    {
        const unsigned lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        uint32_t codePoint = 0, smallest = 0;
        // The lead byte's high bits give the number of bytes to follow and its low bits start the
        // code point; smallest is the lowest value that needs this length. The bytes c3 a9 give
        // extra 1 and a start of 3, and then (3 << 6) | 0x29 = 0xe9.
        if ((lead & 0xe0) == 0xc0)
            extra = 1, codePoint = lead & 0x1f, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, codePoint = lead & 0x0f, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, codePoint = lead & 0x07, smallest = 0x10000;
        else
            return std::nullopt;

        // The lead byte counts too, so extra + 1 bytes must remain. Checking before the inner loop
        // keeps its reads within length.
        if (length - i <= extra)
            return std::nullopt;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return std::nullopt;
            codePoint = (codePoint << 6) | (s[i + k] & 0x3f);
        }
        // Refuses longer spellings than needed (c0 80 decodes to 0, below 0x80), values past the
        // end of Unicode (f4 90 80 80 gives 0x110000) and the surrogate range, which UTF-8 may not
        // encode.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return std::nullopt;
        i += extra + 1;
    }
    return juce::String::fromUTF8(bytes, (int)length);
}

// Options may come in any order. A repeated file option, --rate or --block replaces the earlier
// one, while events and bypass ranges add up in the order given, which render relies on for equal
// times.
RenderOptions parseRenderArguments(const juce::StringArray& args)
{
    RenderOptions options;
    bool haveInput = false, haveOutput = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--input")
        {
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
            haveInput = true;
        }
        else if (arg == "--output")
        {
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
            haveOutput = true;
        }
        else if (arg == "--block")
        {
            const auto list = nextValue(args, i);
            options.blockSizes.clear();
            bool anyNonZero = false;
            for (const auto& item : juce::StringArray::fromTokens(list, ",", ""))
            {
                const auto value = parseNumber(item);
                // The shift binds tighter than the comparison, so the limit is 1048576, which also
                // keeps the cast to int in range. The floor test refuses 0.5, and an empty item,
                // as in 256,,128, is no number.
                if (!value || *value < 0.0 || *value != std::floor(*value) || *value > 1 << 20)
                    fail("--block: '" + item +
                         "' is not a block size (a whole number of samples, 0 to 1048576)");
                options.blockSizes.push_back((int)*value);
                anyNonZero = anyNonZero || *value > 0.0;
            }
            // render steps through the signal by these sizes and would never reach its end with
            // zeros alone. An empty list has no items and is caught here too.
            if (!anyNonZero)
                fail("--block: at least one block size must be above 0");
        }
        else if (arg == "--rate")
        {
            const auto text = nextValue(args, i);
            const auto value = parseNumber(text);
            if (!value || *value <= 0.0)
                fail("--rate: '" + text + "' is not a sample rate in Hz");
            options.rate = *value;
        }
        else if (arg == "--set")
        {
            // Time 0 makes the setting due before the first block, in command-line order with any
            // --at 0 events.
            options.events.push_back(parseAssignment(nextValue(args, i), 0.0, arg));
        }
        else if (arg == "--at")
        {
            const auto text = nextValue(args, i);
            // For 1.5:ID=0.3 the colon is at 3, leaving 1.5 as the time and ID=0.3 as the
            // assignment. A position of -1 or 0 means no colon or no time.
            const int colon = text.indexOfChar(':');
            if (colon <= 0)
                fail("--at: expected SECONDS:ID=VALUE, got '" + text + "'");
            options.events.push_back(
                parseAssignment(text.substring(colon + 1), parseSeconds(text.substring(0, colon), arg), arg));
        }
        else if (arg == "--learn" || arg == "--prepare-at")
        {
            Event event;
            event.kind = arg == "--learn" ? Event::Kind::learnRequest : Event::Kind::prepare;
            event.seconds = parseSeconds(nextValue(args, i), arg);
            options.events.push_back(event);
        }
        else if (arg == "--host-bypass")
        {
            const auto text = nextValue(args, i);
            const int colon = text.indexOfChar(':');
            if (colon <= 0)
                fail("--host-bypass: expected FROM:TO in seconds, got '" + text + "'");
            BypassRange range{parseSeconds(text.substring(0, colon), arg),
                              parseSeconds(text.substring(colon + 1), arg)};
            // Equal bounds are accepted; since the end is left out, such a range bypasses no
            // block.
            if (range.to < range.from)
                fail("--host-bypass: the range '" + text + "' ends before it starts");
            options.hostBypass.push_back(range);
        }
        else if (arg == "--state-in")
        {
            options.stateIn = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else if (arg == "--state-out")
        {
            options.stateOut = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else if (arg == "--profile-in")
        {
            options.profileIn = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else if (arg == "--profile-out")
        {
            options.profileOut = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else if (arg == "--report")
        {
            options.report = juce::File::getCurrentWorkingDirectory().getChildFile(nextValue(args, i));
        }
        else
        {
            fail("unknown option '" + arg + "'");
        }
    }

    if (!haveInput)
        fail("render needs --input IN.wav");
    if (!haveOutput)
        fail("render needs --output OUT.wav");

    return options;
}

// Prepares the processor, loads a profile if given, then for each block applies the due events,
// processes under the lock and reports. blockSizes must hold at least one size above 0, and event
// IDs must be known ones.
void render(StillmoorAudioProcessor& processor, juce::AudioBuffer<float>& signal, double fileRate,
            const RenderOptions& options, const std::function<void(const BlockReport&)>& onBlock)
{
    const double prepareRate = options.rate.value_or(fileRate);
    const int maxBlock = *std::max_element(options.blockSizes.begin(), options.blockSizes.end());
    const auto total = (juce::int64)signal.getNumSamples();
    const int numChannels = signal.getNumChannels();

    processor.setRateAndBufferSizeDetails(prepareRate, maxBlock);
    processor.prepareToPlay(prepareRate, maxBlock);

    if (options.profileIn)
        if (const auto message = profilefile::readProfileFile(*options.profileIn, processor);
            message.isNotEmpty())
            fail(message);

    // Events apply before the first block whose start reaches their time; equal times keep command-line
    // order.
    std::vector<std::pair<juce::int64, const Event*>> pending;
    // The pointers lead into options.events, which must not change while pending is in use.
    for (const auto& event : options.events)
        pending.emplace_back(secondsToSample(event.seconds, fileRate), &event);
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t nextEvent = 0;

    juce::MidiBuffer midi;
    juce::int64 start = 0;

    for (int index = 0; start < total; ++index)
    {
        // One block start can pass several events, hence the loop. At 44100 Hz with blocks of 512,
        // an event at 0.02 s is sample 882 and is applied before the block at 1024.
        while (nextEvent < pending.size() && pending[nextEvent].first <= start)
        {
            const auto& event = *pending[nextEvent++].second;
            switch (event.kind)
            {
            case Event::Kind::setParameter:
            {
                auto* parameter = processor.parameters.getParameter(event.parameterId);
                // Values are typed in the parameter's own units, while setValueNotifyingHost takes
                // 0 to 1.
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

        // The list is cycled by index, and the last block is cut short: sizes 512,0 over 700
        // samples give 512, 0 and 188.
        const int wanted = options.blockSizes[(size_t)index % options.blockSizes.size()];
        const int n = (int)std::min<juce::int64>(wanted, total - start);

        BlockReport block;
        block.index = index;
        block.start = start;
        block.numSamples = n;
        // A block is bypassed as a whole according to its first sample. At 44100 Hz, 0.02:0.03
        // covers 882 up to but not including 1323, so with blocks of 512 only the one at 1024 is
        // bypassed.
        block.bypassedByHost = std::any_of(options.hostBypass.begin(), options.hostBypass.end(),
                                           [&](const auto& r) {
                                               return start >= secondsToSample(r.from, fileRate) &&
                                                      start < secondsToSample(r.to, fileRate);
                                           });

        juce::AudioBuffer<float> view(signal.getArrayOfWritePointers(), numChannels, (int)start, n);
        {
            // The inner scope releases the lock before onBlock runs.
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

// The readings are whatever the processor holds at the call, so it must run before the next block
// to describe this one. Relaxed loads are enough for the block's own stores because render calls
// back on the thread that ran it.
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

bool writeBytesAtomically(const juce::File& file, const void* data, size_t size)
{
    const auto temp = temporarySibling(file);
    bool ok = false;
    {
        juce::FileOutputStream stream(temp);
        ok = stream.openedOk() && stream.write(data, size);
        // Writes are buffered, so an error may appear only at the flush; the status is therefore
        // read after it.
        stream.flush();
        ok = ok && stream.getStatus().wasOk();
    }
    // The stream's scope has closed the file by now, which Windows needs before a move. A failed
    // write skips the move, and the temporary is deleted.
    ok = ok && temp.moveFileTo(file);
    if (!ok)
        temp.deleteFile();
    return ok;
}

bool writeWavAtomically(const juce::File& file, const juce::AudioBuffer<float>& signal, double rate)
{
    const auto temp = temporarySibling(file);
    bool ok = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temp);
        if (stream->openedOk())
        {
            juce::WavAudioFormat wav;
            // At 32 bits JUCE's WAV writer stores floating point, so peaks above 1.0 are not
            // clipped.
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(stream.get(), rate, (unsigned int)signal.getNumChannels(), 32, {}, 0));
            // A null writer has not taken the stream, so the unique_ptr must keep it until this
            // test has passed.
            if (writer != nullptr)
            {
                stream.release(); // the writer owns the stream now
                ok = writer->writeFromAudioSampleBuffer(signal, 0, signal.getNumSamples());
            }
        }
    }
    // The writer is destroyed at the end of the scope above, which completes the header and closes
    // the file before the move.
    ok = ok && temp.moveFileTo(file);
    if (!ok)
        temp.deleteFile();
    return ok;
}

namespace
{
struct LoadedAudio
{
    juce::AudioBuffer<float> signal;
    double rate = 0.0;
};

LoadedAudio readAudio(const juce::File& file)
{
    if (!file.existsAsFile())
        fail("cannot read input '" + file.getFullPathName() + "': no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        fail("input '" + file.getFullPathName() + "' is not an audio file that can be read");

    // Must come before the casts below: the length is 64-bit, while the buffer counts in int.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->sampleRate <= 0.0)
        fail("input '" + file.getFullPathName() + "' is too long or has no sample rate");

    LoadedAudio audio;
    audio.rate = reader->sampleRate;
    audio.signal.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
    if (!reader->read(&audio.signal, 0, (int)reader->lengthInSamples, 0, true, true))
        fail("input '" + file.getFullPathName() + "' could not be read to the end");
    return audio;
}

void applyBusLayout(StillmoorAudioProcessor& processor, int numChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    const auto set = juce::AudioChannelSet::canonicalChannelSet(numChannels);
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);

    if (numChannels <= 0 || !processor.checkBusesLayoutSupported(layout) || !processor.setBusesLayout(layout))
        fail("the input has " + juce::String(numChannels) + " channels; only mono and stereo are supported");
}

juce::MemoryBlock readStateFile(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.existsAsFile() || !file.loadFileAsData(block))
        fail("cannot read state file '" + file.getFullPathName() + "'");
    return block;
}
} // namespace

int runRenderCommand(const juce::StringArray& args)
{
    try
    {
        const auto options = parseRenderArguments(args);
        auto audio = readAudio(options.input);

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

        juce::MemoryBlock state;
        if (options.stateOut)
            processor.getStateInformation(state);

        // On a failed write the files written before it are removed again, so a failed run leaves none.
        std::vector<juce::File> written;
        const auto failRemovingWritten = [&written](const juce::String& message)
        {
            for (const auto& file : written)
                file.deleteFile();
            fail(message);
        };

        // This is the first write of the run, so there is nothing to remove on failure; the helper
        // has deleted its own temporary.
        if (!writeWavAtomically(options.output, audio.signal, audio.rate))
            fail("cannot write output '" + options.output.getFullPathName() + "'");
        written.push_back(options.output);

        // A final newline ends the last line; with no blocks the text, and so the report, is
        // empty.
        const auto text = reportLines.joinIntoString("\n") + (reportLines.isEmpty() ? "" : "\n");
        if (options.report)
        {
            if (!writeBytesAtomically(*options.report, text.toRawUTF8(), text.getNumBytesAsUTF8()))
                failRemovingWritten("cannot write report '" + options.report->getFullPathName() + "'");
            written.push_back(*options.report);
        }

        // A client skips an empty state block rather than storing it.
        if (options.stateOut && state.getSize() > 0)
        {
            if (!writeBytesAtomically(*options.stateOut, state.getData(), state.getSize()))
                failRemovingWritten("cannot write state file '" + options.stateOut->getFullPathName() + "'");
            written.push_back(*options.stateOut);
        }

        // Not added to written, because no later write can fail after it.
        if (options.profileOut)
            if (const auto message = profilefile::writeProfileFile(*options.profileOut, processor);
                message.isNotEmpty())
                failRemovingWritten(message);

        return 0;
    }
    catch (const UsageError& error)
    {
        std::cerr << "stillmoor-host: " << error.message << std::endl;
        return 2;
    }
}
} // namespace stillmoor::host

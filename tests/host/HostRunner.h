/*
 * Starts the host executable as a child process with the given arguments, hands back its exit code
 * and merged output, and gives a test a temporary folder to work in. A test writes its inputs with
 * wav, passes their paths to runHost, then reads the results with readWav and readReport. SetUp
 * has to create the folder before anything is written; TearDown deletes it with its contents.
 */
#pragma once

#include "host/HostFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Runs of the built stillmoor-host in a private folder, and readers for what it writes.
namespace host_testing
{
struct HostRun
{
    // Stays -1 when the process could not start or ran out of time, so a check for a real exit
    // code fails in both cases.
    int exitCode = -1;
    juce::String output;
};

inline HostRun runHost(const juce::StringArray& args)
{
    juce::StringArray command{STILLMOOR_HOST_PATH};
    command.addArray(args);
    juce::ChildProcess process;
    HostRun run;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // A run that hangs (on a FIFO, say) is a failure of its own, not a stalled suite.
    if (!process.waitForProcessToFinish(60000))
    {
        process.kill();
        run.output = "the host did not finish within a minute";
        return run;
    }
    run.output = process.readAllProcessOutput();
    run.exitCode = (int)process.getExitCode();
    return run;
}

struct HostFiles : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File dir;

    void SetUp() override
    {
        dir = folderName.getFile();
        ASSERT_TRUE(dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File wav(const juce::String& name, const juce::AudioBuffer<float>& signal, double rate = 48000.0)
    {
        auto file = dir.getChildFile(name);
        EXPECT_TRUE(stillmoor::host::writeWavAtomically(file, signal, rate));
        return file;
    }

    static juce::AudioBuffer<float> readWav(const juce::File& file, double* rate = nullptr,
                                            int* bits = nullptr)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        if (rate)
            *rate = reader->sampleRate;
        // Positive for float samples, negative for integer ones: 32 is 32-bit float, -16 is 16-bit
        // PCM.
        if (bits)
            *bits = (int)reader->bitsPerSample * (reader->usesFloatingPointData ? 1 : -1);
        return buffer;
    }

    std::vector<juce::var> readReport(const juce::File& file)
    {
        std::vector<juce::var> lines;
        // A malformed line parses to a void var and still counts as a line.
        for (const auto& line : juce::StringArray::fromLines(file.loadFileAsString()))
            if (line.isNotEmpty())
                lines.push_back(juce::JSON::parse(line));
        return lines;
    }
};
} // namespace host_testing

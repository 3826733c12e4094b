#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The files stillmoor-host reads and writes. Every input must be a regular file and is checked against its
// real size before anything is allocated for it; every output is written to a temporary beside it, and all
// of a run's outputs are moved into place only once every one of them is complete on disk.
namespace stillmoor::host
{
// What the host takes from a WAV file: PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits, mono or
// stereo.
inline constexpr int maxInputChannels = 2;

// A state block is a few kilobytes; a file far larger is refused before it is read whole.
inline constexpr size_t maxStateFileBytes = 16 << 20;

// Refuses a channel count the processor's buses do not take.
[[noreturn]] void refuseChannelCount(int numChannels);

// At most maxBytes + 1 bytes from the start of a regular file, so a caller can tell a file larger than it
// takes from one that fits. Refuses a missing name, and what is not a regular file (a FIFO, a device, a
// directory) without waiting on it or reading from it. `what` names the file in messages ("state file").
juce::MemoryBlock readRegularFile(const juce::File& file, size_t maxBytes, const juce::String& what);

struct LoadedAudio
{
    juce::AudioBuffer<float> signal;
    double rate = 0.0;
};

// Reads a WAV file. Its header is checked against the file before a sample is allocated: a chunk that runs
// past the RIFF size, a missing or misplaced format or data chunk, a format or bit depth outside the list
// above, or a frame size that does not follow from it is refused. A file that ends inside its data chunk
// gives exactly the whole frames it holds.
LoadedAudio readWavFile(const juce::File& file);

// The bytes of a 32-bit float WAV file of the signal.
juce::MemoryBlock wavFileBytes(const juce::AudioBuffer<float>& signal, double rate);

// The files of one run, all written or none. Names are added before the run reads or renders anything, so
// a name that cannot be written ends the run before it starts: one that exists and is not a regular file
// (a directory, a device, a FIFO), one whose folder does not exist, two outputs naming one file, or an
// output naming one of the run's inputs.
class OutputFiles
{
public:
    // `what` names the output in messages ("report").
    void add(const juce::File& file, const juce::String& what);
    void refuseIfWrittenTo(const juce::File& input, const juce::String& what) const;

    // The content of an added output; an output given no content is not written.
    void setContent(const juce::File& file, juce::MemoryBlock bytes);

    // Writes every output with content to a temporary in its folder, checking every write and flushing it
    // to the disk, then moves them all into place. On a failure before the moves no existing file changes
    // and no temporary stays behind.
    void writeAll();

private:
    struct Output
    {
        juce::File requested;
        juce::String what;
        std::string target; // the real path written, the file a symbolic link names included
        bool exists = false;
        uint64_t device = 0, inode = 0;
        unsigned mode = 0;
        bool hasContent = false;
        juce::MemoryBlock bytes;
        std::string temporary;
    };
    std::vector<Output> outputs;
};

// One file written through OutputFiles on its own; false on any failure, leaving an existing file as it was.
bool writeFileAtomically(const juce::File& file, const void* data, size_t size);
bool writeWavAtomically(const juce::File& file, const juce::AudioBuffer<float>& signal, double rate);
} // namespace stillmoor::host

/*
 * Reads WAV and other regular files under strict checks, and writes outputs so that a target is
 * replaced whole or left alone. On the way in, RegularFile guards the opening, readWavLayout walks
 * the chunks and decodeSample turns the stored bytes into floats. On the way out, OutputFiles
 * needs its calls in order: add for each output, refuseIfWrittenTo for the inputs, setContent,
 * then writeAll, which writes temporaries first and renames them over the targets last. Errors
 * leave through refuse, except in the two functions at the end, which return false.
 */
#include "host/HostFiles.h"

#include "host/HostArguments.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stillmoor::host
{
namespace
{
juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

juce::String systemError(int error)
{
    return juce::String(std::strerror(error));
}

// A regular file opened for reading. Its type is checked before it is opened, so a FIFO or a device is
// never opened (a FIFO without a writer would block the open), and again on the open descriptor.
class RegularFile
{
public:
    // Either ends with an open descriptor on a regular file or throws; the destructor does not run
    // after a throw from here.
    RegularFile(const juce::File& file, const juce::String& what)
    {
        const auto path = file.getFullPathName().toStdString();
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            refuse("cannot read " + what + " " + quoted(file) + ": " +
                   (errno == ENOENT ? juce::String("no such file") : systemError(errno)));
        if (!S_ISREG(info.st_mode))
            refuse("cannot read " + what + " " + quoted(file) + ": not a regular file");

        // The path may have changed since stat: O_NONBLOCK keeps the open from waiting on a FIFO,
        // and O_NOCTTY keeps a terminal from becoming the controlling one.
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0)
            refuse("cannot read " + what + " " + quoted(file) + ": " + systemError(errno));
        // fstat asks about the file that was really opened, whatever the path names by now. The
        // descriptor must be closed by hand before refusing.
        if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        {
            ::close(descriptor);
            refuse("cannot read " + what + " " + quoted(file) + ": not a regular file");
        }
        fileSize = (uint64_t)info.st_size;
    }

    ~RegularFile() { ::close(descriptor); }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // The size as it was at opening; a later change of the file is not followed.
    uint64_t size() const noexcept { return fileSize; }

    // Reads exactly `count` bytes at `offset`; false on an error or an end of file before them.
    bool readAt(uint64_t offset, void* destination, size_t count) const noexcept
    {
        auto* bytes = static_cast<char*>(destination);
        while (count > 0)
        {
            // pread takes its own offset and leaves the descriptor's position alone, so reads are
            // independent of each other. It may return fewer bytes than asked for, hence the loop.
            const auto got = ::pread(descriptor, bytes, count, (off_t)offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes += got;
            offset += (uint64_t)got;
            count -= (size_t)got;
        }
        return true;
    }

private:
    int descriptor = -1;
    uint64_t fileSize = 0;
};

uint32_t littleEndian32(const uint8_t* bytes) noexcept
{
    // The casts come before the shifts because a byte of 128 or more shifted by 24 would not fit a
    // signed int. The bytes 44 AC 00 00 (hex) give 44100.
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

uint16_t littleEndian16(const uint8_t* bytes) noexcept
{
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

bool isChunk(const uint8_t* id, const char* name) noexcept
{
    // Chunk names are four bytes without a terminator, so shorter ones carry a space, as in "fmt
    // ".
    return std::memcmp(id, name, 4) == 0;
}

struct WavLayout
{
    int channels = 0;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    // Offset of the first sample byte from the start of the file.
    uint64_t dataStart = 0;
    // Whole frames really present in the file, which can be fewer than its header declares.
    int64_t frames = 0;
};

constexpr uint16_t formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;

// The tail of the KSDATAFORMAT_SUBTYPE GUIDs of PCM and IEEE float; the first two bytes are the format tag.
constexpr uint8_t subFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// The fields as the file declares them; readWavLayout checks them against each other once it meets
// the data chunk.
struct FormatChunk
{
    uint16_t format = 0;
    int channels = 0;
    uint32_t rate = 0;
    int blockAlign = 0;
    int bits = 0;
};

// Reads the format chunk's fields, with an extensible format reduced to the tag it stands for.
FormatChunk readFormatChunk(const uint8_t* body, uint32_t size, const std::function<void(juce::String)>& bad)
{
    // The size is the chunk's declared one, while body is a buffer of 40 bytes. The checks on it
    // rely on bad throwing, since the code after them reads on.
    if (size < 16)
        bad("has a format chunk of " + juce::String(size) + " bytes");

    FormatChunk fmt;
    fmt.format = littleEndian16(body);
    fmt.channels = littleEndian16(body + 2);
    fmt.rate = littleEndian32(body + 4);
    fmt.blockAlign = littleEndian16(body + 12);
    fmt.bits = littleEndian16(body + 14);

    if (fmt.format == formatExtensible)
    {
        // The GUID fills bytes 24 to 39: two of format tag and fourteen of tail, so anything
        // shorter than 40 bytes cuts it off.
        if (size < 40)
            bad("has an extensible format chunk of " + juce::String(size) + " bytes");
        const int validBits = littleEndian16(body + 18);
        const uint16_t subFormat = littleEndian16(body + 24);
        if (std::memcmp(body + 26, subFormatTail, sizeof(subFormatTail)) != 0 ||
            (subFormat != formatPcm && subFormat != formatFloat))
            bad("is in an extensible format other than PCM or float");
        // Fewer valid bits than the container holds are accepted, such as 24 in 32; the samples
        // are then decoded at the container's full width.
        if (validBits > fmt.bits)
            bad("declares " + juce::String(validBits) + " valid bits in " + juce::String(fmt.bits) +
                "-bit samples");
        fmt.format = subFormat;
    }
    return fmt;
}

// Walks the chunks up to the end of the RIFF or of the file, whichever comes first. The walk goes
// on after the data chunk, so that a second one is noticed and refused.
WavLayout readWavLayout(const RegularFile& in, const juce::File& file)
{
    const auto bad = [&file](const juce::String& reason)
    { refuse("input " + quoted(file) + " is not a WAV file the host reads: it " + reason); };

    uint8_t header[12];
    if (in.size() < sizeof(header) || !in.readAt(0, header, sizeof(header)) || !isChunk(header, "RIFF") ||
        !isChunk(header + 8, "WAVE"))
        refuse("input " + quoted(file) + " is not a WAV file (no RIFF WAVE header)");

    // The RIFF size leaves out the eight bytes of its own name and size field. The sum is made in
    // 64 bits because it can pass the 32-bit range.
    const uint64_t riffEnd = 8 + (uint64_t)littleEndian32(header + 4);
    const uint64_t end = std::min(riffEnd, in.size());

    std::optional<FormatChunk> fmt;
    std::optional<WavLayout> layout;
    // Fewer than eight bytes left cannot hold a chunk header and are ignored, as is whatever
    // follows the RIFF's end.
    for (uint64_t position = sizeof(header); position + 8 <= end;)
    {
        uint8_t chunk[8];
        if (!in.readAt(position, chunk, sizeof(chunk)))
            bad("could not be read");
        const uint32_t size = littleEndian32(chunk + 4);
        const uint64_t bodyStart = position + 8, bodyEnd = bodyStart + size;
        const bool isData = isChunk(chunk, "data");

        if (bodyEnd > riffEnd)
            bad("has a chunk that runs past the RIFF size");
        // Only the data chunk may be cut short by the end of the file.
        if (bodyEnd > in.size() && !isData)
            bad("ends inside a chunk before its data");

        if (isChunk(chunk, "fmt "))
        {
            if (fmt || layout)
                bad(fmt ? "has two format chunks" : "has its format chunk after the data");
            // Longer format chunks are read only up to the 40 bytes that are used; for shorter
            // ones the rest stays zero.
            uint8_t body[40] = {};
            if (!in.readAt(bodyStart, body, std::min<size_t>(size, sizeof(body))))
                bad("could not be read");
            fmt = readFormatChunk(body, size, bad);
        }
        else if (isData)
        {
            if (layout)
                bad("has two data chunks");
            if (!fmt)
                bad("has its data before a format chunk");

            const bool pcm = fmt->format == formatPcm;
            const bool isFloat = fmt->format == formatFloat;
            if (!pcm && !isFloat)
                bad("is in format " + juce::String(fmt->format) + ", neither PCM (1) nor float (3)");
            if (pcm ? (fmt->bits != 8 && fmt->bits != 16 && fmt->bits != 24 && fmt->bits != 32)
                    : (fmt->bits != 32 && fmt->bits != 64))
                bad("holds " + juce::String(fmt->bits) + "-bit " + (pcm ? "PCM" : "float") +
                    " (read are 8, 16, 24 and 32-bit PCM and 32 and 64-bit float)");
            if (fmt->channels == 0)
                bad("has no channels");
            if (fmt->channels > maxInputChannels)
                refuseChannelCount(fmt->channels);
            if (fmt->rate == 0)
                bad("has no sample rate");
            // Two channels of 24 bits must declare 6 bytes. As channels and bits were checked
            // above, a frame that passes is at least one byte, so the divisions by blockAlign
            // below cannot be by zero.
            if (fmt->blockAlign != fmt->channels * fmt->bits / 8)
                bad("declares frames of " + juce::String(fmt->blockAlign) + " bytes, not " +
                    juce::String(fmt->channels * fmt->bits / 8));
            if (size % (uint32_t)fmt->blockAlign != 0)
                bad("has a data chunk that is not a whole number of frames");

            // A file that ends inside its data gives the whole frames it holds.
            const uint64_t present = std::min(bodyEnd, in.size()) - bodyStart;
            WavLayout found;
            found.channels = fmt->channels;
            found.rate = (double)fmt->rate;
            found.bits = fmt->bits;
            found.isFloat = isFloat;
            found.dataStart = bodyStart;
            found.frames = (int64_t)(present / (uint64_t)fmt->blockAlign);
            // The audio buffer counts samples in int. With a 32-bit chunk size, only one-byte
            // frames can go past that.
            if (found.frames > std::numeric_limits<int>::max())
                refuse("input " + quoted(file) + " is too long");
            layout = found;
        }

        // Chunks start at even offsets: a body of 5 bytes is followed by one pad byte that its
        // size does not count.
        position = bodyEnd + (size & 1);
    }

    if (!layout)
        bad(fmt ? "has no data chunk" : "has no format chunk and no data chunk");
    return *layout;
}

// One sample as JUCE's WAV reader gives it: integers widened to 32 bits and scaled by 2^-31, floats as they
// are (64-bit ones rounded to the nearest float).
float decodeSample(const uint8_t* p, int bits, bool isFloat) noexcept
{
    if (isFloat)
    {
        if (bits == 32)
        {
            const uint32_t word = littleEndian32(p);
            // memcpy takes the bit pattern over as it is, where a cast would convert the integer's
            // value.
            float value;
            std::memcpy(&value, &word, sizeof(value));
            return value;
        }
        const uint64_t word = (uint64_t)littleEndian32(p) | ((uint64_t)littleEndian32(p + 4) << 32);
        double value;
        std::memcpy(&value, &word, sizeof(value));
        return (float)value;
    }

    uint32_t widened = 0;
    switch (bits)
    {
    case 8:
        // 8-bit WAV samples are unsigned around 128, the wider ones signed. Taking off 128 turns 0
        // into 0x80, the lowest value, and 128 into 0.
        widened = (uint32_t)(uint8_t)(p[0] - 128) << 24;
        break;
    case 16:
        widened = (uint32_t)littleEndian16(p) << 16;
        break;
    case 24:
        // Moved up by 8 so that the sample's sign bit becomes the sign bit of the 32-bit word.
        widened = ((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)) << 8;
        break;
    default:
        widened = littleEndian32(p);
        break;
    }
    // 0x7fffffff rounds to 2^31 as a float, so the scale is exactly 2^-31. The 16-bit sample
    // 0x4000 widens to 0x40000000 and comes out as 0.5.
    constexpr float scale = 1.0f / (float)0x7fffffff;
    return (float)(int32_t)widened * scale;
}
} // namespace

void refuseChannelCount(int numChannels)
{
    refuse("the input has " + juce::String(numChannels) + " channels; only mono and stereo are supported");
}

// Reads at most one byte more than maxBytes, so a result longer than maxBytes tells the caller
// that the file is over the limit: a limit of 1000 on a file of 5000 bytes gives 1001. An empty
// file gives an empty block.
juce::MemoryBlock readRegularFile(const juce::File& file, size_t maxBytes, const juce::String& what)
{
    const RegularFile in(file, what);
    juce::MemoryBlock bytes((size_t)std::min<uint64_t>(in.size(), (uint64_t)maxBytes + 1));
    if (bytes.getSize() > 0 && !in.readAt(0, bytes.getData(), bytes.getSize()))
        refuse("cannot read " + what + " " + quoted(file) + ": it could not be read to its end");
    return bytes;
}

LoadedAudio readWavFile(const juce::File& file)
{
    const RegularFile in(file, "input");
    const auto layout = readWavLayout(in, file);

    LoadedAudio audio;
    audio.rate = layout.rate;
    // The cast holds because readWavLayout refuses more frames than an int can count.
    audio.signal.setSize(layout.channels, (int)layout.frames);

    const int sampleBytes = layout.bits / 8;
    const int frameBytes = sampleBytes * layout.channels;
    // Reading in pieces bounds the memory for raw bytes, whatever the length of the file. A file
    // without frames skips the loop and gives an empty signal.
    constexpr int framesPerRead = 8192;
    std::vector<uint8_t> piece((size_t)framesPerRead * (size_t)frameBytes);

    for (int64_t frame = 0; frame < layout.frames;)
    {
        const int count = (int)std::min<int64_t>(framesPerRead, layout.frames - frame);
        if (!in.readAt(layout.dataStart + (uint64_t)frame * (uint64_t)frameBytes, piece.data(),
                       (size_t)count * (size_t)frameBytes))
            refuse("input " + quoted(file) + " could not be read to the end");

        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < layout.channels; ++ch)
                audio.signal.setSample(
                    ch, (int)frame + i,
                    decodeSample(piece.data() + (size_t)(i * frameBytes + ch * sampleBytes), layout.bits,
                                 layout.isFloat));
        frame += count;
    }
    return audio;
}

// The inner scope matters: the writer must be destroyed before bytes is returned, or the header
// would lack its final sizes.
juce::MemoryBlock wavFileBytes(const juce::AudioBuffer<float>& signal, double rate)
{
    juce::MemoryBlock bytes;
    bool ok = false;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream>(bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, (unsigned int)signal.getNumChannels(), 32, {}, 0));
        // The writer takes the stream over only when it could be created; otherwise the stream
        // still belongs to the unique_ptr, which frees it.
        if (writer != nullptr)
        {
            stream.release(); // the writer owns the stream now, and writes the header's sizes when it ends
            ok = writer->writeFromAudioSampleBuffer(signal, 0, signal.getNumSamples());
        }
    }
    if (!ok)
        refuse("cannot encode the output as WAV");
    return bytes;
}

namespace
{
// The folder part and the name part of a path, as the file system will resolve them.
std::string parentOf(const std::string& path)
{
    // "a.wav" gives ".", "/a.wav" gives "/" and "/tmp/a.wav" gives "/tmp". A slash at the front
    // needs its own case, as the part before it is empty.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// Resolves links and relative parts, which needs the path to exist. On failure errno still holds
// the reason for the caller.
std::optional<std::string> realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool writeWhole(int descriptor, const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const auto written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // A write of nothing sets no error, so one is supplied; the caller reports errno.
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

// Creates the temporary beside the target and writes, flushes and closes it; returns 0 or the error.
int writeTemporary(const std::string& target, unsigned mode, const juce::MemoryBlock& bytes,
                   std::string& temporary)
{
    // The target holds a slash, as add builds it from a resolved folder or file. Staying in the
    // same folder keeps the later rename within one file system, where it replaces the target in
    // one step.
    const auto slash = target.find_last_of('/');
    const auto folder = target.substr(0, slash + 1);
    const auto name = target.substr(slash + 1);

    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporary =
            folder + "." + name + ".part-" + std::to_string(juce::Random().nextInt64() & 0x7fffffffffff);
        // O_EXCL makes the open fail on a name already taken, so nobody else's file is
        // overwritten. Only that failure leads to another random name; others end the loop at
        // once.
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0)
    {
        // The name is cleared because no file was created under it, and the caller's cleanup would
        // otherwise unlink someone else's. After later failures it stays set, so that the cleanup
        // removes the partial file.
        temporary.clear();
        return errno;
    }

    // A mode of 0 leaves a new file with the permissions the umask gives; otherwise fchmod applies
    // the replaced file's mode exactly. The fsync puts the content on disk before the rename can
    // make it visible under the target's name.
    bool ok = (mode == 0 || ::fchmod(descriptor, (mode_t)mode) == 0) &&
              writeWhole(descriptor, bytes.getData(), bytes.getSize()) && ::fsync(descriptor) == 0;
    // Saved before close, which may change errno. A failing close counts as an error too, as it
    // can report a late write failure.
    const int error = ok ? 0 : errno;
    ok = ::close(descriptor) == 0 && ok;
    if (!ok)
        return error != 0 ? error : errno;
    return 0;
}

// The rename itself lasts through a crash only once the folder is synced. Failures are ignored,
// since the new file is already in place.
void syncFolder(const std::string& target)
{
    const int folder = ::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
}
} // namespace

// Checks an output and records where it will go, without creating or changing anything, so bad
// targets can be reported before any work is done.
void OutputFiles::add(const juce::File& file, const juce::String& what)
{
    Output output;
    output.requested = file;
    output.what = what;
    const auto path = file.getFullPathName().toStdString();
    const auto cannot = [&](const juce::String& reason)
    { refuse("cannot write " + what + " " + quoted(file) + ": " + reason); };

    struct stat link;
    // lstat looks at the name itself, so a link to nothing counts as existing here and is refused
    // by the stat below, not taken for a new file.
    if (::lstat(path.c_str(), &link) == 0)
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            cannot("it is a link to nothing");
        if (S_ISDIR(info.st_mode))
            cannot("it is a directory");
        if (!S_ISREG(info.st_mode))
            cannot("it is not a regular file");

        const auto resolved = realPath(path);
        if (!resolved)
            cannot(systemError(errno));
        // The resolved path makes the rename replace the file a link points to and leaves the link
        // in place.
        output.target = *resolved;
        output.exists = true;
        output.device = (uint64_t)info.st_dev;
        output.inode = (uint64_t)info.st_ino;
        output.mode = (unsigned)(info.st_mode & 07777);
    }
    else if (errno == ENOENT)
    {
        // A new file cannot be resolved itself, so its folder is resolved and the name put back
        // on. For the root folder the path is left empty, to avoid a double slash.
        const auto folder = realPath(parentOf(path));
        struct stat info;
        if (!folder || ::stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            cannot("its folder does not exist");
        output.target =
            (*folder == "/" ? std::string() : *folder) + "/" + path.substr(path.find_last_of('/') + 1);
    }
    else
    {
        cannot(systemError(errno));
    }

    // Equal paths catch two names for a file yet to be created; equal device and inode also catch
    // hard links, whose paths differ.
    for (const auto& other : outputs)
        if (other.target == output.target ||
            (other.exists && output.exists && other.device == output.device && other.inode == output.inode))
            refuse("the " + other.what + " and the " + what + " are one file, " + quoted(file));

    outputs.push_back(std::move(output));
}

// Keeps a run from replacing its own input. It sees only outputs added before the call.
void OutputFiles::refuseIfWrittenTo(const juce::File& input, const juce::String& what) const
{
    const auto path = input.getFullPathName().toStdString();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return; // reading it will report that
    const auto resolved = realPath(path);

    // The inode comparison finds hard links to the input; the path comparison also covers a target
    // that did not exist yet when it was added.
    for (const auto& output : outputs)
        if ((output.exists && output.device == (uint64_t)info.st_dev &&
             output.inode == (uint64_t)info.st_ino) ||
            (resolved && output.target == *resolved))
            refuse("the " + output.what + " " + quoted(output.requested) + " is the " + what +
                   "; write it to another name");
}

void OutputFiles::setContent(const juce::File& file, juce::MemoryBlock bytes)
{
    // Matches the file as it was given to add, not the resolved target. A second call for the same
    // file replaces the earlier content.
    for (auto& output : outputs)
        if (output.requested == file)
        {
            output.bytes = std::move(bytes);
            output.hasContent = true;
            return;
        }
    jassertfalse; // every output is added before it is given content
}

// Works in two passes so that a full disk or a write error shows up while the targets are still
// untouched. A failure in the second pass leaves the targets already renamed in place and removes
// the remaining temporaries.
void OutputFiles::writeAll()
{
    // Clearing each name after the unlink marks that output as having nothing left to remove.
    const auto removeTemporaries = [this]
    {
        for (auto& output : outputs)
            if (!output.temporary.empty())
            {
                ::unlink(output.temporary.c_str());
                output.temporary.clear();
            }
    };

    for (auto& output : outputs)
    {
        // An output that was added but given no content leaves its target as it is.
        if (!output.hasContent)
            continue;
        if (const int error = writeTemporary(output.target, output.mode, output.bytes, output.temporary);
            error != 0)
        {
            removeTemporaries();
            refuse("cannot write " + output.what + " " + quoted(output.requested) + ": " +
                   systemError(error));
        }
    }

    for (auto& output : outputs)
    {
        if (output.temporary.empty())
            continue;
        // A rename onto a directory that appeared meanwhile fails, onto anything else replaces it, so the
        // target's type is checked once more right before.
        struct stat info;
        // A missing target is fine, as for a new file. lstat does not follow links, so a link that
        // has taken the target's place is refused as well.
        const bool replaceable =
            ::lstat(output.target.c_str(), &info) != 0 ? errno == ENOENT : S_ISREG(info.st_mode);
        if (!replaceable || ::rename(output.temporary.c_str(), output.target.c_str()) != 0)
        {
            // errno is read before the cleanup, whose unlink calls may change it. When the type
            // check failed no rename was tried, so EEXIST stands in as the reason.
            const int error = replaceable ? errno : EEXIST;
            removeTemporaries();
            refuse("cannot write " + output.what + " " + quoted(output.requested) + ": " +
                   systemError(error));
        }
        // The temporary no longer exists under this name, so a later failure must not try to
        // remove it.
        output.temporary.clear();
        syncFolder(output.target);
    }
}

// Runs a single output through the same steps as a full set. The refusal's message is dropped, and
// the caller learns only that it failed.
bool writeFileAtomically(const juce::File& file, const void* data, size_t size)
{
    try
    {
        OutputFiles files;
        files.add(file, "file");
        files.setContent(file, juce::MemoryBlock(data, size));
        files.writeAll();
        return true;
    }
    catch (const UsageError&)
    {
        return false;
    }
}

bool writeWavAtomically(const juce::File& file, const juce::AudioBuffer<float>& signal, double rate)
{
    try
    {
        // Encoding is inside the try because wavFileBytes refuses by throwing as well; no file has
        // been touched by then.
        const auto bytes = wavFileBytes(signal, rate);
        return writeFileAtomically(file, bytes.getData(), bytes.getSize());
    }
    catch (const UsageError&)
    {
        return false;
    }
}
} // namespace stillmoor::host

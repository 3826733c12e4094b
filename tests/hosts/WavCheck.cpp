// Checks audio that a host exported: whether two files hold the same samples bit for bit, and how much
// quieter or louder one file is than another over a stretch of time. Plain C++ on purpose, so that what the
// host wrote is judged by code that shares nothing with the plug-in or with JUCE.
//
//   stillmoor-wav-check identical A.wav B.wav
//   stillmoor-wav-check level-change PROCESSED.wav REFERENCE.wav FROM_S TO_S MIN_DB MAX_DB
//
// A file name may end in @N to take only its channel N (from 0), e.g. to hold a recording's output channel
// against its input channel.
//
// Exit status: 0 when the check holds, 1 when it does not, 2 when a file cannot be read or the call is wrong.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Samples as read by readWavFile: samples[ch][i] and raw[ch] describe the same channel, and
// readWavFile fills them only with at least one channel, so samples[0] exists even for a file with
// no frames.
struct Wav
{
    int channels = 0;
    double sampleRate = 0.0;
    std::vector<std::vector<double>> samples; // per channel
    // Bytes tell apart what equal doubles can't, such as a float 0.0 and -0.0, and make a NaN with
    // the same bits count as the same.
    std::vector<std::vector<uint8_t>> raw;    // each channel's sample bytes, for exact comparison
};

// Each byte is widened to unsigned before it is shifted, since a top byte of 0x80 or more shifted
// by 24 would not fit a signed int.
uint32_t le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint16_t le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Walks the chunks first and decodes afterwards, so the order of format and data chunks doesn't
// matter. On failure error is set and wav may be partly filled, so callers use wav only after
// true.
bool readWavFile(const std::string& path, Wav& wav, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that can't be opened yields no bytes and fails here, by the size test that also keeps
    // the comparisons inside the buffer.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = path + ": not a RIFF WAVE file";
        return false;
    }

    int format = 0, bits = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    // Each chunk is a 4-byte tag, a 4-byte size and a body; the condition makes sure the whole
    // 8-byte header is there before it is read.
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const uint8_t* chunk = bytes.data() + pos;
        const size_t size = le32(chunk + 4);
        // The size a chunk claims may run past the end of the file, as in a cut-off recording.
        // Only the bytes present are used, so the frames that did get written can still be
        // checked.
        const size_t available = std::min(size, bytes.size() - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16)
        {
            format = le16(chunk + 8);
            wav.channels = le16(chunk + 10);
            wav.sampleRate = le32(chunk + 12);
            bits = le16(chunk + 22);
            // The tag is two bytes at offset 24 of the body, hence 26 bytes. With a shorter body
            // the format stays 0xfffe and is refused below.
            if (format == 0xfffe && available >= 26)
                format = le16(chunk + 32); // the extensible format's sub-format tag
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataSize = available;
        }
        // Chunks start on even offsets, so an odd body has a pad byte that its size leaves out: a
        // size of 5 moves on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }

    const bool isFloat = format == 3 && bits == 32;
    const bool isPcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    // Past this point channels and bits are non-zero, which the division for the frame count
    // needs.
    if (data == nullptr || wav.channels <= 0 || !(isFloat || isPcm))
    {
        error = path + ": no 32-bit float or 16/24/32-bit PCM data";
        return false;
    }

    const size_t bytesPerSample = (size_t)bits / 8;
    // Rounds down, so an incomplete last frame is dropped: 100 bytes of 24-bit stereo at 6 bytes a
    // frame give 16 frames, and 4 bytes are left over.
    const size_t frames = dataSize / (bytesPerSample * (size_t)wav.channels);
    wav.samples.assign((size_t)wav.channels, std::vector<double>(frames));
    wav.raw.assign((size_t)wav.channels, std::vector<uint8_t>());
    for (size_t frame = 0; frame < frames; ++frame)
        for (int ch = 0; ch < wav.channels; ++ch)
        {
            const uint8_t* p = data + (frame * (size_t)wav.channels + (size_t)ch) * bytesPerSample;
            wav.raw[(size_t)ch].insert(wav.raw[(size_t)ch].end(), p, p + bytesPerSample);
            double value = 0.0;
            if (isFloat)
            {
                const uint32_t bitsValue = le32(p);
                float f;
                // Copying the bits reads them as a float without breaking the aliasing rules or
                // needing p to be aligned.
                std::memcpy(&f, &bitsValue, sizeof f);
                value = f;
            }
            else
            {
                // Sign-extend the little-endian integer from its top byte down.
                int64_t v = (int8_t)p[bytesPerSample - 1];
                // Multiplies instead of shifting because v may be negative. The 24-bit bytes 00 00
                // C0 start at -64, become -16384, then -4194304.
                for (size_t b = bytesPerSample - 1; b-- > 0;)
                    v = v * 256 + p[b];
                // Full scale is 2^(bits-1), so -4194304 / 8388608 gives -0.5 and integers land in
                // -1 up to just under 1, the scale float files use.
                value = (double)v / std::ldexp(1.0, bits - 1);
            }
            wav.samples[(size_t)ch][frame] = value;
        }
    return true;
}

// Splits off an @N suffix and reduces the file to that one channel. The result looks like a mono
// file, so either check can compare channels that sit at different positions in their files.
bool readWav(const std::string& argument, Wav& wav, std::string& error)
{
    const auto at = argument.rfind('@');
    if (at == std::string::npos)
        return readWavFile(argument, wav, error);

    const int channel = std::atoi(argument.c_str() + at + 1);
    if (!readWavFile(argument.substr(0, at), wav, error))
        return false;
    if (channel < 0 || channel >= wav.channels)
    {
        error = argument + ": no such channel";
        return false;
    }
    wav.channels = 1;
    // The braces copy the chosen channel before the old list is replaced, so assigning from an
    // element of itself works.
    wav.samples = {wav.samples[(size_t)channel]};
    wav.raw = {wav.raw[(size_t)channel]};
    return true;
}

// The bytes decide; the decoded samples only serve to find the frame to report. Returns the exit
// status.
int identical(const Wav& a, const Wav& b)
{
    if (a.channels != b.channels || a.samples[0].size() != b.samples[0].size())
    {
        std::printf("different shape: %d channels x %zu frames against %d x %zu\n", a.channels,
                    a.samples[0].size(), b.channels, b.samples[0].size());
        return 1;
    }
    for (int ch = 0; ch < a.channels; ++ch)
        if (a.raw[(size_t)ch] != b.raw[(size_t)ch])
        {
            for (size_t i = 0; i < a.samples[(size_t)ch].size(); ++i)
                if (a.samples[(size_t)ch][i] != b.samples[(size_t)ch][i])
                {
                    std::printf("channel %d differs first at frame %zu: %.9g against %.9g\n", ch, i,
                                a.samples[(size_t)ch][i], b.samples[(size_t)ch][i]);
                    return 1;
                }
            // Reached when the bytes differ but every value compares equal, as with 0.0 against
            // -0.0, or the same levels stored as 16-bit and 24-bit PCM.
            std::printf("channel %d differs in its bytes\n", ch);
            return 1;
        }
    std::printf("identical: %d channels x %zu frames\n", a.channels, a.samples[0].size());
    return 0;
}

// Level of frames from up to but not including to. The caller makes sure that from < to and that
// to lies within x. A constant 0.5 has a mean square of 0.25, so about -6.02 dB.
double rmsDb(const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    // The floor keeps digital silence finite at -300 dB, so silence against silence is a change of
    // 0 dB and not NaN.
    return 10.0 * std::log10(std::max(sum / (double)(to - from), 1e-30));
}

// The change is processed minus reference, so a quieter output is negative: -50 dB against -30 dB
// is -20 dB, which holds for limits of -25 and -15. Both limits are inclusive.
int levelChange(const Wav& processed, const Wav& reference, double fromS, double toS, double minDb,
                double maxDb)
{
    if (processed.channels != reference.channels || processed.sampleRate != reference.sampleRate)
    {
        std::printf("different channel count or rate\n");
        return 1;
    }
    const size_t frames = std::min(processed.samples[0].size(), reference.samples[0].size());
    // Seconds become frame numbers: 0.5 s to 1.5 s at 48 kHz is 24000 up to 72000. A negative time
    // turns into a huge unsigned number, which the next test refuses.
    const auto from = (size_t)std::llround(fromS * processed.sampleRate);
    const auto to = (size_t)std::llround(toS * processed.sampleRate);
    if (from >= to || to > frames)
    {
        std::printf("the stretch %.3f s to %.3f s is not inside both files\n", fromS, toS);
        return 1;
    }

    int result = 0;
    for (int ch = 0; ch < processed.channels; ++ch)
    {
        const double ref = rmsDb(reference.samples[(size_t)ch], from, to);
        const double out = rmsDb(processed.samples[(size_t)ch], from, to);
        const bool holds = out - ref >= minDb && out - ref <= maxDb;
        std::printf("channel %d, %.3f s to %.3f s: %.2f dB against %.2f dB, change %+.2f dB (wanted %+.1f to "
                    "%+.1f) %s\n",
                    ch, fromS, toS, out, ref, out - ref, minDb, maxDb, holds ? "ok" : "FAILED");
        // Carries on after a failure so that the printout covers each channel; a single one out of
        // range fails the whole check.
        if (!holds)
            result = 1;
    }
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const bool identicalCall = command == "identical" && argc == 4;
    const bool levelCall = command == "level-change" && argc == 8;
    if (!identicalCall && !levelCall)
    {
        std::fprintf(stderr,
                     "usage: %s identical A.wav B.wav\n"
                     "       %s level-change PROCESSED.wav REFERENCE.wav FROM_S TO_S MIN_DB MAX_DB\n",
                     argv[0], argv[0]);
        return 2;
    }

    Wav a, b;
    std::string error;
    // Stops at the first file that fails, so error names that one.
    if (!readWav(argv[2], a, error) || !readWav(argv[3], b, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    if (identicalCall)
        return identical(a, b);
    return levelChange(a, b, std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[7]));
}

// Feeds arbitrary bytes to the noise-profile reader, as if the user had picked a file holding them. Every
// input must end in success or in one of the reader's messages, and a refused file must leave the
// processor's profile exchange exactly as it was; anything else aborts.
#include "../ProfileTestHelpers.h"
#include "state/ProfileFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
namespace pf = stillmoor::profilefile;
using testing_support::ExchangeSnapshot;

bool isReaderMessage(const juce::String& message)
{
    return message.startsWith(pf::invalidJsonPrefix) || message == pf::notSupported ||
           message == pf::invalidSampleRate || message == pf::incompleteSpectrum ||
           message == pf::invalidSpectrum;
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// One processor for the whole run, left to the end of the process on purpose. At 44.1 kHz the 48 kHz
// seeds go through the rate mapping; each accepted input becomes the profile the next one must not touch.
StillmoorAudioProcessor& processor()
{
    static auto* p = []
    {
        auto* created = new StillmoorAudioProcessor();
        created->setRateAndBufferSizeDetails(44100.0, 512);
        created->prepareToPlay(44100.0, 512);
        return created;
    }();
    return *p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& p = processor();
    const auto before = ExchangeSnapshot::of(p);

    const auto message = pf::readProfileBytes(data, size, p);
    const auto after = ExchangeSnapshot::of(p);

    if (message.isNotEmpty())
    {
        require(isReaderMessage(message));
        require(after == before);
        return 0;
    }

    require(after.ready && after.progress == 1.0f && after.generation == before.generation + 1);
    require(after.learning == before.learning && after.requested == before.requested);
    for (const float v : after.pending)
        require(std::isfinite(v) && v >= 0.0f);
    return 0;
}

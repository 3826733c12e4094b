#include "FuzzTarget.h"
#include "PluginProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

// A host hands back whatever bytes its project file holds. Each input is restored into a fresh processor, as
// a host does before the first preparation; the restored parameters and profile then run one block of
// quiet noise through the chain and are saved again, so a restored value that upsets the chain or the
// writer shows here too. The seeds in corpus/state are blocks saved by the processor (stillmoor-host
// render --state-out, one with a learned profile), some edited by hand: a lower-case root tag with odd
// profile values and carried hissLearn values, a profile one value short, a ready profile put in, blocks
// cut inside the closing tag or after the root's name, a bit flipped in a name, a value that is no number.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t)std::numeric_limits<int>::max())
        return 0;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    StillmoorAudioProcessor processor;
    processor.setStateInformation(data, (int)size);

    // Every writer of the pending profile stores negatives and NaN as 0.
    float pending[stillmoor::numBins];
    processor.noiseSuppressor.profileExchange().readPending(pending);
    for (const float value : pending)
        if (!(value >= 0.0f))
            std::abort();

    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> block(2, blockSize);
    juce::Random random(1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            block.setSample(ch, i, 0.01f * (2.0f * random.nextFloat() - 1.0f));
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    // Every block the processor saves is whole and carries every value it holds, so another instance
    // restored from it saves the same bytes.
    StillmoorAudioProcessor reopened;
    reopened.setStateInformation(saved.getData(), (int)saved.getSize());
    juce::MemoryBlock savedAgain;
    reopened.getStateInformation(savedAgain);
    if (savedAgain != saved)
        std::abort();
    return 0;
}

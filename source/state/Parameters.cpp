/*
 * Pairs each ID from the header with the name a host shows, a range and a default, and hands the
 * set over as one layout.
 */
#include "state/Parameters.h"

namespace stillmoor::parameters
{
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using juce::AudioParameterBool;
    using juce::AudioParameterFloat;
    using juce::NormalisableRange;
    using juce::ParameterID;

    // One step, 0.001, lies above stageOffBound (0.0001), so 0 is the only snapped value that
    // switches a stage off.
    const NormalisableRange<float> unitRange{0.0f, 1.0f, 0.001f};

    // The skew puts 150 ms at the middle of the knob's travel: log (0.5) / log (0.15).
    const NormalisableRange<float> tailLengthRange{0.0f, 1000.0f, 1.0f, 0.3653681f};

    // Parameters are added in the order of allIds, which has to change along with this list.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Saved blocks find a parameter by its ID, so the shown name may differ from it, but a changed
    // ID would lose the stored value.
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{gate, 1}, "Gate B", unitRange, 0.35f));
    layout.add(
        std::make_unique<AudioParameterFloat>(ParameterID{hiss, 1}, "Noise Suppressor", unitRange, 0.0f));
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{tight, 1}, "Gate C", unitRange, 0.0f));
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{decimator, 1}, "Gate A", unitRange, 0.0f));
    layout.add(std::make_unique<AudioParameterBool>(ParameterID{tail, 1}, "Tail", false));
    // With the skew, the 85 ms default sits at 0.085^0.365, about 0.41 of the travel.
    layout.add(std::make_unique<AudioParameterFloat>(ParameterID{tailLength, 1}, "Tail Length",
                                                     tailLengthRange, 85.0f,
                                                     juce::AudioParameterFloatAttributes().withLabel("ms")));
    // A bool is a ranged parameter from 0 to 1, so the state code clamps and saves it like the
    // knobs.
    layout.add(std::make_unique<AudioParameterBool>(ParameterID{bypass, 1}, "Bypass", false));
    return layout;
}
} // namespace stillmoor::parameters

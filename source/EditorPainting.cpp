#include "PluginEditor.h"

// Placeholder until the window's painting lands: the background only, so the skeleton shows a window.
void StillmoorAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(isLightTheme ? 0xffdfe4e7u : 0xff11171du));
}

void StillmoorAudioProcessorEditor::drawSection(juce::Graphics&, juce::Rectangle<float>, const juce::String&,
                                                const juce::String&, const juce::String&, const juce::String&,
                                                const juce::String&, bool, const juce::String&) const
{
}

void StillmoorAudioProcessorEditor::drawSegmentMeter(juce::Graphics&, juce::Rectangle<float>, float,
                                                     const juce::String&) const
{
}

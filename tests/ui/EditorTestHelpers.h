#pragma once

#include "PluginEditor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

// White-box access to the editor's controls and state, for tests only.
struct EditorProbe
{
    StillmoorAudioProcessorEditor& e;

    juce::Slider& hissSlider() { return e.hissSlider; }
    juce::Slider& gateSlider() { return e.gateSlider; }
    juce::Slider& tightSlider() { return e.tightSlider; }
    juce::Slider& decimatorSlider() { return e.decimatorSlider; }
    juce::Slider& tailLengthSlider() { return e.tailLengthSlider; }
    ProfileTextButton& profileButton() { return e.profileButton; }
    juce::TextButton& tailButton() { return e.tailButton; }
    juce::TextButton& themeButton() { return e.themeButton; }
    juce::TextButton& bypassButton() { return e.bypassButton; }
    StillmoorAudioProcessorEditor::ProfileMenuPanel& profileMenu() { return *e.profileMenu; }
    bool isLightTheme() const { return e.isLightTheme; }
    float shownInputLevel() const { return e.shownInputLevel; }
    float shownOutputLevel() const { return e.shownOutputLevel; }
    StillmoorLookAndFeel& lookAndFeel() { return e.lookAndFeel; }

    void tick() { e.timerCallback(); }
    void setClock(std::function<juce::uint32()> clock) { e.millisecondCounter = std::move(clock); }
    void setMillisecondCounter(juce::uint32 now)
    {
        setClock([now] { return now; });
    }
};

namespace testing_support
{
// The message thread and desktop that JUCE's GUI classes expect; no window or X server is needed.
class GuiTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// A processor with its editor open, as a host shows it.
class EditorTest : public GuiTest
{
protected:
    EditorTest() { prepare(processor); }

    StillmoorAudioProcessor processor;
    std::unique_ptr<StillmoorAudioProcessorEditor> editor{
        static_cast<StillmoorAudioProcessorEditor*>(processor.createEditor())};
    EditorProbe probe{*editor};
};

inline juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position,
                                   juce::ModifierKeys mods, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                            &component, now, position, now, 1, dragged);
}

inline const juce::ModifierKeys leftButton{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys rightButton{juce::ModifierKeys::rightButtonModifier};
inline const juce::ModifierKeys controlLeftButton{juce::ModifierKeys::leftButtonModifier |
                                                  juce::ModifierKeys::ctrlModifier};

// A press and release in the middle of the component, as the mouse delivers them.
inline void click(juce::Component& component, juce::ModifierKeys mods)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    component.mouseDown(mouseEvent(component, centre, mods));
    component.mouseUp(mouseEvent(component, centre, mods)); // a release reports the buttons it releases
}
} // namespace testing_support

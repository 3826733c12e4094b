#pragma once

#include "PluginProcessor.h"
#include "ui/EditorFonts.h"
#include "ui/EditorFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

// Draws every knob and text button of the editor and carries the two themes' colours.
class StillmoorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The theme colours by role. Painting uses these directly rather than looking colours up, so the
    // window and its controls cannot drift apart.
    struct Palette
    {
        juce::Colour accent, primaryText, secondaryText, panelFill, outline, buttonColour, green, red;
    };

    static const Palette& palette(bool light);

    StillmoorLookAndFeel();
    ~StillmoorLookAndFeel() override;

    // Sets the colour table of the theme; repaints nothing, the caller does.
    void setLightTheme(bool light);

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // Both button drawings scale with the button's height: 1 at 42 pixels, between 0.6 and 2.
    static float textButtonScale(int buttonHeight);

private:
    bool isLight = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StillmoorLookAndFeel)
};

// The profile button: a left click is an ordinary click; a right click or a control-click goes to
// onRightClick instead, and its release is swallowed so it never also clicks.
class ProfileTextButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~ProfileTextButton() override;

    std::function<void()> onRightClick;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    bool rightClickDown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProfileTextButton)
};

class StillmoorAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    // The load / save / clear pop-up under the profile button; reports a click on an enabled row to
    // onSelect as item 1, 2 or 3.
    class ProfileMenuPanel : public juce::Component
    {
    public:
        ProfileMenuPanel() = default;
        ~ProfileMenuPanel() override;

        std::function<void(int)> onSelect;
        bool isLight = false;
        bool hasProfile = false; // enables save and clear; taken from the processor when the menu opens
        int32_t hoveredRow = -1; // may name a disabled row

        void mouseMove(const juce::MouseEvent& event) override;
        void mouseExit(const juce::MouseEvent& event) override;
        void mouseDown(const juce::MouseEvent& event) override;
        void paint(juce::Graphics& g) override;

        // The row (0 to 2) at a y position in the panel, or -1 outside the rows.
        int rowAt(float y) const;

    private:
        bool isRowEnabled(int row) const { return row == 0 || hasProfile; }
        void setHoveredRow(int row);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProfileMenuPanel)
    };

    explicit StillmoorAudioProcessorEditor(StillmoorAudioProcessor& p);
    ~StillmoorAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void applyTheme();

    // The profile menu's selection: hides the menu, then loads, saves or clears the noise profile.
    void handleProfileMenuSelection(int item);

    // Noise-profile files, defined with the profile file reader and writer.
    juce::File getProfileDirectory() const;
    void showLoadProfileDialog();
    void showSaveProfileDialog();

    // What the load and save dialogs do with the file chosen: an empty file (the dialog was cancelled) or
    // an editor that is gone does nothing; otherwise the file is read or written and a refusal shown.
    using SafeEditor = juce::Component::SafePointer<StillmoorAudioProcessorEditor>;
    static void loadChosenProfile(SafeEditor editor, const juce::File& chosen);
    static void saveChosenProfile(SafeEditor editor, const juce::File& chosen);

private:
    friend struct EditorProbe; // white-box access for the test suite
    friend struct ProfileActionsProbe;

    void timerCallback() override;

    void drawSection(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                     const juce::String& subtitle, const juce::String& leftText,
                     const juce::String& rightText, const juce::String& valueText, bool active,
                     const juce::String& activeText) const;
    void drawSegmentMeter(juce::Graphics& g, juce::Rectangle<float> area, float level,
                          const juce::String& label) const;

    // The parts of the picture that change without a repaint of their own, where they draw on the
    // canvas, and what each shows now: the frame redraws a part when that changes.
    static std::vector<juce::Rectangle<float>> changingPictureParts();
    void readPictureKeys(pellix::ui::EditorFrame::Keys& keys) const;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    StillmoorAudioProcessor& audioProcessor;
    StillmoorLookAndFeel lookAndFeel;

    juce::Slider hissSlider;
    juce::Slider gateSlider;
    juce::Slider tightSlider;
    juce::Slider decimatorSlider;
    ProfileTextButton profileButton{"NOISE PROFILE"};
    juce::TextButton tailButton{"TAIL"};
    juce::Slider tailLengthSlider;
    juce::TextButton themeButton{"LIGHT"};
    juce::TextButton bypassButton{"BYPASS"};

    bool isLightTheme = false; // never stored: every new editor opens dark

    std::unique_ptr<SliderAttachment> hissAttachment;
    std::unique_ptr<SliderAttachment> gateAttachment;
    std::unique_ptr<SliderAttachment> tightAttachment;
    std::unique_ptr<SliderAttachment> decimatorAttachment;
    std::unique_ptr<ButtonAttachment> tailAttachment;
    std::unique_ptr<SliderAttachment> tailLengthAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;

    std::unique_ptr<juce::FileChooser> fileChooser;

    // Makes a "*.json" chooser, keeps it in fileChooser (the one before is destroyed after) and launches
    // it. The tests replace it to see what would open, without a window.
    using ChooserCallback = std::function<void(const juce::FileChooser&)>;
    std::function<void(const juce::String& title, const juce::File& initial, int chooserFlags,
                       ChooserCallback)>
        openProfileChooser = [this](const juce::String& title, const juce::File& initial, int chooserFlags,
                                    ChooserCallback callback)
    {
        fileChooser = std::make_unique<juce::FileChooser>(title, initial, "*.json");
        fileChooser->launchAsync(chooserFlags, std::move(callback));
    };

    // Every profile-file message goes out as an asynchronous warning box; the tests replace it to read
    // the messages without a window.
    std::function<void(const juce::String&)> showProfileMessage = [this](const juce::String& message)
    {
        juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Stillmoor",
                                                    message, this, nullptr);
    };

    std::unique_ptr<ProfileMenuPanel> profileMenu;

    // The levels as the meters show them: a rise at once, a fall by 0.82 per timer tick.
    float shownInputLevel = 0.0f;
    float shownOutputLevel = 0.0f;

    // The picture as last composed; owned by the component base, which deletes it.
    pellix::ui::EditorFrame* frame = nullptr;

    // The clock of the learning blink; the tests replace it to reach both half-seconds.
    std::function<juce::uint32()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StillmoorAudioProcessorEditor)
};

/*
 * Builds the plugin's window and keeps it in step with the audio processor. The constructor binds
 * knobs and toggles to the parameter tree through attachments, so their values travel without code
 * here, while noise-profile requests go through the suppressor's profileExchange(). A timer
 * running about 30 times a second polls the processor's state and from it sets the meter levels
 * and the button texts and colours. Layout is written in coordinates of a 1000 by 750 canvas and
 * scaled to the window, and applyTheme hands a theme change to the look and feel, the buttons and
 * the menu.
 */
#include "PluginEditor.h"

#include "state/Parameters.h"

namespace
{
// Radians clockwise from the top: 225 degrees is lower left and 495, which is 135 after a full
// turn, is lower right, a sweep of 270 degrees.
constexpr float knobStartAngle = juce::MathConstants<float>::pi * 1.25f;
constexpr float knobEndAngle = juce::MathConstants<float>::pi * 2.75f;

// The first byte is alpha, so these tints let what is beneath show through: 0x2e is 46 of 255,
// about 18 percent.
const juce::Colour learningStrongBackground{0x2eff4e57};
const juce::Colour learningWeakBackground{0x0aff4e57};
const juce::Colour learningWeakText{0x59ff4e57};
const juce::Colour lockedBackgroundLight{0x291d8a3e};
const juce::Colour lockedBackgroundDark{0x1a48d26b};
const juce::Colour tailOnBackground{0x242793ff};
const juce::Colour bypassOnBackground{0x24ff4e57};

void setUpKnob(juce::Slider& knob)
{
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // A placeholder range: the slider attachment made later replaces it with the parameter's own.
    knob.setRange(0.0, 1.0, 0.001);
    knob.setRotaryParameters(knobStartAngle, knobEndAngle, true);
    knob.setMouseDragSensitivity(230);
}

void setButtonColours(juce::TextButton& button, juce::Colour background, juce::Colour text)
{
    button.setColour(juce::TextButton::buttonColourId, background);
    button.setColour(juce::TextButton::textColourOffId, text);
}

// A toggle looks the same whichever state JUCE thinks it is drawing, since the timer picks the colours.
void setToggleColours(juce::TextButton& button, juce::Colour background, juce::Colour text)
{
    setButtonColours(button, background, text);
    button.setColour(juce::TextButton::buttonOnColourId, background);
    button.setColour(juce::TextButton::textColourOnId, text);
}
} // namespace

StillmoorAudioProcessorEditor::StillmoorAudioProcessorEditor(StillmoorAudioProcessor& p)
    : juce::AudioProcessorEditor(p), audioProcessor(p)
{
    setResizable(true, true);
    setResizeLimits(700, 525, 1800, 1350);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio(4.0 / 3.0);
    // This already calls resized() while profileMenu is still null, hence the check there; the
    // call at the end of the constructor places the menu.
    setSize(1000, 750);

    setLookAndFeel(&lookAndFeel);

    for (auto* knob : {&hissSlider, &gateSlider, &tightSlider, &decimatorSlider, &tailLengthSlider})
        setUpKnob(*knob);

    for (auto* child : std::initializer_list<juce::Component*>{
             &hissSlider, &gateSlider, &tightSlider, &decimatorSlider, &profileButton, &tailButton,
             &tailLengthSlider, &themeButton, &bypassButton})
        addAndMakeVisible(child);

    profileMenu = std::make_unique<ProfileMenuPanel>();
    addChildComponent(profileMenu.get());
    profileMenu->setWantsKeyboardFocus(true);
    profileMenu->onSelect = [this](int item) { handleProfileMenuSelection(item); };

    auto& state = audioProcessor.parameters;
    namespace id = stillmoor::parameters;
    // Attachments must be destroyed before the controls they listen to, which their later
    // declaration in the class ensures.
    hissAttachment = std::make_unique<SliderAttachment>(state, id::hiss, hissSlider);
    gateAttachment = std::make_unique<SliderAttachment>(state, id::gate, gateSlider);
    tightAttachment = std::make_unique<SliderAttachment>(state, id::tight, tightSlider);
    decimatorAttachment = std::make_unique<SliderAttachment>(state, id::decimator, decimatorSlider);
    // Without this a click leaves the toggle state alone, and the attachment would have no change
    // to pass on.
    tailButton.setClickingTogglesState(true);
    tailAttachment = std::make_unique<ButtonAttachment>(state, id::tail, tailButton);
    tailLengthAttachment = std::make_unique<SliderAttachment>(state, id::tailLength, tailLengthSlider);
    tailButton.setTooltip("Enable / disable final gate tail shaping.");
    tailLengthSlider.setTooltip("Tail length: 0-1000 ms.");
    bypassButton.setClickingTogglesState(true);
    bypassAttachment = std::make_unique<ButtonAttachment>(state, id::bypass, bypassButton);
    bypassButton.setTooltip("Internal host-independent bypass.");

    auto toggleTheme = [this]
    {
        isLightTheme = !isLightTheme;
        applyTheme();
    };

    // Only leaves a request; the run starts or stops when processBlock next reaches
    // takeLearnToggle, which a bypassed block does not.
    auto requestLearnToggle = [this]
    { audioProcessor.noiseSuppressor.profileExchange().requestLearnToggle(); };

    auto toggleProfileMenu = [this]
    {
        if (profileMenu == nullptr)
            return;

        if (profileMenu->isVisible())
        {
            profileMenu->setVisible(false);
            return;
        }

        profileMenu->hasProfile = audioProcessor.noiseSuppressor.profileExchange().isProfileReady();
        profileMenu->repaint();
        profileMenu->setVisible(true);
        // Raised without focus, then focused by the next call, which needs the panel to be visible
        // already.
        profileMenu->toFront(false);
        profileMenu->grabKeyboardFocus();
    };

    // Touching the noise-suppressor knob while learning means the user has heard enough noise.
    auto endLearningOnHissDrag = [this]
    {
        // The request is a toggle, so sending it when no run is active would start one.
        if (audioProcessor.noiseSuppressor.profileExchange().isLearning())
            audioProcessor.noiseSuppressor.profileExchange().requestLearnToggle();
    };

    themeButton.onClick = toggleTheme;
    themeButton.setTooltip("Switch between dark and light UI skins.");
    applyTheme();
    profileButton.onClick = requestLearnToggle;
    profileButton.onRightClick = toggleProfileMenu;
    hissSlider.onDragStart = endLearningOnHissDrag;
    profileButton.setTooltip(
        "Left click: learn / lock noise profile. Right click: load / save / clear profile.");

    // The picture covers the whole window, so nothing under it needs painting.
    setOpaque(true);
    frame =
        new pellix::ui::EditorFrame(*this, changingPictureParts(), 1000.0f,
                                    [this](pellix::ui::EditorFrame::Keys& keys) { readPictureKeys(keys); });
    setCachedComponentImage(frame);

    resized();
    // Started only now because timerCallback dereferences frame.
    startTimer(33);
}

StillmoorAudioProcessorEditor::~StillmoorAudioProcessorEditor()
{
    fileChooser.reset();
    // Children still point at the look and feel; it must be gone from them before they are destroyed.
    setLookAndFeel(nullptr);
}

void StillmoorAudioProcessorEditor::resized()
{
    // Width alone gives the scale because the aspect ratio is fixed at 4:3. At 1500 pixels s is
    // 1.5, and the profile button goes from 54, 520, 166, 42 to 81, 780, 249, 63.
    const auto s = (float)getWidth() / 1000.0f;
    const auto place = [s](juce::Component& component, float x, float y, float w, float h)
    {
        component.setBounds(juce::roundToInt(x * s), juce::roundToInt(y * s), juce::roundToInt(w * s),
                            juce::roundToInt(h * s));
    };

    place(hissSlider, 34.5f, 200.0f, 205.0f, 205.0f);
    place(decimatorSlider, 276.5f, 200.0f, 205.0f, 205.0f);
    place(gateSlider, 518.5f, 200.0f, 205.0f, 205.0f);
    place(tightSlider, 760.5f, 200.0f, 205.0f, 205.0f);
    place(profileButton, 54.0f, 520.0f, 166.0f, 42.0f);
    if (profileMenu != nullptr)
        place(*profileMenu, 54.0f, 578.0f, 238.0f, 156.0f);
    place(tailButton, 692.0f, 566.0f, 100.0f, 28.0f);
    place(tailLengthSlider, 798.0f, 552.0f, 54.0f, 54.0f);
    place(themeButton, 60.0f, 70.0f, 64.0f, 24.0f);
    place(bypassButton, 858.0f, 27.0f, 112.0f, 34.0f);
}

void StillmoorAudioProcessorEditor::timerCallback()
{
    // With no new signal a shown level of 0.5 falls to 0.41, then 0.336; a higher peak replaces
    // the fallen value in the same tick.
    shownInputLevel =
        std::max(shownInputLevel * 0.82f, audioProcessor.inputPeak.load(std::memory_order_relaxed));
    shownOutputLevel =
        std::max(shownOutputLevel * 0.82f, audioProcessor.outputPeak.load(std::memory_order_relaxed));

    const auto& palette = StillmoorLookAndFeel::palette(isLightTheme);
    const auto& exchange = audioProcessor.noiseSuppressor.profileExchange();
    const bool learning = exchange.isLearning();
    const bool profileReady = exchange.isProfileReady();

    // Learning is tested first because the previous profile stays ready during a new run and would
    // otherwise show as LOCKED.
    if (learning)
    {
        // Half a second strong, half a second weak: 1200 ms gives 2, even and strong; 1700 ms
        // gives 3, odd and weak.
        const bool strong = (millisecondCounter() / 500u) % 2u == 0u;
        profileButton.setButtonText("LEARNING");
        setButtonColours(profileButton, strong ? learningStrongBackground : learningWeakBackground,
                         strong ? palette.red : learningWeakText);
    }
    else if (profileReady)
    {
        profileButton.setButtonText("LOCKED");
        setButtonColours(profileButton, isLightTheme ? lockedBackgroundLight : lockedBackgroundDark,
                         palette.green);
    }
    else
    {
        profileButton.setButtonText("NOISE PROFILE");
        setButtonColours(profileButton, palette.buttonColour, palette.secondaryText);
    }

    // The state is polled rather than taken from clicks, so a change made by host automation is
    // coloured too.
    if (tailButton.getToggleState())
        setToggleColours(tailButton, tailOnBackground, palette.accent);
    else
        setToggleColours(tailButton, palette.buttonColour, palette.secondaryText);

    if (bypassButton.getToggleState())
        setToggleColours(bypassButton, bypassOnBackground, palette.red);
    else
        setToggleColours(bypassButton, palette.buttonColour, palette.secondaryText);

    // The buttons above repaint themselves when they change; the frame finds what else did.
    const pellix::ui::EditorFrame::ScopedPartsCheck partsCheck(*frame);
    // repaint() reaches the cached image at once, so it has to be called while partsCheck is
    // alive.
    repaint();
}

void StillmoorAudioProcessorEditor::applyTheme()
{
    lookAndFeel.setLightTheme(isLightTheme);
    // The label names the theme a click switches to, not the current one.
    themeButton.setButtonText(isLightTheme ? "DARK" : "LIGHT");

    const auto& palette = StillmoorLookAndFeel::palette(isLightTheme);
    setButtonColours(themeButton, palette.buttonColour, palette.accent);
    // Sets only the untoggled colours; the colours of a lit tail or bypass button and of the
    // profile button's state follow at the next timer tick.
    for (auto* button : {static_cast<juce::TextButton*>(&profileButton), &tailButton, &bypassButton})
        setButtonColours(*button, palette.buttonColour, palette.secondaryText);

    if (profileMenu != nullptr)
    {
        profileMenu->isLight = isLightTheme;
        profileMenu->repaint();
    }

    repaint();
}

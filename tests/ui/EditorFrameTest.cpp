/*
 * Renders one editor in two ways, through its cached component image and by painting it and its
 * children directly, and demands identical pixels. The fixture owns the processor and the editor,
 * and followEach() takes a list of named steps: each changes the processor, the window or a
 * control, then one timer tick runs and both images are compared. Nothing is reset between steps,
 * so each starts from what the earlier ones left and their order matters.
 */
#include "PluginEditor.h"
#include "ui/EditorTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The window as the frame composes it against the window painted straight (the editor's paint with its
// controls drawn over it), every pixel, through a run of state changes that the frame has to follow
// without being told: the states the painting tests draw, in both themes, at three widths.
namespace
{
using testing_support::setParameter;

testing::AssertionResult samePixels(const juce::Image& composed, const juce::Image& straight)
{
    // The loops run over the size of a and read b at the same places, which is only valid when
    // both sizes agree.
    if (composed.getBounds() != straight.getBounds())
        return testing::AssertionFailure() << "sizes differ";

    const juce::Image::BitmapData a(composed, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(straight, juce::Image::BitmapData::readOnly);
    // The increment sits behind the && below, so it is reached only where colours differ. Its old
    // value is 0 just once, so first keeps the topmost differing pixel, leftmost in its row.
    int differing = 0;
    juce::Point<int> first;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.getPixelColour(x, y) != b.getPixelColour(x, y) && differing++ == 0)
                first = {x, y};

    if (differing == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << differing << " pixels differ, the first at " << first.toString() << ": composed "
           << a.getPixelColour(first.x, first.y).toDisplayString(true) << ", straight "
           << b.getPixelColour(first.x, first.y).toDisplayString(true);
}

class ComposedWindow : public testing::TestWithParam<int>
{
protected:
    // Declared first, so JUCE is up before the processor and editor are built and goes down after
    // them. Reverse destruction also removes the editor before the processor it was built on.
    juce::ScopedJuceInitialiser_GUI gui;
    StillmoorAudioProcessor processor;
    std::unique_ptr<StillmoorAudioProcessorEditor> editor;

    void SetUp() override
    {
        editor = std::make_unique<StillmoorAudioProcessorEditor>(processor);
        editor->setSize(GetParam(), GetParam() * 3 / 4);
        // Shown, as in a window, so that its controls' repaint requests reach the frame.
        editor->setVisible(true);
    }

    EditorProbe probe() { return EditorProbe{*editor}; }

    // As the window's repaint draws it: the editor within its parent, at offset 0.
    juce::Image composed(float scale = 1.0f)
    {
        auto image = blank(scale);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor->getCachedComponentImage()->paint(g);
        return image;
    }

    juce::Image straight(float scale = 1.0f)
    {
        auto image = blank(scale);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        // Draws the editor and then its children without going through the editor's own cached
        // image, which makes this the reference for composed(). False keeps the editor's alpha in
        // effect.
        editor->paintEntireComponent(g, false);
        return image;
    }

    juce::Image blank(float scale) const
    {
        // Cleared to transparent, so a place painted by only one of the two paths shows up as a
        // difference. At scale 1.5 a 1000 x 750 editor gets 1500 x 1125 pixels.
        return juce::Image(juce::Image::ARGB, juce::roundToInt((float)editor->getWidth() * scale),
                           juce::roundToInt((float)editor->getHeight() * scale), true);
    }

    void setGateFlags(bool a, bool b, bool c)
    {
        processor.gateAActive = a;
        processor.gateBActive = b;
        processor.gateCActive = c;
    }

    void setLearning(bool learning, float progress)
    {
        testing_support::showLearning(processor, learning, progress);
    }

    void setPeaks(float input, float output)
    {
        processor.inputPeak = input;
        processor.outputPeak = output;
    }

    struct Step
    {
        const char* what;
        std::function<void()> change;
    };

    // Each change as the window meets it: made, then the timer's tick, then the tick's repaint.
    void followEach(const std::vector<Step>& steps)
    {
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.what);
            step.change();
            probe().tick();
            EXPECT_TRUE(samePixels(composed(), straight()));
        }
    }

    std::vector<Step> paintingTestStates()
    {
        // The states add up: the levels set by "meters falling" stay while badges, learning and
        // knobs change. A peak of 0.1 is -20 dB, as 20 * log10(0.1) = -20, and 0.001 is -60 dB.
        // Progress also goes outside 0 to 1, with 2.0 and -0.5. The empty change lets a tick pass
        // with nothing new, after which the images must still agree.
        return {
            {"opened", [] {}},
            {"both meters full", [this] { setPeaks(1.0f, 1.0f); }},
            {"input at -20 dB", [this] { setPeaks(0.1f, 1.0f); }},
            {"output at -60 dB", [this] { setPeaks(1.0f, 0.001f); }},
            {"meters falling", [this] { setPeaks(0.0f, 0.0f); }},
            {"Gate A working", [this] { setGateFlags(true, false, false); }},
            {"Gate B working", [this] { setGateFlags(false, true, false); }},
            {"Gate C working", [this] { setGateFlags(false, false, true); }},
            {"Gates A and C working", [this] { setGateFlags(true, false, true); }},
            {"learning, half way", [this] { setLearning(true, 0.5f); }},
            {"learning, past the end", [this] { setLearning(true, 2.0f); }},
            {"learned", [this] { setLearning(false, 1.0f); }},
            {"progress below zero", [this] { setLearning(false, -0.5f); }},
            {"tail on", [this] { setParameter(processor, "tail", 1.0f); }},
            {"tail length moved", [this] { setParameter(processor, "tailLength", 312.0f); }},
            {"noise suppressor knob moved", [this] { setParameter(processor, "hiss", 0.42f); }},
            {"Gate A knob moved", [this] { setParameter(processor, "decimator", 0.5f); }},
            {"Gate B knob at full", [this] { setParameter(processor, "gate", 1.0f); }},
            {"Gate C knob moved", [this] { setParameter(processor, "tight", 0.05f); }},
            {"nothing changed", [] {}},
            {"tail off", [this] { setParameter(processor, "tail", 0.0f); }},
            {"bypass on", [this] { setParameter(processor, "bypass", 1.0f); }},
            {"every gate idle", [this] { setGateFlags(false, false, false); }},
        };
    }
};

INSTANTIATE_TEST_SUITE_P(WindowWidths, ComposedWindow, testing::Values(700, 1000, 1800),
                         [](const testing::TestParamInfo<int>& width)
                         { return "Width" + std::to_string(width.param); });

TEST_P(ComposedWindow, ShowsWhatTheStraightPaintShowsThroughEveryStateInBothThemes)
{
    for (const bool light : {false, true})
    {
        SCOPED_TRACE(light ? "light" : "dark");
        // A click toggles the theme, so it is made only when the window is in the other one. The
        // second round inherits the end of the first, with bypass on and every gate idle.
        if (probe().isLightTheme() != light)
            probe().themeButton().onClick();
        followEach(paintingTestStates());
    }
}

TEST_P(ComposedWindow, FollowsThemeSwitchesResizesAndTheControlsOwnChanges)
{
    const int width = GetParam();
    // The lit state of the first step lasts through the theme, pointer, menu and size changes,
    // until learning ends. A resize takes 100 off the width, so 700 x 525 becomes 600 x 450, and
    // the theme is switched at that size before the window grows back.
    followEach({
        {"everything lit",
         [this]
         {
             setPeaks(0.5f, 0.1f);
             setGateFlags(true, true, true);
             setLearning(true, 0.6f);
             setParameter(processor, "tail", 1.0f);
             setParameter(processor, "tight", 0.25f);
         }},
        {"light theme", [this] { probe().themeButton().onClick(); }},
        {"learning blinks, weak half-second", [this] { probe().setMillisecondCounter(500); }},
        {"learning blinks, strong half-second", [this] { probe().setMillisecondCounter(1000); }},
        {"pointer over the profile button",
         [this] { probe().profileButton().setState(juce::Button::buttonOver); }},
        {"profile menu open", [this] { probe().profileButton().onRightClick(); }},
        {"profile menu row pointed at",
         [this]
         {
             auto& menu = probe().profileMenu();
             menu.mouseMove(testing_support::mouseEvent(menu, {60.0f, 20.0f}, {}));
         }},
        {"profile menu closed", [this] { probe().profileButton().onRightClick(); }},
        {"noise suppressor knob dragged", [this] { probe().hissSlider().setValue(0.875); }},
        {"resized smaller", [this, width] { editor->setSize(width - 100, (width - 100) * 3 / 4); }},
        {"dark theme", [this] { probe().themeButton().onClick(); }},
        {"resized back", [this, width] { editor->setSize(width, width * 3 / 4); }},
        {"learning ended, profile locked",
         [this]
         {
             setLearning(false, 1.0f);
             testing_support::showProfileReady(processor, true);
         }},
        {"hidden and shown again",
         [this]
         {
             // Both calls belong to one step, so no tick or comparison falls while the editor is
             // hidden.
             editor->setVisible(false);
             editor->setVisible(true);
         }},
    });
}

TEST_P(ComposedWindow, PaintsStraightAtAnotherScaleAndComposesAgainAfterwards)
{
    setGateFlags(true, false, true);
    setPeaks(0.3f, 0.05f);
    probe().tick();
    ASSERT_TRUE(samePixels(composed(), straight()));

    // A host that scales the window: what it gets is the editor's own paint at that scale.
    setParameter(processor, "hiss", 0.7f);
    // No tick runs between the knob change and these paints. Both images are made at the scaled
    // size, 1400 x 1050 for a width of 700.
    EXPECT_TRUE(samePixels(composed(2.0f), straight(2.0f)));
    EXPECT_TRUE(samePixels(composed(1.5f), straight(1.5f)));

    // Turns over all three flags set at the start, so a frame kept from before the scaled paints
    // would no longer match.
    setGateFlags(false, true, false);
    probe().tick();
    EXPECT_TRUE(samePixels(composed(), straight()));
}
} // namespace

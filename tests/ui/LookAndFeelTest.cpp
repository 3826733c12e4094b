/*
 * Checks StillmoorLookAndFeel directly, without an editor around it: theme colours, fonts, and
 * what it draws for buttons and knobs. The drawing tests pass a lambda to recordDrawing and
 * inspect the fills and glyphs it returns, so a shape is found by its exact ARGB colour and then
 * judged by count, bounds or position. Expected geometry is worked out from the size of the button
 * or box, because the drawing scales with it. A new look-and-feel starts in the dark theme, so
 * colours expected without a theme switch are the dark ones.
 */
#include "ui/EditorTestHelpers.h"
#include "ui/RecordingGraphics.h"

using namespace testing_support;

namespace
{
// Compares position and size separately with a strict limit, so a difference equal to the
// tolerance already fails. Bounds computed in floats through different steps may differ in the
// last bits, which == would not forgive.
bool nearlyEqual(juce::Rectangle<float> a, juce::Rectangle<float> b, float tolerance = 1e-3f)
{
    return std::abs(a.getX() - b.getX()) < tolerance && std::abs(a.getY() - b.getY()) < tolerance &&
           std::abs(a.getWidth() - b.getWidth()) < tolerance &&
           std::abs(a.getHeight() - b.getHeight()) < tolerance;
}

struct ColourEntry
{
    int id;
    // Packed as 0xAARRGGBB, and alpha has to match as well: the 0x2e of the highlight background
    // is 46 of 255, about 18 percent.
    juce::uint32 light, dark;
};

// Rows with the same value twice are colours that a theme switch must leave alone; the others must
// change in both directions.
const ColourEntry themeTable[] = {
    {juce::Slider::rotarySliderFillColourId, 0xff2793ff, 0xff2793ff},
    {juce::Slider::rotarySliderOutlineColourId, 0xff87949d, 0xff303a45},
    {juce::TextButton::buttonColourId, 0xffd7dee3, 0xff131920},
    {juce::TextButton::textColourOffId, 0xff35434d, 0xff9ca8b7},
    {juce::PopupMenu::backgroundColourId, 0xffeef2f4, 0xff171d24},
    {juce::PopupMenu::textColourId, 0xff172029, 0xffedf2f7},
    {juce::PopupMenu::highlightedBackgroundColourId, 0x2e2793ff, 0x2e2793ff},
    {juce::PopupMenu::highlightedTextColourId, 0xff2793ff, 0xff2793ff},
};

// EXPECT rather than ASSERT lets one run report all wrong colours, and the hex id in the message
// tells which row failed.
void expectTheme(const StillmoorLookAndFeel& lookAndFeel, bool light)
{
    for (const auto& entry : themeTable)
        EXPECT_EQ(lookAndFeel.findColour(entry.id), juce::Colour(light ? entry.light : entry.dark))
            << "colour id 0x" << std::hex << entry.id << (light ? " light" : " dark");
}
} // namespace

using LookAndFeelTest = GuiTest;

TEST_F(LookAndFeelTest, EditorTextUsesTheBuiltInInterFaces)
{
    // The second argument selects the style: 1 gives the bold face, leaving it out gives the
    // regular one.
    const juce::Font bold = pellix::ui::fontOptions(21.0f, 1);
    const juce::Font regular = pellix::ui::fontOptions(13.0f);

    EXPECT_EQ(bold.getTypefaceName(), "Inter");
    EXPECT_EQ(bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ(bold.getHeight(), 21.0f);
    EXPECT_EQ(regular.getTypefaceName(), "Inter");
    EXPECT_EQ(regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ(regular.getHeight(), 13.0f);

    // The faces are made once and shared, and the fonts draw with them rather than a system face.
    EXPECT_EQ(pellix::ui::interBoldTypeface().get(), pellix::ui::interBoldTypeface().get());
    // Names alone could also match an Inter installed on the system, so pointers are compared: the
    // font must hold the very typeface object the accessor returns.
    EXPECT_EQ(bold.getTypefacePtr().get(), pellix::ui::interBoldTypeface().get());
    EXPECT_EQ(regular.getTypefacePtr().get(), pellix::ui::interRegularTypeface().get());
    EXPECT_NE(pellix::ui::interBoldTypeface().get(), pellix::ui::interRegularTypeface().get());

    // Bold is wider than regular for the same text and height.
    EXPECT_GT(juce::Font(pellix::ui::fontOptions(20.0f, 1)).getStringWidthFloat("STILLMOOR"),
              juce::Font(pellix::ui::fontOptions(20.0f)).getStringWidthFloat("STILLMOOR"));
}

TEST_F(LookAndFeelTest, NewLookAndFeelIsDarkAndThemeSwitchesRestoreTheExactTable)
{
    StillmoorLookAndFeel lookAndFeel;
    expectTheme(lookAndFeel, false);

    // From the dark start this order covers all four steps: dark to light, light to dark, light to
    // light and dark to dark. Setting the same theme twice must therefore change nothing.
    for (const bool light : {true, false, true, true, false, false})
    {
        lookAndFeel.setLightTheme(light);
        expectTheme(lookAndFeel, light);
    }
}

TEST_F(LookAndFeelTest, ButtonTextScalesWithTheButtonHeight)
{
    StillmoorLookAndFeel lookAndFeel;
    // height of the button -> height of its bold text
    const std::pair<int, float> cases[] = {{42, 14.0f}, {20, 8.4f},  {25, 8.4f},  {8, 8.4f},
                                           {63, 21.0f}, {84, 28.0f}, {100, 28.0f}};

    for (const auto& [buttonHeight, textHeight] : cases)
    {
        juce::TextButton button("LOCKED");
        button.setSize(200, buttonHeight);
        const auto drawn = recordDrawing(
            220, 120, [&](juce::Graphics& g) { lookAndFeel.drawButtonText(g, button, false, false); });

        // One glyph for each letter of LOCKED. Stopping here keeps the loop below from passing on
        // an empty recording, and shows that even the 8 pixel button gets its whole label.
        ASSERT_EQ(drawn.glyphs.size(), 6u) << buttonHeight;
        for (const auto& glyph : drawn.glyphs)
        {
            EXPECT_NEAR(glyph.font.getHeight(), textHeight, 1e-4f) << "button height " << buttonHeight;
            EXPECT_EQ(glyph.font.getTypefacePtr().get(), pellix::ui::interBoldTypeface().get());
        }
    }
}

TEST_F(LookAndFeelTest, MeasuringFontIsRegularAtMostSixteenPixels)
{
    StillmoorLookAndFeel lookAndFeel;
    juce::TextButton button("TAIL");
    for (const auto& [buttonHeight, fontHeight] :
         {std::pair{10, 6.0f}, std::pair{20, 12.0f}, std::pair{42, 16.0f}})
    {
        const auto font = lookAndFeel.getTextButtonFont(button, buttonHeight);
        EXPECT_NEAR(font.getHeight(), fontHeight, 1e-4f);
        EXPECT_EQ(font.getTypefacePtr().get(), pellix::ui::interRegularTypeface().get());
    }
}

TEST_F(LookAndFeelTest, ButtonTextKeepsItsOffColourInEveryState)
{
    StillmoorLookAndFeel lookAndFeel;
    juce::TextButton button("BYPASS");
    button.setSize(112, 34);
    // Toggled on, disabled and given a separate on colour: three things that could change the text
    // colour, and none may. The match includes alpha, so disabled text is not faded either.
    button.setToggleState(true, juce::dontSendNotification);
    button.setEnabled(false);
    button.setColour(juce::TextButton::textColourOnId, juce::Colours::green);

    // Without a colour of its own the button takes the theme's; with one, its own.
    for (const auto& [own, expected] : {std::pair{juce::Colour(), juce::Colour(0xff9ca8b7)},
                                        std::pair{juce::Colour(0xffff4e57), juce::Colour(0xffff4e57)}})
    {
        // A transparent entry stands for no colour of its own. That case has to come first,
        // because a colour once set stays on the button for the next pass.
        if (!own.isTransparent())
            button.setColour(juce::TextButton::textColourOffId, own);
        for (const bool pressed : {false, true})
        {
            const auto drawn = recordDrawing(
                120, 40, [&](juce::Graphics& g) { lookAndFeel.drawButtonText(g, button, pressed, pressed); });
            ASSERT_FALSE(drawn.glyphs.empty());
            for (const auto& glyph : drawn.glyphs)
                EXPECT_EQ(glyph.colour, expected);
        }
    }
}

TEST_F(LookAndFeelTest, PressedButtonSinksButItsTextStaysPut)
{
    StillmoorLookAndFeel lookAndFeel;
    const juce::Colour background(0xff131920);

    for (const int height : {42, 84})
    {
        // Scale against a 42 pixel high button: 1 for the first height, 2 for the second.
        const auto s = (float)height / 42.0f;
        juce::TextButton button("NOISE PROFILE");
        button.setSize(166, height);

        std::vector<juce::Point<float>> textOrigins[2];
        for (const bool down : {false, true})
        {
            const auto context =
                recordDrawing(200, 120,
                              [&](juce::Graphics& g)
                              {
                                  lookAndFeel.drawButtonBackground(g, button, background, false, down);
                                  lookAndFeel.drawButtonText(g, button, false, down);
                              });

            // Pressing moves the body down by 0.8 scaled pixels without resizing it. At height 42
            // it goes from (0.9, 0.9) to (0.9, 1.7) and stays 164.2 by 40.2.
            const auto sink = down ? 0.8f * s : 0.0f;
            const juce::Rectangle<float> body{0.9f * s, 0.9f * s + sink, 166.0f - 1.8f * s,
                                              height - 1.8f * s};

            // The shadow follows the sunk body at a constant 1.7 scaled pixels below it, so a
            // pressed 42 pixel button has it at y = 3.4.
            const auto shadows = context.fillsOf(juce::Colour(0x3d000000));
            ASSERT_EQ(shadows.size(), 1u);
            EXPECT_TRUE(nearlyEqual(shadows[0].bounds, body.translated(0.0f, 1.7f * s)))
                << shadows[0].bounds.toString() << " height " << height << " down " << down;

            // Order counts here: the body has to be the second recorded fill, so a layer added
            // before it would shift the index.
            ASSERT_GE(context.fills.size(), 2u);
            EXPECT_TRUE(context.fills[1].fill.isGradient());
            EXPECT_TRUE(nearlyEqual(context.fills[1].bounds, body)) << context.fills[1].bounds.toString();

            // The cast picks the byte overload of withAlpha; the float one expects 0 to 1.
            // Pressing dims the sheen from 33 to 13 of 255.
            const auto sheen = juce::Colours::white.withAlpha((juce::uint8)(down ? 0x0d : 0x21));
            EXPECT_EQ(context.fillsOf(sheen).size(), 1u) << "down " << down;

            for (const auto& glyph : context.glyphs)
                textOrigins[down ? 1 : 0].push_back(glyph.origin);
        }
        // Exact equality works because the label takes no part in the sink, so its origins must be
        // the same floats in both states.
        EXPECT_EQ(textOrigins[0], textOrigins[1]);
    }
}

// Traced for red, 0x13 = 19: darker(0.34) divides by 1.34 and gives 14, or 0x0e. When highlighted,
// brighter(0.07) first lifts 19 to 34, and 34 / 1.34 gives 25, or 0x19.
TEST_F(LookAndFeelTest, HighlightBrightensTheButtonOutline)
{
    StillmoorLookAndFeel lookAndFeel;
    juce::TextButton button("TAIL");
    button.setSize(100, 28);

    // Dark theme: outline = base darker by 0.34 at alpha 0xe6; a highlighted base is brighter by 0.07 first.
    for (const auto& [highlighted, outline] :
         {std::pair{false, juce::Colour(0xe60e1217)}, std::pair{true, juce::Colour(0xe6191d22)}})
    {
        const auto drawn = recordDrawing(
            120, 40,
            [&](juce::Graphics& g)
            { lookAndFeel.drawButtonBackground(g, button, juce::Colour(0xff131920), highlighted, false); });
        EXPECT_EQ(drawn.fillsOf(outline).size(), 1u) << "highlighted " << highlighted;
    }
}

TEST_F(LookAndFeelTest, KnobGlowsOnlyAboveZeroAndPointsAlongItsValue)
{
    StillmoorLookAndFeel lookAndFeel;
    juce::Slider slider;
    // Angles run clockwise from twelve o'clock, so 1.25 pi is lower left, 2.75 pi is lower right
    // and the middle, 2 pi, is straight up.
    const auto start = juce::MathConstants<float>::pi * 1.25f;
    const auto end = juce::MathConstants<float>::pi * 2.75f;

    // Box 200 x 100 at (10, 20): the knob takes the shorter side, centred at (110, 70).
    const float cx = 110.0f, cy = 70.0f, size = 100.0f;
    const auto pointerReach = 0.5f * (0.3255814f + 0.627907f) * 0.3359375f * size; // middle of the pointer
    // The reach is about 16.02 pixels, which at 45 degrees is 11.32 along both axes. y grows
    // downwards, so a positive pointerDy points down.
    const auto diagonal = pointerReach * std::sqrt(0.5f);

    struct Case
    {
        float position;
        bool glow;
        float pointerDx, pointerDy;
    };
    // 0.0001 still counts as zero for the glow. It turns the pointer by less than 0.03 degrees,
    // about 0.008 pixels at the pointer's middle and well inside the 0.05 tolerance, so zero's
    // expected point serves for it too.
    const Case cases[] = {
        {0.0f, false, -diagonal, diagonal}, // lower left
        {0.0001f, false, -diagonal, diagonal},
        {0.5f, true, 0.0f, -pointerReach}, // straight up
        {1.0f, true, diagonal, diagonal},  // lower right
    };

    for (const auto& c : cases)
    {
        const auto context = recordDrawing(
            240, 140,
            [&](juce::Graphics& g)
            { lookAndFeel.drawRotarySlider(g, 10, 20, 200, 100, c.position, start, end, slider); });

        // The glow consists of two translucent layers, which have to appear or be missing
        // together.
        EXPECT_EQ(context.fillsOf(juce::Colour(0x1f1fa7ff)).size(), c.glow ? 1u : 0u) << c.position;
        EXPECT_EQ(context.fillsOf(juce::Colour(0x331fa7ff)).size(), c.glow ? 1u : 0u) << c.position;

        // The halo is 0.75 of the knob size and does not depend on the value.
        const auto halo = context.fillsOf(juce::Colour(0x0b169bff));
        ASSERT_EQ(halo.size(), 1u);
        EXPECT_TRUE(nearlyEqual(halo[0].bounds, {cx - 37.5f, cy - 37.5f, 75.0f, 75.0f}))
            << halo[0].bounds.toString();

        const auto pointer = context.fillsOf(juce::Colour(0xff2bb6ff));
        ASSERT_EQ(pointer.size(), 1u);
        EXPECT_NEAR(pointer[0].bounds.getCentreX(), cx + c.pointerDx, 0.05f) << c.position;
        EXPECT_NEAR(pointer[0].bounds.getCentreY(), cy + c.pointerDy, 0.05f) << c.position;

        // Track, tick arc and body are drawn at every value; the value arc adds one more gradient.
        const auto gradients = std::count_if(context.fills.begin(), context.fills.end(),
                                             [](auto& f) { return f.fill.isGradient(); });
        EXPECT_EQ(gradients, c.glow ? 4 : 3) << c.position;
    }
}

// A box without any area must not give a knob without size: the size is raised to 1, so the halo
// is 0.75 wide and starts at 5 - 0.375 = 4.625. The angles are 1.25 pi and 2.75 pi again.
TEST_F(LookAndFeelTest, KnobInABoxBelowOnePixelDrawsAtSizeOne)
{
    StillmoorLookAndFeel lookAndFeel;
    juce::Slider slider;
    const auto context =
        recordDrawing(20, 20,
                      [&](juce::Graphics& g)
                      { lookAndFeel.drawRotarySlider(g, 5, 5, 0, 0, 0.5f, 3.926991f, 8.639380f, slider); });

    const auto halo = context.fillsOf(juce::Colour(0x0b169bff));
    ASSERT_EQ(halo.size(), 1u);
    EXPECT_TRUE(nearlyEqual(halo[0].bounds, {4.625f, 4.625f, 0.75f, 0.75f})) << halo[0].bounds.toString();
}

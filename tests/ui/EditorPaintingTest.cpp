/*
 * Checks what the editor draws by reading pixels of a rendered window and by recording the glyphs
 * that paint() places. Most tests pick a theme, set flags, levels or parameters on the processor,
 * call render() and read colours through at() or inkIn(), which near() holds against the theme
 * table. The picture is a stored copy, so a change shows only after the next render(). Texts are
 * matched glyph by glyph with a list in drawing order, and the last test writes both themes to PNG
 * files.
 */
#include "PluginEditor.h"
#include "ui/EditorTestHelpers.h"
#include "ui/RecordingGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Probes the painted window at points of the 1000 x 750 design canvas. The window is rendered so that one
// canvas unit covers 2.1 pixels at every window width, enough for the 1.1-unit badge outline to own whole
// pixels; at width 700 the editor's own scaling has to supply the 0.7 of that.
namespace
{
constexpr float pixelsPerUnit = 2.1f;

const juce::Colour accent(0xff2793ff);
const juce::Colour red(0xffff4e57);
const juce::Colour brightGreen(0xff48d26b);

// The table below fills this by position, so a field added or moved here has to be added or moved
// in both rows too.
struct Theme
{
    bool light;
    const char* name;
    juce::Colour background, primaryText, secondaryText, panelFill, buttonColour, progressTrack, unlitSegment,
        idleBadgeFill, idleBadgeOutline;
};

// The dark theme has to stay first, because SetUp() opens themes[0].
const Theme themes[] = {
    {false, "dark", juce::Colour(0xff11171d), juce::Colour(0xffedf2f7), juce::Colour(0xff9ca8b7),
     juce::Colour(0xff171d24), juce::Colour(0xff131920), juce::Colour(0xff18212a), juce::Colour(0xff2c3641),
     juce::Colour(0xff151c23), juce::Colour(0xff43505d)},
    {true, "light", juce::Colour(0xffdfe4e7), juce::Colour(0xff172029), juce::Colour(0xff35434d),
     juce::Colour(0xffeef2f4), juce::Colour(0xffd7dee3), juce::Colour(0xffcbd3d9), juce::Colour(0xff929ea7),
     juce::Colour(0xffcfd7dc), juce::Colour(0xff87949d)},
};

// The accent at alpha 0x24 laid over an opaque colour.
juce::Colour activeBadgeOver(juce::Colour below)
{
    // Works per channel and in int, so the difference may be negative. For the dark button colour,
    // red goes from 19 towards 39: 19 + 20 * 36 / 255 = 21.8, rounded to 22. For the light one it
    // falls from 215 to 190.
    const auto mix = [](juce::uint8 under, juce::uint8 over)
    { return (juce::uint8)std::lround(under + (over - under) * (0x24 / 255.0)); };
    return juce::Colour(mix(below.getRed(), accent.getRed()), mix(below.getGreen(), accent.getGreen()),
                        mix(below.getBlue(), accent.getBlue()));
}

// The worst of the three colour channels decides, so an error in one is not averaged away by the
// others. The pixel must also be fully opaque; the alpha of the expected colour is not looked at.
testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto off = [](int a, int b) { return std::abs(a - b); };
    const int worst =
        std::max({off(actual.getRed(), expected.getRed()), off(actual.getGreen(), expected.getGreen()),
                  off(actual.getBlue(), expected.getBlue())});
    if (worst <= tolerance && actual.getAlpha() == 0xff)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "pixel " << actual.toDisplayString(true) << ", expected " << expected.toDisplayString(true);
}

// Sum of the channel differences, from 0 for equal colours to 765 between black and white. Alpha
// plays no part.
int distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}

// Clicks the theme button when the window is not in the theme yet.
void showTheme(StillmoorAudioProcessorEditor& editor, const Theme& theme)
{
    EditorProbe probe{editor};
    if (probe.isLightTheme() != theme.light)
        probe.themeButton().onClick();
}

// The processor lives as long as the fixture while open() may replace the editor, so levels, flags
// and parameters carry over from one window to the next within a test.
class EditorPainting : public testing::TestWithParam<int>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    StillmoorAudioProcessor processor;
    std::unique_ptr<StillmoorAudioProcessorEditor> editor;
    juce::Image picture;

    void SetUp() override { open(themes[0]); }

    // A new window in the theme; a new window shows the meters' levels after its first timer tick.
    void open(const Theme& theme)
    {
        // Without this the new editor would be built while the old one still exists, since the
        // assignment below destroys the old one only after make_unique has returned.
        editor.reset();
        editor = std::make_unique<StillmoorAudioProcessorEditor>(processor);
        editor->setSize(GetParam(), GetParam() * 3 / 4);
        showTheme(*editor, theme);
    }

    void useTheme(const Theme& theme) { showTheme(*editor, theme); }

    void setGateFlags(bool a, bool b, bool c)
    {
        processor.gateAActive = a;
        processor.gateBActive = b;
        processor.gateCActive = c;
    }

    void render()
    {
        // The scale makes up for the window's width: 2.1 at 1000 and 3.0 at 700, so the picture is
        // 2100 pixels wide in both cases. No timer tick is run here; a test whose picture depends
        // on one must call tick() first.
        picture = editor->createComponentSnapshot(editor->getLocalBounds(), true,
                                                  pixelsPerUnit * 1000.0f / (float)editor->getWidth());
    }

    juce::Colour at(float x, float y) const
    {
        // Comes to 2.1, and rounding down picks the pixel that contains the point: canvas (500,
        // 612) is read at pixel (1050, 1285).
        const float k = (float)picture.getWidth() / 1000.0f;
        return picture.getPixelAt((int)std::floor(x * k), (int)std::floor(y * k));
    }

    // The colour of a text inside a canvas area: the pixel that stands out most from the area's ground.
    juce::Colour inkIn(juce::Rectangle<float> area, juce::Colour ground) const
    {
        const float k = (float)picture.getWidth() / 1000.0f;
        const auto pixels = (area * k).toNearestIntEdges();
        // Starting from the ground means an area without any text returns the ground itself and
        // fails against the text colour. Smoothed glyph edges are mixed with the ground and so lie
        // nearer to it than a solid stroke, which is why the farthest pixel gives the ink. The
        // area must hold nothing else that stands out, such as an outline.
        juce::Colour ink = ground;
        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
            for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                if (const auto c = picture.getPixelAt(x, y); distance(c, ground) > distance(ink, ground))
                    ink = c;
        return ink;
    }

    // Centre of meter segment i of the meter whose top-left corner is at x.
    static juce::Point<float> segmentCentre(float meterX, int i)
    {
        // 22 segments share 369 units, a pitch of about 16.77, of which 4 are the gap. Half of the
        // remaining 12.77 leads to the centre, so segment 0 of the meter at 42 is probed at x =
        // 48.4 and segment 21 at 400.6. The row is y = 679 for both meters.
        return {meterX + (float)i * 369.0f / 22.0f + (369.0f / 22.0f - 4.0f) / 2.0f, 639.0f + 29.0f + 11.0f};
    }
};

INSTANTIATE_TEST_SUITE_P(WindowWidths, EditorPainting, testing::Values(1000, 700),
                         [](const testing::TestParamInfo<int>& width)
                         { return "Width" + std::to_string(width.param); });

TEST_P(EditorPainting, BackgroundCoversTheWindowCornersInEachTheme)
{
    for (const auto& theme : themes)
    {
        SCOPED_TRACE(theme.name);
        useTheme(theme);
        render();
        // Last valid pixel indices, one less than the sizes.
        const int right = picture.getWidth() - 1, bottom = picture.getHeight() - 1;
        EXPECT_TRUE(near(picture.getPixelAt(0, 0), theme.background));
        EXPECT_TRUE(near(picture.getPixelAt(right, 0), theme.background));
        EXPECT_TRUE(near(picture.getPixelAt(0, bottom), theme.background));
        // Between the main panel (ending at 605) and the meter panel (starting at 620).
        EXPECT_TRUE(near(at(500.0f, 612.0f), theme.background));
    }
}

TEST_P(EditorPainting, MetersLightOneSegmentPerStepFromMinus60To0Db)
{
    // Each segment stands for 60 / 22 = 2.73 dB. A level of 0.1 is -20 dB, 40 dB above the bottom,
    // and 40 / 2.73 = 14.7 gives 15 lit segments. 0.001 is -60 dB, the bottom itself, and 0 has no
    // finite dB value; both must light none.
    const struct
    {
        float level;
        int lit;
    } cases[] = {{1.0f, 22}, {0.1f, 15}, {0.001f, 0}, {0.0f, 0}};

    for (const auto& theme : themes)
    {
        for (const auto& c : cases)
        {
            // The other meter shows full scale, so the two meters cannot be mixed up.
            for (const bool input : {true, false})
            {
                SCOPED_TRACE(testing::Message()
                             << theme.name << ", level " << c.level << (input ? ", input" : ", output"));
                processor.inputPeak = input ? c.level : 1.0f;
                processor.outputPeak = input ? 1.0f : c.level;
                // A new window for each case keeps the level shown in the previous case out of
                // this one. The peaks are set before the tick that brings them to the meters, and
                // the picture is taken after it.
                open(theme);
                EditorProbe{*editor}.tick();
                render();
                for (int i = 0; i < 22; ++i)
                {
                    // The input meter starts at x = 42 and the output meter at 593. Lit segments
                    // fill from the left, so index i is lit exactly when it is below the expected
                    // count.
                    const auto p = segmentCentre(input ? 42.0f : 593.0f, i);
                    EXPECT_TRUE(near(at(p.x, p.y), i < c.lit ? accent : theme.unlitSegment))
                        << "segment " << i;
                    const auto other = segmentCentre(input ? 593.0f : 42.0f, i);
                    EXPECT_TRUE(near(at(other.x, other.y), accent)) << "other meter, segment " << i;
                }
            }
        }
    }
}

TEST_P(EditorPainting, GateBadgeLightsUpWhileItsGateWorks)
{
    // Badges are 24 units high and 29 apart, so the lower edge of one, for instance 659, stays 5
    // units clear of the next at 664.
    const float badgeTops[] = {635.0f, 664.0f, 693.0f};
    for (const auto& theme : themes)
    {
        useTheme(theme);
        for (int gate = 0; gate < 3; ++gate)
        {
            // For gate 1 the flags become false, true, false when active and true, false, true
            // when not, so a badge wired to a neighbour's flag fails in both rounds.
            for (const bool active : {true, false})
            {
                SCOPED_TRACE(testing::Message()
                             << theme.name << ", gate " << gate << (active ? " on" : " off"));
                // Every other badge shows the opposite state, so each badge must follow its own flag.
                setGateFlags(active == (gate == 0), active == (gate == 1), active == (gate == 2));
                render();
                const float top = badgeTops[gate];
                // A working badge is a translucent accent over the button colour, so its expected
                // fill has to be mixed; an idle one has a colour of its own in the table.
                const auto fill = active ? activeBadgeOver(theme.buttonColour) : theme.idleBadgeFill;
                EXPECT_TRUE(near(at(460.0f, top + 12.0f), fill)) << "fill";
                EXPECT_TRUE(near(at(540.0f, top + 12.0f), fill)) << "fill";
                EXPECT_TRUE(near(at(500.0f, top), active ? accent : theme.idleBadgeOutline)) << "outline";
                EXPECT_TRUE(near(at(500.0f, top + 24.0f), active ? accent : theme.idleBadgeOutline))
                    << "outline";
                // The text is sought 4 units inside the upper and lower edges. This keeps the
                // outline out of the area, where its accent colour could be taken for the ink.
                EXPECT_TRUE(near(inkIn({470.0f, top + 4.0f, 60.0f, 16.0f}, fill),
                                 active ? theme.primaryText : theme.secondaryText))
                    << "text";
            }
        }
    }
}

TEST_P(EditorPainting, LearnBarGrowsRedWhileLearningAndShowsGreenOtherwise)
{
    const struct
    {
        // With the progress held between 0 and 1 the end is 54 + 166 * progress: 0.5 gives 137 and
        // 1 gives 220. -0.5 must look like 0, and 2 like 1.
        float progress;
        float filledUpTo; // canvas x; the track starts at 54 and is 166 long
    } cases[] = {{0.0f, 54.0f}, {-0.5f, 54.0f}, {0.5f, 54.0f + 83.0f}, {1.0f, 220.0f}, {2.0f, 220.0f}};

    for (const auto& theme : themes)
    {
        useTheme(theme);
        for (const bool learning : {true, false})
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE(testing::Message()
                             << theme.name << ", progress " << c.progress << (learning ? ", learning" : ""));
                testing_support::showLearning(processor, learning, c.progress);
                render();
                // The probes run from 58 to 214, inside the ends of the track at 54 and 220. At
                // half progress only x = 138 is skipped below, 1 unit from the end at 137; 134 is
                // exactly 3 away and still has to show the fill.
                for (float x = 58.0f; x < 218.0f; x += 4.0f)
                {
                    // Keep clear of the rounded end of the fill.
                    if (std::abs(x - c.filledUpTo) < 3.0f)
                        continue;
                    const auto expected =
                        x < c.filledUpTo ? (learning ? red : brightGreen) : theme.progressTrack;
                    EXPECT_TRUE(near(at(x, 570.0f), expected)) << "x " << x;
                }
            }
        }
    }
}

TEST_P(EditorPainting, GateSectionsLightTheirActiveLabelWithTheirFlag)
{
    // The sections are 242 units wide and touch, so each left edge is the one before plus 242.
    const float sectionLefts[] = {258.0f, 500.0f, 742.0f};
    for (const auto& theme : themes)
    {
        useTheme(theme);
        for (const bool active : {true, false})
        {
            SCOPED_TRACE(testing::Message() << theme.name << (active ? ", gates on" : ", gates off"));
            // Gate B is the odd one out, so each label must follow its own flag.
            setGateFlags(active, !active, active);
            render();
            for (int gate = 0; gate < 3; ++gate)
            {
                const float x = sectionLefts[gate];
                const bool lit = gate == 1 ? !active : active;
                // The area is 122 wide and starts 60 in, which centres it in the section. The
                // ground passed in is the panel fill, as this label stands on the panel and not on
                // a box.
                EXPECT_TRUE(near(inkIn({x + 60.0f, 528.0f, 122.0f, 22.0f}, theme.panelFill),
                                 lit ? accent : theme.secondaryText))
                    << "ACTIVE of gate " << gate;
                // The value box under the knob, its readout in the accent colour.
                EXPECT_TRUE(near(at(x + 44.0f, 489.0f), theme.buttonColour)) << "value box of gate " << gate;
                // The box reaches from x + 38 to x + 204. Its fill is probed at x + 44, left of
                // the area searched here, so the readout's glyphs and the fill probe do not meet.
                EXPECT_TRUE(near(inkIn({x + 60.0f, 472.0f, 122.0f, 34.0f}, theme.buttonColour), accent))
                    << "readout of gate " << gate;
            }
        }
    }
}

TEST_P(EditorPainting, TailTimeTakesTheAccentColourOnlyWhileTailIsOn)
{
    for (const auto& theme : themes)
    {
        useTheme(theme);
        for (const bool tail : {true, false})
        {
            SCOPED_TRACE(testing::Message() << theme.name << (tail ? ", tail on" : ", tail off"));
            // The picture is taken without a tick, so the colour must follow the parameter at the
            // next paint.
            testing_support::setParameter(processor, "tail", tail ? 1.0f : 0.0f);
            render();
            EXPECT_TRUE(near(inkIn({856.0f, 572.0f, 72.0f, 18.0f}, theme.panelFill),
                             tail ? accent : theme.secondaryText));
        }
    }
}

namespace texts
{
enum Role
{
    primary,
    secondary,
    accentColour
};

// Box and height are in canvas units. The test scales the expected positions to the window, so one
// list serves every width.
struct Text
{
    const char* text; // UTF-8
    juce::Rectangle<float> box;
    bool bold;
    float height;
    Role colour;
    juce::Justification justification;
};

const auto left = juce::Justification::centredLeft;
const auto centre = juce::Justification::centred;
const auto right = juce::Justification::centredRight;

// Every text of the picture in drawing order, for a window with Gate A and Gate C working, Gate B idle,
// TAIL off and the knobs at hiss 0.42, Gate A 0.5, Gate B 0.35 (its default) and Gate C 0.05.
std::vector<Text> expected()
{
    // The order is part of the expectation, since the test walks the recorded glyphs in step with
    // this list. The two halves of the title meet at x = 505, the first set flush right against it
    // and the second starting there, each in its own colour.
    std::vector<Text> all = {
        {"Pell", {69, 20, 58, 42}, true, 25.0f, primary, left},
        {"ix", {119, 20, 40, 42}, true, 25.0f, accentColour, left},
        {"Still", {400, 18, 105, 42}, true, 33.0f, primary, right},
        {"moor", {505, 18, 82, 42}, true, 33.0f, accentColour, left},
        {"by Pellix", {0, 61, 1000, 22}, false, 13.0f, secondary, centre},
        {"1.1.1", {0, 82, 1000, 18}, true, 11.5f, secondary, centre},
        {"NOISE SUPPRESSOR", {16, 135, 242, 30}, true, 21.0f, primary, centre},
        {"REDUCTION", {16, 166, 242, 24}, true, 13.5f, secondary, centre},
        {"0%", {44, 430, 93, 24}, false, 13.0f, secondary, left},
        {"100%", {137, 430, 93, 24}, false, 13.0f, secondary, right},
        {"42%", {54, 468, 166, 42}, true, 18.0f, accentColour, centre},
    };
    // The escapes are the two UTF-8 bytes of a middle dot. The space after them also ends the
    // second escape, which would otherwise take in any hex digits that follow.
    const struct
    {
        float x;
        const char *title, *subtitle, *value;
        bool active;
    } gates[] = {{258, "GATE A", "SOFT \xc2\xb7 THRESHOLD", "-45.0 dB", true},
                 {500, "GATE B", "TIGHT \xc2\xb7 THRESHOLD", "-49.0 dB", false},
                 {742, "GATE C", "HARD \xc2\xb7 THRESHOLD", "-74.3 dB", true}};
    for (const auto& g : gates)
    {
        all.push_back({g.title, {g.x, 135, 242, 30}, true, 21.0f, primary, centre});
        all.push_back({g.subtitle, {g.x, 166, 242, 24}, true, 13.5f, secondary, centre});
        // The readout box is inset by 38 on both sides: 38 + 166 + 38 = 242, the width of the
        // section.
        all.push_back({g.value, {g.x + 38, 468, 166, 42}, true, 18.0f, accentColour, centre});
        all.push_back(
            {"ACTIVE", {g.x, 528, 242, 22}, true, 12.5f, g.active ? accentColour : secondary, centre});
    }
    all.push_back({"85 ms", {856, 572, 72, 18}, true, 10.0f, secondary, left});
    for (const auto& [x, label] : {std::pair<float, const char*>{42, "INPUT"}, {593, "OUTPUT"}})
    {
        // The scale labels sit in adjoining boxes that together span the 365 units of the heading:
        // 42 + 60 + 60 + 50 + 153. The last is set flush right, which puts the 0 at the far end.
        all.push_back({label, {x, 639, 365, 24}, true, 13.5f, primary, left});
        all.push_back({"-60", {x, 695, 42, 18}, false, 10.5f, secondary, left});
        all.push_back({"-36", {x + 42, 695, 60, 18}, false, 10.5f, secondary, left});
        all.push_back({"-18", {x + 102, 695, 60, 18}, false, 10.5f, secondary, left});
        all.push_back({"-9", {x + 162, 695, 50, 18}, false, 10.5f, secondary, left});
        all.push_back({"0", {x + 212, 695, 153, 18}, false, 10.5f, secondary, right});
    }
    // The badge texts come after both meters. A and C are in the primary colour because their
    // gates work in this state, B in the secondary.
    all.push_back({"GATE A", {446, 635, 108, 24}, true, 11.0f, primary, centre});
    all.push_back({"GATE B", {446, 664, 108, 24}, true, 11.0f, secondary, centre});
    all.push_back({"GATE C", {446, 693, 108, 24}, true, 11.0f, primary, centre});
    return all;
}
} // namespace texts

TEST_P(EditorPainting, EveryTextStandsInItsBoxInItsFaceSizeAndColour)
{
    // These settings must agree with the state described at texts::expected(). Gate B's knob and
    // TAIL are left at their defaults, which the list relies on.
    setGateFlags(true, false, true);
    testing_support::setParameter(processor, "hiss", 0.42f);
    testing_support::setParameter(processor, "decimator", 0.5f);
    testing_support::setParameter(processor, "tight", 0.05f);
    const float s = (float)GetParam() / 1000.0f;

    for (const auto& theme : themes)
    {
        SCOPED_TRACE(theme.name);
        useTheme(theme);
        // Only the editor's own paint() is recorded, without its child components, so a text drawn
        // by a control would not appear here.
        const auto recording = recordDrawing(editor->getWidth(), editor->getHeight(),
                                             [this](juce::Graphics& g) { editor->paint(g); });

        // Runs on through all texts of a theme, so one glyph too many or out of place shows in
        // every text after it. A final value below the recorded count means something extra was
        // drawn.
        size_t next = 0;
        for (const auto& t : texts::expected())
        {
            const auto text = juce::String::fromUTF8(t.text);
            SCOPED_TRACE(text);
            const auto typeface =
                t.bold ? pellix::ui::interBoldTypeface() : pellix::ui::interRegularTypeface();
            juce::Font font(typeface);
            font.setHeight(t.height);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            // Fills offsets with one entry more than there are glyphs; the last is the full
            // advance, used below as the width of the line.
            font.getGlyphPositions(text, glyphs, offsets);

            // Where the justification puts the line: its advance and the font's height, placed in the box.
            const auto line = t.justification.appliedToRectangle(
                juce::Rectangle<float>(offsets.getLast(), font.getHeight()), t.box);
            const juce::Colour colour = t.colour == texts::primary     ? theme.primaryText
                                        : t.colour == texts::secondary ? theme.secondaryText
                                                                       : accent;

            // The same index reads the text and the glyphs, which needs a font that gives one
            // glyph for each character.
            for (int i = 0; i < glyphs.size(); ++i)
            {
                if (juce::CharacterFunctions::isWhitespace(text[i]))
                    continue; // spaces are advanced over, not drawn
                ASSERT_LT(next, recording.glyphs.size()) << "missing glyphs";
                const auto& drawn = recording.glyphs[next++];
                EXPECT_EQ(drawn.glyph, glyphs[i]) << "character " << i;
                EXPECT_EQ(drawn.font.getTypefacePtr(), typeface) << "character " << i;
                // The recorded font keeps its canvas height at every width, while the origins
                // below are in window pixels and need the factor s.
                EXPECT_FLOAT_EQ(drawn.font.getHeight(), t.height) << "character " << i;
                EXPECT_EQ(drawn.colour, colour) << "character " << i;
                // A text flush left in a box at 69 must start at 69 * 0.7 = 48.3 in the 700
                // window.
                EXPECT_NEAR(drawn.origin.x, (line.getX() + offsets[i]) * s, 0.02f) << "character " << i;
                EXPECT_NEAR(drawn.origin.y, (line.getY() + font.getAscent()) * s, 0.02f) << "character " << i;
            }
        }
        // Nothing else: in particular no ACTIVE label under the noise suppressor.
        EXPECT_EQ(next, recording.glyphs.size());
    }
}

// The pictures of both themes with everything lit, kept in the build folder for a look by eye.
TEST(EditorPictures, BothThemesAreWrittenAsPngs)
{
    // Must outlive the processor and the editor, so it comes first among the locals.
    juce::ScopedJuceInitialiser_GUI gui;
    StillmoorAudioProcessor processor;
    StillmoorAudioProcessorEditor editor(processor);
    processor.inputPeak = 0.5f;
    processor.outputPeak = 0.1f;
    processor.gateAActive = processor.gateBActive = processor.gateCActive = true;
    testing_support::showLearning(processor, true, 0.6f);
    testing_support::setParameter(processor, "tail", 1.0f);
    testing_support::setParameter(processor, "hiss", 0.42f);
    testing_support::setParameter(processor, "decimator", 0.5f);
    testing_support::setParameter(processor, "tight", 0.25f);

    const juce::File folder(STILLMOOR_ARTEFACT_DIR);
    ASSERT_TRUE(folder.createDirectory());
    for (const auto& theme : themes)
    {
        showTheme(editor, theme);
        // One timer tick, as the window gets within 33 ms: the meters and the buttons' state colours.
        EditorProbe{editor}.tick();
        const auto file = folder.getChildFile(juce::String("editor-") + theme.name + ".png");
        // A FileOutputStream on an existing file continues at its end, so without this a second
        // run would append to the old picture.
        file.deleteFile();
        {
            // The enclosing block closes the stream, and with that flushes it, before the file is
            // read back.
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk());
            ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(
                editor.createComponentSnapshot(editor.getLocalBounds()), out));
        }
        const auto written = juce::ImageFileFormat::loadFrom(file);
        // No size was set on this editor and the snapshot is taken at scale 1, so this also pins
        // the opening size to 1000 x 750. A file that cannot be decoded gives an image of width 0
        // and stops the test here.
        ASSERT_EQ(written.getWidth(), 1000);
        ASSERT_EQ(written.getHeight(), 750);
        EXPECT_TRUE(near(written.getPixelAt(0, 0), theme.background)) << theme.name;
    }
}
} // namespace

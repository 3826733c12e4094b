/*
 * Exercises the profile menu panel and the profile button on their own, with made-up mouse events
 * and recorded drawing instead of an editor. The fixture's onSelect collects item numbers, so a
 * press is judged by what it reports, while the hover tests read hoveredRow and the cursor. Layout
 * and text share one scale, the panel height over 156 but at least 0.65, and three equal rows fill
 * the space between margins of 9 scaled pixels at top and bottom. Items count from 1 with 0 for
 * none, rows from 0 with -1 for none.
 */
#include "ui/EditorTestHelpers.h"
#include "ui/RecordingGraphics.h"

using namespace testing_support;

namespace
{
using Panel = StillmoorAudioProcessorEditor::ProfileMenuPanel;

class ProfileMenuTest : public GuiTest
{
protected:
    ProfileMenuTest()
    {
        panel.setSize(238, 156);
        panel.setVisible(true); // as the editor shows it
        panel.onSelect = [this](int item) { selected.push_back(item); };
    }

    // The item a left press at this height selects, 0 for none.
    int pressAt(float y, float x = 100.0f, juce::ModifierKeys mods = leftButton)
    {
        // Emptied first, so an earlier press cannot be read as the result of this one.
        selected.clear();
        panel.mouseDown(mouseEvent(panel, {x, y}, mods));
        EXPECT_LE(selected.size(), 1u);
        return selected.empty() ? 0 : selected.front();
    }

    // The panel keeps the row that a move sets, so a paint that follows shows it as hovered.
    void moveTo(float y) { panel.mouseMove(mouseEvent(panel, {100.0f, y}, {})); }

    // What the panel draws.
    Recording paintPanel()
    {
        return recordDrawing(panel.getWidth(), panel.getHeight(),
                             [this](juce::Graphics& g) { panel.paint(g); });
    }

    Panel panel;
    std::vector<int> selected;
};

bool isPointingHand(juce::Component& c)
{
    return c.getMouseCursor() == juce::MouseCursor(juce::MouseCursor::PointingHandCursor);
}
} // namespace

TEST_F(ProfileMenuTest, PressOnARowSelectsItsItem)
{
    struct Case
    {
        int height;
        bool hasProfile;
        float y;
        int item;
    };
    // A row owns its top edge but not its bottom one: 55.0 is item 2 while 54.9 is still item 1.
    // At height 100 the margin is 0.65 * 9 = 5.85 and a row is (100 - 11.7) / 3 = 29.43, so the
    // first boundary is 35.28, between the tested 35.2 and 35.4. Without a profile the second and
    // third rows report 0.
    const Case cases[] = {
        // 156 high: rows of 46 from y = 9.
        {156, true, 8.0f, 0},
        {156, true, 9.0f, 1},
        {156, true, 54.9f, 1},
        {156, true, 55.0f, 2},
        {156, true, 101.0f, 3},
        {156, true, 146.9f, 3},
        {156, true, 147.0f, 0},
        {156, false, 9.0f, 1},
        {156, false, 60.0f, 0},
        {156, false, 146.0f, 0},
        // 100 high: scale 0.65 (not 100 / 156), rows of 29.43 from y = 5.85 to 94.15.
        {100, true, 5.8f, 0},
        {100, true, 5.9f, 1},
        {100, true, 35.2f, 1},
        {100, true, 35.4f, 2},
        {100, true, 94.1f, 3},
        {100, true, 94.2f, 0},
    };

    for (const auto& c : cases)
    {
        panel.setSize(238, c.height);
        panel.hasProfile = c.hasProfile;
        EXPECT_EQ(pressAt(c.y), c.item)
            << "height " << c.height << " y " << c.y << " profile " << c.hasProfile;
    }
}

// The row depends on y alone: -40 and 500 lie outside the 238 wide panel and still select.
TEST_F(ProfileMenuTest, OnlyALeftPressSelectsAndTheSideDoesNotMatter)
{
    panel.hasProfile = true;
    EXPECT_EQ(pressAt(30.0f, -40.0f), 1);
    EXPECT_EQ(pressAt(120.0f, 500.0f), 3);
    EXPECT_EQ(pressAt(30.0f, 100.0f, rightButton), 0);
    EXPECT_TRUE(panel.isVisible()); // hiding is the handler's job

    // Calling an empty std::function throws, so the panel has to test it before the call.
    panel.onSelect = nullptr;
    panel.mouseDown(mouseEvent(panel, {100.0f, 30.0f}, leftButton)); // nothing to call, nothing happens
}

// hoveredRow follows the pointer onto disabled rows too; it is the hand cursor that depends on
// hasProfile.
TEST_F(ProfileMenuTest, PointingAtRowsTracksTheRowAndShowsAHandOnlyOverEnabledOnes)
{
    struct Case
    {
        bool hasProfile;
        float y;
        int row;
        bool hand;
    };
    const Case cases[] = {
        {false, 30.0f, 0, true},  {false, 60.0f, 1, false},  {false, 120.0f, 2, false},
        {false, 4.0f, -1, false}, {true, 30.0f, 0, true},    {true, 60.0f, 1, true},
        {true, 120.0f, 2, true},  {true, 150.0f, -1, false},
    };

    for (const auto& c : cases)
    {
        panel.hasProfile = c.hasProfile;
        moveTo(c.y);
        EXPECT_EQ(panel.hoveredRow, c.row) << "y " << c.y << " profile " << c.hasProfile;
        EXPECT_EQ(isPointingHand(panel), c.hand) << "y " << c.y << " profile " << c.hasProfile;
    }

    moveTo(60.0f);
    // This y still lies in row 1, so leaving has to clear the row outright instead of looking it
    // up from the position.
    panel.mouseExit(mouseEvent(panel, {300.0f, 60.0f}, {}));
    EXPECT_EQ(panel.hoveredRow, -1);
    EXPECT_FALSE(isPointingHand(panel));
}

TEST_F(ProfileMenuTest, HoveredEnabledRowIsHighlightedWithAMarker)
{
    panel.hasProfile = true;
    moveTo(60.0f); // row 1: 55 to 101, middle 78
    auto drawn = paintPanel();

    const auto highlight = drawn.fillsOf(juce::Colour(0x212793ff));
    ASSERT_EQ(highlight.size(), 1u);
    // Inset 2.5 from the row's top and bottom and 10 from the panel's sides: 55 + 2.5 = 57.5 and
    // 238 - 20 = 218.
    EXPECT_EQ(highlight[0].bounds, juce::Rectangle<float>(10.0f, 57.5f, 218.0f, 41.0f));

    const auto accent = drawn.fillsOf(juce::Colour(0xff2793ff));
    ASSERT_EQ(accent.size(), 2u); // the marker bar and the dot
    // Recorded in drawing order, bar before dot. Both are centred on the row's middle: 67 + 22 / 2
    // and 75 + 6 / 2 are 78.
    EXPECT_EQ(accent[0].bounds, juce::Rectangle<float>(12.0f, 67.0f, 3.0f, 22.0f));
    EXPECT_EQ(accent[1].bounds, juce::Rectangle<float>(24.0f, 75.0f, 6.0f, 6.0f));

    for (const auto& glyph : drawn.glyphs)
    {
        // Turns a glyph's origin back into its row: heights from 55 up to 101 give 1.
        const auto row = (int)((glyph.origin.y - 9.0f) / 46.0f);
        EXPECT_EQ(glyph.colour, juce::Colour(row == 1 ? 0xff2793ff : 0xffedf2f7)) << "row " << row;
    }
}

// hasProfile is not set here, so the test also relies on a new panel starting without a profile.
TEST_F(ProfileMenuTest, WithoutAProfileSaveAndClearAreDimmedAndNeverHighlighted)
{
    struct Theme
    {
        bool light;
        juce::uint32 panelFill, enabledText, disabledText, enabledDot, disabledDot;
    };
    for (const auto& theme : {Theme{false, 0xff171d24, 0xffedf2f7, 0x8c9ca8b7, 0xff6f8296, 0xff3e4955},
                              Theme{true, 0xffeef2f4, 0xff172029, 0x8c35434d, 0xff65737e, 0xffa7b2bb}})
    {
        panel.isLight = theme.light;
        moveTo(60.0f); // on "SAVE PROFILE", disabled
        // Confirms that the pointer is on the disabled row; otherwise the missing highlight below
        // would prove nothing.
        ASSERT_EQ(panel.hoveredRow, 1);
        auto drawn = paintPanel();

        EXPECT_TRUE(drawn.fillsOf(juce::Colour(0x212793ff)).empty());
        EXPECT_TRUE(drawn.fillsOf(juce::Colour(0xff2793ff)).empty());
        EXPECT_EQ(drawn.fillsOf(juce::Colour(theme.enabledDot)).size(), 1u);
        EXPECT_EQ(drawn.fillsOf(juce::Colour(theme.disabledDot)).size(), 2u);

        const auto fill = drawn.fillsOf(juce::Colour(theme.panelFill));
        ASSERT_EQ(fill.size(), 1u);
        EXPECT_EQ(fill[0].bounds, juce::Rectangle<float>(1.0f, 1.0f, 236.0f, 154.0f));

        int rowsSeen[3] = {};
        for (const auto& glyph : drawn.glyphs)
        {
            // Clamped because the row indexes the three counters, and an origin outside the rows
            // would otherwise reach past them.
            const auto row = juce::jlimit(0, 2, (int)((glyph.origin.y - 9.0f) / 46.0f));
            ++rowsSeen[row];
            EXPECT_EQ(glyph.colour, juce::Colour(row == 0 ? theme.enabledText : theme.disabledText))
                << "row " << row << (theme.light ? " light" : " dark");
        }
        // "LOAD PROFILE", "SAVE PROFILE", "CLEAR PROFILE" without their spaces.
        EXPECT_EQ(rowsSeen[0], 11);
        EXPECT_EQ(rowsSeen[1], 11);
        EXPECT_EQ(rowsSeen[2], 12);
    }
}

TEST_F(ProfileMenuTest, RowTextIsBoldAndScalesWithThePanel)
{
    // The height is 15.5 times the scale: 234 / 156 = 1.5 gives 23.25, while 60 / 156 = 0.38 is
    // raised to 0.65 and gives 10.075.
    for (const auto& [height, fontHeight] :
         {std::pair{156, 15.5f}, std::pair{234, 23.25f}, std::pair{60, 10.075f}})
    {
        panel.setSize(238, height);
        auto drawn = paintPanel();
        ASSERT_FALSE(drawn.glyphs.empty());
        for (const auto& glyph : drawn.glyphs)
        {
            EXPECT_NEAR(glyph.font.getHeight(), fontHeight, 1e-3f) << height;
            EXPECT_FLOAT_EQ(glyph.font.getExtraKerningFactor(), 0.035f);
            EXPECT_EQ(glyph.font.getTypefacePtr().get(), pellix::ui::interBoldTypeface().get());
        }
    }
}

TEST_F(GuiTest, PopupClickOnTheProfileButtonNeverPressesOrClicksIt)
{
    ProfileTextButton button("NOISE PROFILE");
    button.setSize(166, 42);
    button.setVisible(true);
    int clicks = 0, popups = 0;
    button.onClick = [&clicks] { ++clicks; };

    // No handler yet: the popup click is swallowed all the same.
    click(button, rightButton);
    EXPECT_EQ(clicks, 0);

    button.onRightClick = [&popups] { ++popups; };
    const juce::Point<float> centre{83.0f, 21.0f};
    // Control with the left button counts as a popup click too. Down and up are sent separately so
    // the pressed state can be checked in between, and the pair may call onRightClick just once.
    button.mouseDown(mouseEvent(button, centre, controlLeftButton));
    EXPECT_FALSE(button.isDown());
    button.mouseUp(mouseEvent(button, centre, controlLeftButton));
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(clicks, 0);

    // A plain left click must still work after popup clicks, and must not reach onRightClick.
    click(button, leftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(popups, 1);
}

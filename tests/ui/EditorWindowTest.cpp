/*
 * Drives a real editor attached to a real processor and checks its layout, colours, texts, meters
 * and mouse handling. Most tests put a state into the processor or a parameter, call the probe's
 * tick() in place of the timer, and then read the controls. Clicks, drags and parameter links are
 * checked without a tick, because they have to act at once. Within a test one editor lives through
 * all table rows, so theme, parameters and learn state carry over from row to row.
 */
#include "ui/EditorTestHelpers.h"

#include <map>
#include <string>

using namespace testing_support;

namespace
{
// One row of the layout table: a control's name and its expected bounds at three window widths.
struct Bounds
{
    const char* component;
    juce::Rectangle<int> atWidth700, atWidth1000, atWidth1800;
};

// The editor's child components by the names the layout table uses.
std::map<std::string, juce::Component*> controlsOf(EditorProbe& probe)
{
    // The pointers refer to members of the editor and are valid only while it lives. Every name in
    // the layout table needs an entry here, since the tests look names up with at(), which throws
    // for an unknown one.
    return {{"hiss", &probe.hissSlider()},       {"decimator", &probe.decimatorSlider()},
            {"gate", &probe.gateSlider()},       {"tight", &probe.tightSlider()},
            {"profile", &probe.profileButton()}, {"menu", &probe.profileMenu()},
            {"tail", &probe.tailButton()},       {"tailLength", &probe.tailLengthSlider()},
            {"theme", &probe.themeButton()},     {"bypass", &probe.bypassButton()}};
}

// Design rectangles times width / 1000, each value rounded to the nearest integer, ties to even.
const Bounds layout[] = {
    {"hiss", {24, 140, 144, 144}, {34, 200, 205, 205}, {62, 360, 369, 369}},
    {"decimator", {194, 140, 144, 144}, {276, 200, 205, 205}, {498, 360, 369, 369}},
    {"gate", {363, 140, 144, 144}, {518, 200, 205, 205}, {933, 360, 369, 369}},
    {"tight", {532, 140, 144, 144}, {760, 200, 205, 205}, {1369, 360, 369, 369}},
    {"profile", {38, 364, 116, 29}, {54, 520, 166, 42}, {97, 936, 299, 76}},
    {"menu", {38, 405, 167, 109}, {54, 578, 238, 156}, {97, 1040, 428, 281}},
    {"tail", {484, 396, 70, 20}, {692, 566, 100, 28}, {1246, 1019, 180, 50}},
    {"tailLength", {559, 386, 38, 38}, {798, 552, 54, 54}, {1436, 994, 97, 97}},
    {"theme", {42, 49, 45, 17}, {60, 70, 64, 24}, {108, 126, 115, 43}},
    {"bypass", {601, 19, 78, 24}, {858, 27, 112, 34}, {1544, 49, 202, 61}},
};
} // namespace

TEST_F(EditorTest, OpensDarkAt1000By750WithItsControlsInPlace)
{
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 750);
    EXPECT_FALSE(probe.isLightTheme());
    EXPECT_EQ(probe.themeButton().getButtonText(), "LIGHT");
    // The menu is hidden but already laid out, so its row in the table is checked like the others.
    EXPECT_FALSE(probe.profileMenu().isVisible());
    auto controls = controlsOf(probe);
    for (const auto& row : layout)
        EXPECT_EQ(controls.at(row.component)->getBounds(), row.atWidth1000) << row.component;
}

TEST_F(EditorTest, LayoutScalesWithTheWindowWidth)
{
    auto controls = controlsOf(probe);
    // The width goes down, up and back to the opening size, so a layout that scaled the previous
    // bounds instead of the design would show accumulated rounding in the last pass.
    for (const auto& [width, height] : {std::pair{700, 525}, std::pair{1800, 1350}, std::pair{1000, 750}})
    {
        editor->setSize(width, height);
        for (const auto& row : layout)
        {
            // The outer columns can't be computed from the 1000 column, because the design values
            // have fractions. The hiss knob's x is 34 at width 1000, yet 34 * 1.8 = 61.2 would
            // round to 61 where the table has 62.
            const auto expected =
                width == 700 ? row.atWidth700 : (width == 1800 ? row.atWidth1800 : row.atWidth1000);
            EXPECT_EQ(controls.at(row.component)->getBounds(), expected)
                << row.component << " at width " << width;
        }
    }
}

TEST_F(EditorTest, WindowKeepsFourToThreeWithinItsSizeLimits)
{
    ASSERT_NE(editor->getConstrainer(), nullptr);
    EXPECT_TRUE(editor->isResizable());

    // In turn: too small, too large, too wide for its height, too tall for its width, and the two
    // limits themselves.
    const juce::Rectangle<int> requests[] = {{0, 0, 500, 300},  {0, 0, 2400, 2000}, {0, 0, 1200, 750},
                                             {0, 0, 800, 1000}, {0, 0, 700, 525},   {0, 0, 1800, 1350}};
    for (const auto& request : requests)
    {
        // Unlike setSize(), this call passes the request through the constrainer, which is what
        // enforces limits and ratio.
        editor->setBoundsConstrained(request);
        const auto w = editor->getWidth();
        const auto h = editor->getHeight();
        EXPECT_GE(w, 700) << request.toString();
        EXPECT_LE(w, 1800) << request.toString();
        EXPECT_GE(h, 525) << request.toString();
        EXPECT_LE(h, 1350) << request.toString();
        // Whole pixels can't always hit 4:3 exactly. At the smallest size one pixel of height
        // moves the ratio by about 0.0025 (700 / 526 = 1.3308), which the tolerance still admits.
        EXPECT_NEAR((double)w / (double)h, 4.0 / 3.0, 0.003) << request.toString();
    }

    // The loop only proves that sizes stay inside the limits; these two requests must land exactly
    // on them.
    editor->setBoundsConstrained({0, 0, 500, 300});
    EXPECT_EQ(editor->getBounds().getWidth(), 700);
    editor->setBoundsConstrained({0, 0, 2400, 2000});
    EXPECT_EQ(editor->getBounds().getWidth(), 1800);
}

TEST_F(EditorTest, ProfileButtonShowsTheLearnStateAndBlinksWhileLearning)
{
    using TB = juce::TextButton;
    auto& button = probe.profileButton();

    // One learn state at one clock reading, with the text and the ARGB colours it must produce.
    struct Case
    {
        bool light, learning, ready;
        juce::uint32 now;
        const char* text;
        juce::uint32 background, textColour;
    };
    // The blink has 500 ms halves, bright when now / 500 is even and dim when it is odd: 1700 /
    // 500 = 3, so dim. Both halves use the same red and differ only in alpha, and the theme
    // doesn't change it. The LOCKED and idle colours do depend on the theme.
    const Case cases[] = {
        {false, true, false, 0, "LEARNING", 0x2eff4e57, 0xffff4e57},
        {false, true, false, 499, "LEARNING", 0x2eff4e57, 0xffff4e57},
        {false, true, false, 500, "LEARNING", 0x0aff4e57, 0x59ff4e57},
        {false, true, false, 999, "LEARNING", 0x0aff4e57, 0x59ff4e57},
        {false, true, true, 1000, "LEARNING", 0x2eff4e57, 0xffff4e57}, // learning wins over a ready profile
        {true, true, true, 1700, "LEARNING", 0x0aff4e57, 0x59ff4e57},
        {false, false, true, 500, "LOCKED", 0x1a48d26b, 0xff48d26b},
        {true, false, true, 500, "LOCKED", 0x291d8a3e, 0xff1d8a3e},
        {false, false, false, 0, "NOISE PROFILE", 0xff131920, 0xff9ca8b7},
        {true, false, false, 0, "NOISE PROFILE", 0xffd7dee3, 0xff35434d},
    };

    for (const auto& c : cases)
    {
        // The theme button toggles, so it is clicked only when the row wants the other theme.
        if (probe.isLightTheme() != c.light)
            click(probe.themeButton(), leftButton);
        testing_support::showLearning(processor, c.learning, 0.0f);
        testing_support::showProfileReady(processor, c.ready);
        // A fixed clock makes the blink phase independent of real time. State and clock both have
        // to be in place before tick(), which derives text and colours from them.
        probe.setMillisecondCounter(c.now);
        probe.tick();

        const auto where =
            juce::String(c.text) + (c.light ? " light" : " dark") + " at " + juce::String(c.now);
        EXPECT_EQ(button.getButtonText(), c.text) << where;
        EXPECT_EQ(button.findColour(TB::buttonColourId), juce::Colour(c.background)) << where;
        EXPECT_EQ(button.findColour(TB::textColourOffId), juce::Colour(c.textColour)) << where;
    }
}

TEST_F(EditorTest, BlinkClockIsReadOnlyWhileLearning)
{
    int reads = 0;
    // This clock counts its calls, so the test sees whether tick() asked for the time at all.
    probe.setClock(
        [&reads]
        {
            ++reads;
            return 0u;
        });
    probe.tick();
    EXPECT_EQ(reads, 0);
    testing_support::showLearning(processor, true, 0.0f);
    probe.tick();
    // One reading per tick also means that a single time decides the whole blink state of that
    // tick.
    EXPECT_EQ(reads, 1);
}

TEST_F(EditorTest, TailAndBypassTogglesLightUpWhileOn)
{
    using TB = juce::TextButton;
    // Expected colours of both toggles when they share the same on or off state.
    struct Case
    {
        bool light, on;
        juce::uint32 tailBackground, tailText, bypassBackground, bypassText;
    };
    // The lit colours are the same in both themes; only the unlit ones change.
    const Case cases[] = {
        {false, true, 0x242793ff, 0xff2793ff, 0x24ff4e57, 0xffff4e57},
        {false, false, 0xff131920, 0xff9ca8b7, 0xff131920, 0xff9ca8b7},
        {true, true, 0x242793ff, 0xff2793ff, 0x24ff4e57, 0xffff4e57},
        {true, false, 0xffd7dee3, 0xff35434d, 0xffd7dee3, 0xff35434d},
    };

    for (const auto& c : cases)
    {
        if (probe.isLightTheme() != c.light)
            click(probe.themeButton(), leftButton);
        setParameter(processor, "tail", c.on ? 1.0f : 0.0f);
        setParameter(processor, "bypass", c.on ? 1.0f : 0.0f);
        probe.tick();

        for (auto [button, background, text] :
             {std::tuple{&probe.tailButton(), c.tailBackground, c.tailText},
              std::tuple{&probe.bypassButton(), c.bypassBackground, c.bypassText}})
        {
            const auto where = button->getName() + (c.on ? " on" : " off") + (c.light ? " light" : " dark");
            EXPECT_EQ(button->findColour(TB::buttonColourId), juce::Colour(background)) << where;
            // JUCE draws a text button with one colour pair when it is toggled on and another when
            // off. Both pairs must hold the colour of the current state, so that the drawing is
            // right whichever pair is picked.
            EXPECT_EQ(button->findColour(TB::buttonOnColourId), juce::Colour(background)) << where;
            EXPECT_EQ(button->findColour(TB::textColourOffId), juce::Colour(text)) << where;
            EXPECT_EQ(button->findColour(TB::textColourOnId), juce::Colour(text)) << where;
        }
        // The timer never renames the toggles.
        EXPECT_EQ(probe.tailButton().getButtonText(), "TAIL");
        EXPECT_EQ(probe.bypassButton().getButtonText(), "BYPASS");
    }
}

TEST_F(EditorTest, MetersRiseAtOnceAndFallByAFactorPerTick)
{
    // Relaxed order is enough, as each peak is a lone value that guards no other data.
    processor.inputPeak.store(0.5f, std::memory_order_relaxed);
    processor.outputPeak.store(0.25f, std::memory_order_relaxed);
    probe.tick();
    EXPECT_FLOAT_EQ(probe.shownInputLevel(), 0.5f);
    EXPECT_FLOAT_EQ(probe.shownOutputLevel(), 0.25f);

    processor.inputPeak.store(0.0f, std::memory_order_relaxed);
    processor.outputPeak.store(0.0f, std::memory_order_relaxed);
    probe.tick();
    // Each tick keeps 0.82 of the shown level when the peak is lower: 0.5 * 0.82 = 0.41, then 0.41
    // * 0.82 = 0.3362.
    EXPECT_NEAR(probe.shownInputLevel(), 0.41f, 1e-6f);
    EXPECT_NEAR(probe.shownOutputLevel(), 0.205f, 1e-6f);
    probe.tick();
    EXPECT_NEAR(probe.shownInputLevel(), 0.3362f, 1e-6f);

    // The decayed level would be 0.3362 * 0.82 = 0.2757, so the higher new peak of 0.4 replaces it
    // at once.
    processor.inputPeak.store(0.4f, std::memory_order_relaxed);
    probe.tick();
    EXPECT_FLOAT_EQ(probe.shownInputLevel(), 0.4f);
}

TEST_F(EditorTest, ThemeButtonSwitchesEveryColourAndNamesTheOtherTheme)
{
    using TB = juce::TextButton;
    struct Expected
    {
        bool light;
        const char* themeText;
        juce::uint32 buttonColour, secondaryText;
    };

    // The order of the rows matters: the editor opens dark, so the first click gives the light
    // theme and the second returns to dark.
    for (const auto& expected :
         {Expected{true, "DARK", 0xffd7dee3, 0xff35434d}, Expected{false, "LIGHT", 0xff131920, 0xff9ca8b7}})
    {
        click(probe.themeButton(), leftButton);
        // There is no tick() after the click, so the click itself has to recolour everything
        // checked below.
        EXPECT_EQ(probe.isLightTheme(), expected.light);
        EXPECT_EQ(probe.themeButton().getButtonText(), expected.themeText);
        EXPECT_EQ(probe.themeButton().findColour(TB::buttonColourId), juce::Colour(expected.buttonColour));
        // The theme button keeps its blue text in both themes, unlike the other buttons.
        EXPECT_EQ(probe.themeButton().findColour(TB::textColourOffId), juce::Colour(0xff2793ff));
        // The cast gives all list elements one type, which a braced list in a range-for needs; the
        // profile button has a class of its own.
        for (juce::TextButton* button : {static_cast<juce::TextButton*>(&probe.profileButton()),
                                         &probe.tailButton(), &probe.bypassButton()})
        {
            EXPECT_EQ(button->findColour(TB::buttonColourId), juce::Colour(expected.buttonColour));
            EXPECT_EQ(button->findColour(TB::textColourOffId), juce::Colour(expected.secondaryText));
        }
        EXPECT_EQ(probe.profileMenu().isLight, expected.light);
        EXPECT_EQ(probe.lookAndFeel().findColour(TB::buttonColourId), juce::Colour(expected.buttonColour));
    }
}

TEST_F(EditorTest, EveryNewEditorOpensDark)
{
    click(probe.themeButton(), leftButton);
    ASSERT_TRUE(probe.isLightTheme());
    // The old editor goes first, and from here on the fixture's probe refers to a destroyed
    // object, hence the new probe below. The processor stays the same, so a theme remembered there
    // would show up in the second editor.
    editor.reset();

    editor.reset(static_cast<StillmoorAudioProcessorEditor*>(processor.createEditor()));
    EditorProbe reopened{*editor};
    EXPECT_FALSE(reopened.isLightTheme());
    EXPECT_EQ(reopened.themeButton().getButtonText(), "LIGHT");
}

TEST_F(EditorTest, KnobsAndTogglesFollowTheParametersBothWays)
{
    // A parameter id, the knob attached to it and a value for the user's move.
    struct Knob
    {
        const char* id;
        juce::Slider& slider;
        double value;
    };
    const Knob knobs[] = {{"hiss", probe.hissSlider(), 0.25},
                          {"gate", probe.gateSlider(), 0.6},
                          {"tight", probe.tightSlider(), 0.125},
                          {"decimator", probe.decimatorSlider(), 0.9},
                          {"tailLength", probe.tailLengthSlider(), 420.0}};

    for (const auto& knob : knobs)
    {
        const auto& range = processor.parameters.getParameterRange(knob.id);
        EXPECT_DOUBLE_EQ(knob.slider.getMinimum(), range.start) << knob.id;
        EXPECT_DOUBLE_EQ(knob.slider.getMaximum(), range.end) << knob.id;

        // Synchronous notification runs the listeners before setValue() returns, so the parameter
        // can be read on the next line.
        knob.slider.setValue(knob.value, juce::sendNotificationSync);
        EXPECT_NEAR(parameterValue(processor, knob.id), knob.value, 1e-4) << knob.id << " moved by the user";

        // Three tenths of the range differs from the values set above, so a knob that ignored the
        // host would fail the check.
        const auto hostValue = range.start + 0.3 * (range.end - range.start);
        setParameter(processor, knob.id, (float)hostValue);
        EXPECT_NEAR(knob.slider.getValue(), hostValue, 1e-3) << knob.id << " moved by the host";
    }

    for (auto [id, button] :
         {std::pair{"tail", &probe.tailButton()}, std::pair{"bypass", &probe.bypassButton()}})
    {
        // The toggles start off, so one click has to switch both the button and its parameter on.
        click(*button, leftButton);
        EXPECT_TRUE(button->getToggleState()) << id;
        EXPECT_EQ(parameterValue(processor, id), 1.0f) << id << " switched by the user";

        setParameter(processor, id, 0.0f);
        EXPECT_FALSE(button->getToggleState()) << id << " switched by the host";
    }
}

TEST_F(EditorTest, KnobsTurnThroughTheSameArcAndDragSensitivity)
{
    for (auto* knob : {&probe.hissSlider(), &probe.gateSlider(), &probe.tightSlider(),
                       &probe.decimatorSlider(), &probe.tailLengthSlider()})
    {
        const auto rotary = knob->getRotaryParameters();
        EXPECT_EQ(knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        // JUCE measures these angles clockwise from the top. The arc runs from 225 degrees, lower
        // left, over the top to 495 degrees, lower right, a sweep of 270. The end lies beyond a
        // full turn so that it stays greater than the start.
        EXPECT_NEAR(rotary.startAngleRadians, 1.25 * juce::MathConstants<double>::pi, 1e-6);
        EXPECT_NEAR(rotary.endAngleRadians, 2.75 * juce::MathConstants<double>::pi, 1e-6);
        EXPECT_TRUE(rotary.stopAtEnd);
    }

    // 230 pixels of drag cover the whole range.
    auto& knob = probe.gateSlider();
    // The drag is relative to the value at the press, so the knob starts from 0.
    knob.setValue(0.0, juce::sendNotificationSync);
    const juce::Point<float> start{100.0f, 100.0f};
    knob.mouseDown(mouseEvent(knob, start, leftButton));
    // Up is negative y and raises the value: 115 / 230 = 0.5 of the range.
    knob.mouseDrag(mouseEvent(knob, start.translated(0.0f, -115.0f), leftButton, true));
    knob.mouseUp(mouseEvent(knob, start.translated(0.0f, -115.0f), leftButton, true));
    EXPECT_NEAR(parameterValue(processor, "gate"), 0.5f, 0.01f);
}

TEST_F(EditorTest, ControlsCarryTheirHelpTexts)
{
    // The texts are compared in full, so rewording one in the editor means changing it here too.
    EXPECT_EQ(probe.profileButton().getTooltip(),
              "Left click: learn / lock noise profile. Right click: load / save / clear profile.");
    EXPECT_EQ(probe.tailButton().getTooltip(), "Enable / disable final gate tail shaping.");
    EXPECT_EQ(probe.tailLengthSlider().getTooltip(), "Tail length: 0-1000 ms.");
    EXPECT_EQ(probe.themeButton().getTooltip(), "Switch between dark and light UI skins.");
    EXPECT_EQ(probe.bypassButton().getTooltip(), "Internal host-independent bypass.");
    EXPECT_EQ(probe.hissSlider().getTooltip(), "");
}

TEST_F(EditorTest, LeftClickOnTheProfileButtonRequestsOneLearnToggle)
{
    auto& suppressor = processor.noiseSuppressor;
    click(probe.profileButton(), leftButton);
    // The click only leaves a request in the exchange; learning itself starts when the processor
    // handles a block.
    EXPECT_TRUE(suppressor.profileExchange().isLearnToggleRequested());
    EXPECT_FALSE(probe.profileMenu().isVisible());

    // Two clicks before the next block count as one: learning starts and stays on.
    click(probe.profileButton(), leftButton);
    juce::AudioBuffer<float> block(2, 512);
    // A new AudioBuffer holds uninitialised samples, so it is cleared to give defined input.
    block.clear();
    processInBlocks(processor, block, 512);
    // Processing the block consumed the request. Had the two clicks been counted separately, they
    // would have cancelled out and left learning off.
    EXPECT_TRUE(suppressor.profileExchange().isLearning());
    EXPECT_FALSE(suppressor.profileExchange().isLearnToggleRequested());

    probe.setMillisecondCounter(0);
    // The button text follows the learn state only at a tick.
    probe.tick();
    EXPECT_EQ(probe.profileButton().getButtonText(), "LEARNING");
}

TEST_F(EditorTest, PopupClicksOnTheProfileButtonOpenAndCloseTheMenuWithoutLearning)
{
    auto& menu = probe.profileMenu();
    // JUCE itself treats ctrl with the left button as a popup click only on macOS, while this test
    // expects it on every platform. Each pass ends with the menu closed, so both start alike.
    for (const auto& mods : {rightButton, controlLeftButton})
    {
        click(probe.profileButton(), mods);
        EXPECT_TRUE(menu.isVisible());
        click(probe.profileButton(), mods);
        EXPECT_FALSE(menu.isVisible());
    }
    // A request stays pending until it is taken, so one check at the end covers all four clicks.
    EXPECT_FALSE(processor.noiseSuppressor.profileExchange().isLearnToggleRequested());
}

TEST_F(EditorTest, MenuTakesTheProfileStateOnlyWhenItOpens)
{
    auto& menu = probe.profileMenu();

    click(probe.profileButton(), rightButton);
    EXPECT_FALSE(menu.hasProfile);
    // The profile becomes ready while the menu is open, and even a tick must not change what the
    // open menu holds.
    testing_support::showProfileReady(processor, true);
    probe.tick();
    EXPECT_FALSE(menu.hasProfile);

    // The first of these clicks closes the menu, and the second opens it again with the current
    // state.
    click(probe.profileButton(), rightButton);
    click(probe.profileButton(), rightButton);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(menu.hasProfile);
}

TEST_F(EditorTest, MenuOpensInFrontOfTheControls)
{
    click(probe.profileButton(), rightButton);
    const auto& children = editor->getChildren();
    // JUCE paints children in list order, so a higher index means further in front.
    const auto menuIndex = children.indexOf(&probe.profileMenu());
    for (auto* control : std::initializer_list<juce::Component*>{&probe.hissSlider(), &probe.profileButton(),
                                                                 &probe.tailButton(), &probe.bypassButton()})
        EXPECT_GT(menuIndex, children.indexOf(control));
    EXPECT_TRUE(probe.profileMenu().getWantsKeyboardFocus());
}

TEST_F(EditorTest, ChoosingAMenuItemClosesTheMenu)
{
    // Without a ready profile the check after the choice would pass even if clearing did nothing.
    testing_support::showProfileReady(processor, true);
    auto& menu = probe.profileMenu();
    click(probe.profileButton(), rightButton);
    ASSERT_TRUE(menu.isVisible());

    // "CLEAR PROFILE", the third row.
    menu.mouseDown(mouseEvent(menu, {100.0f, 9.0f + 2.5f * 46.0f}, leftButton));
    // The press alone chooses, with no release. Its y is 9 + 115 = 124, the middle of the row from
    // 101 to 147.
    EXPECT_FALSE(menu.isVisible());
    // The profile is gone at once, before any block is processed; the button's text catches up at
    // the tick below.
    EXPECT_FALSE(processor.noiseSuppressor.profileExchange().isProfileReady());
    EXPECT_EQ(processor.noiseSuppressor.profileExchange().learnProgress(), 0.0f);

    probe.tick();
    EXPECT_EQ(probe.profileButton().getButtonText(), "NOISE PROFILE");
}

TEST_F(EditorTest, DraggingTheSuppressorKnobEndsLearningOnlyWhileLearning)
{
    auto& suppressor = processor.noiseSuppressor;
    auto& knob = probe.hissSlider();

    for (const bool learning : {false, true})
    {
        // Takes and drops any pending request, so that the final check sees only what this pass's
        // drag caused.
        suppressor.profileExchange().takeLearnRequest();
        testing_support::showLearning(processor, learning, 0.0f);
        // Read anew in each pass, because the second drag starts where the first one ended.
        const auto before = parameterValue(processor, "hiss");

        const juce::Point<float> start{100.0f, 100.0f};
        knob.mouseDown(mouseEvent(knob, start, leftButton));
        // 46 of the 230 pixels is 0.2 of the travel, well above the 0.1 demanded below.
        knob.mouseDrag(mouseEvent(knob, start.translated(0.0f, -46.0f), leftButton, true));
        knob.mouseUp(mouseEvent(knob, start.translated(0.0f, -46.0f), leftButton, true));

        EXPECT_GT(parameterValue(processor, "hiss"), before + 0.1f) << "learning " << learning;
        // Comparing with the loop variable covers both directions: a drag while learning must
        // request the toggle that ends it, and a drag otherwise must not, as a toggle would then
        // start learning.
        EXPECT_EQ(suppressor.profileExchange().isLearnToggleRequested(), learning) << "learning " << learning;
    }
}

/*
 * Paints the editor window on a canvas 1000 units wide and tells the frame cache which areas of
 * the picture can change. changingPictureParts gives the areas and readPictureKeys gives one
 * 64-bit key for each, both indexed by the same enum, while paint and its two helpers place the
 * changing pieces with the same rectangles. The atomic flags and the learn bar's state are
 * reported through noteDrawn as they are drawn, since they may have moved on after readPictureKeys
 * looked. A new changing element therefore needs an enum entry, a rectangle, a key and drawing
 * code that uses that rectangle.
 */
#include "PluginEditor.h"
#include "ui/EditorReadouts.h"

#include <atomic>
#include <cstring>

namespace
{
// Colours of the window itself, beside the palette that it shares with the controls.
struct WindowColours
{
    // The two themes fill these by position, so a colour added here has to be added at the same
    // place in both lists.
    juce::Colour background, divider, progressTrack, unlitSegment, idleBadgeFill, idleBadgeOutline;
};

// Both sets are built once, on first use, and live until the program ends, so a caller can hold
// the reference through a whole paint.
const WindowColours& windowColours(bool light)
{
    static const WindowColours lightColours{juce::Colour(0xffdfe4e7), juce::Colour(0xbf9eabb4),
                                            juce::Colour(0xffcbd3d9), juce::Colour(0xff929ea7),
                                            juce::Colour(0xffcfd7dc), juce::Colour(0xff87949d)};
    static const WindowColours darkColours{juce::Colour(0xff11171d), juce::Colour(0xbf33404d),
                                           juce::Colour(0xff18212a), juce::Colour(0xff2c3641),
                                           juce::Colour(0xff151c23), juce::Colour(0xff43505d)};
    return light ? lightColours : darkColours;
}

// The accent at a low alpha, the same in both themes.
const juce::Colour activeBadgeFill(0x242793ff);

// The learn bar has one green for both themes, the dark theme's.
const juce::Colour learnedBarColour = StillmoorLookAndFeel::palette(false).green;

// Four sections of 242 units fill the 968-unit panel that starts at 16: the last one runs from 742
// to 984 and leaves the same 16 units free on the right.
constexpr float designWidth = 1000.0f;
constexpr float sectionWidth = 242.0f;

// Where the pieces that show changing values stand on the canvas; the picture's parts are these areas.
constexpr float sectionLefts[] = {16.0f, 258.0f, 500.0f, 742.0f};
// Badges 24 units high at a pitch of 29 leave gaps of 5. The stack runs from 635 to 717, 15 units
// clear of the lower panel's edges at 620 and 732.
constexpr float badgeTops[] = {635.0f, 664.0f, 693.0f};
// Each meter is 365 units wide, so the input spans 42 to 407 and the output 593 to 958, mirrored
// about the canvas centre at 500.
const juce::Point<float> inputMeterCorner{42.0f, 639.0f}, outputMeterCorner{593.0f, 639.0f};
// Lines up with the first section's value box: 16 + 38 = 54, and the same width of 166.
const juce::Rectangle<float> learnBarTrack{54.0f, 568.0f, 166.0f, 4.0f};
const juce::Rectangle<float> tailReadoutBox{856.0f, 572.0f, 72.0f, 18.0f};

// Centred in the section, as 38 + 166 + 38 = 242. The frame redraws this same box when the knob's
// value changes, so the drawing and the part's area cannot drift apart.
juce::Rectangle<float> valueBox(float sectionLeft)
{
    return {sectionLeft + 38.0f, 468.0f, 166.0f, 42.0f};
}

juce::Rectangle<float> activeLabelBox(float sectionLeft)
{
    return {sectionLeft, 528.0f, sectionWidth, 22.0f};
}

// Centred on the canvas: 446 + 108 / 2 = 500.
juce::Rectangle<float> badgeBox(float top)
{
    return {446.0f, top, 108.0f, 24.0f};
}

// The segments' row, 29 units under the meter's label row.
juce::Rectangle<float> segmentRow(juce::Point<float> meterCorner)
{
    return {meterCorner.x, meterCorner.y + 29.0f, 365.0f, 22.0f};
}

void drawText(juce::Graphics& g, const juce::String& text, float x, float y, float width, float height,
              juce::Justification justification)
{
    g.drawText(text, juce::Rectangle<float>(x, y, width, height), justification, true);
}

// Relaxed order is enough because the flag only picks colours and keys here; no other data is read
// on the strength of it.
bool flag(const std::atomic<bool>& value)
{
    return value.load(std::memory_order_relaxed);
}

// The parts of the picture that show changing values, in the order of changingPictureParts.
enum PicturePart
{
    // The four readouts, the three gate labels and the three gate badges must each stay
    // consecutive and in section order, because changingPictureParts reaches them by adding an
    // index: gateALabelPart + 2 is gate C's label.
    hissReadoutPart,
    gateAReadoutPart,
    gateBReadoutPart,
    gateCReadoutPart,
    learnBarPart,
    gateALabelPart,
    gateBLabelPart,
    gateCLabelPart,
    tailReadoutPart,
    tailColourPart,
    inputMeterPart,
    outputMeterPart,
    gateABadgePart,
    gateBBadgePart,
    gateCBadgePart,
    // Has to stay last, since its value is the number of parts above it, 15, and sizes the list of
    // areas.
    pictureParts
};

using pellix::ui::EditorFrame;

// Takes the 64 bits of the value as they are, so two keys are equal exactly when the bits are. A
// conversion to an integer would turn 0.2 and 0.7 both into 0, and the move between them would go
// unseen.
EditorFrame::Key valueKey(double value)
{
    EditorFrame::Key key;
    std::memcpy(&key, &value, sizeof key);
    return key;
}

// The fill's bits take the low half and the learning flag bit 32, so neither can disturb the
// other: a fill of 0.5 is 0x3f000000, and 0x13f000000 while learning.
EditorFrame::Key learnBarKey(float fill, bool learning)
{
    std::uint32_t bits;
    std::memcpy(&bits, &fill, sizeof bits);
    return bits | (EditorFrame::Key{learning} << 32);
}

// paint also works with no frame attached; there is then nothing to keep keys for.
void noteDrawn(EditorFrame* frame, PicturePart part, EditorFrame::Key key)
{
    if (frame != nullptr)
        frame->noteDrawn(part, key);
}

// A flag as the picture reads it, noted for the frame as what its part shows.
bool shownFlag(EditorFrame* frame, PicturePart part, const std::atomic<bool>& value)
{
    // One load serves both the key and the drawing. With two loads the flag could change in
    // between, and the key would then describe a state that is not in the picture.
    const bool shown = flag(value);
    noteDrawn(frame, part, shown);
    return shown;
}
} // namespace

std::vector<juce::Rectangle<float>> StillmoorAudioProcessorEditor::changingPictureParts()
{
    // Each of the 15 entries is assigned below; one left out would stay an empty rectangle at the
    // origin.
    std::vector<juce::Rectangle<float>> areas(pictureParts);
    for (int section = 0; section < 4; ++section)
        areas[hissReadoutPart + section] = valueBox(sectionLefts[section]);
    for (int gate = 0; gate < 3; ++gate)
    {
        // The first section belongs to the noise suppressor, so gate 0 stands in section 1.
        areas[gateALabelPart + gate] = activeLabelBox(sectionLefts[gate + 1]);
        areas[gateABadgePart + gate] = badgeBox(badgeTops[gate]);
    }
    areas[learnBarPart] = learnBarTrack;
    // One box, two parts: the tail length takes all 64 bits of its key, so the toggle state that
    // picks the text's colour needs a key of its own.
    areas[tailReadoutPart] = areas[tailColourPart] = tailReadoutBox;
    areas[inputMeterPart] = segmentRow(inputMeterCorner);
    areas[outputMeterPart] = segmentRow(outputMeterCorner);
    return areas;
}

// The entries are written by index without a resize, so the caller must pass at least pictureParts
// of them. Each key has to follow what paint shows: a key that misses a change leaves an old
// picture standing, and one that changes too often costs needless redraws.
void StillmoorAudioProcessorEditor::readPictureKeys(EditorFrame::Keys& keys) const
{
    const auto& exchange = audioProcessor.noiseSuppressor.profileExchange();
    keys[hissReadoutPart] = valueKey(hissSlider.getValue());
    keys[gateAReadoutPart] = valueKey(decimatorSlider.getValue());
    keys[gateBReadoutPart] = valueKey(gateSlider.getValue());
    keys[gateCReadoutPart] = valueKey(tightSlider.getValue());
    const float fill = pellix::ui::learnBarFill(exchange.learnProgress());
    // An empty bar shows no colour, so learning counts only once something is filled. paint builds
    // its key by the same rule, and the two have to agree.
    keys[learnBarPart] = learnBarKey(fill, fill > 0.0f && exchange.isLearning());
    keys[gateALabelPart] = keys[gateABadgePart] = flag(audioProcessor.gateAActive);
    keys[gateBLabelPart] = keys[gateBBadgePart] = flag(audioProcessor.gateBActive);
    keys[gateCLabelPart] = keys[gateCBadgePart] = flag(audioProcessor.gateCActive);
    keys[tailReadoutPart] = valueKey(tailLengthSlider.getValue());
    keys[tailColourPart] = tailButton.getToggleState();
    // The key is the count of lit segments, not the level, so a level that wavers without lighting
    // or darkening a segment causes no redraw.
    keys[inputMeterPart] = (EditorFrame::Key)pellix::ui::litMeterSegments(shownInputLevel);
    keys[outputMeterPart] = (EditorFrame::Key)pellix::ui::litMeterSegments(shownOutputLevel);
}

void StillmoorAudioProcessorEditor::paint(juce::Graphics& g)
{
    using pellix::ui::fontOptions;
    const auto& palette = StillmoorLookAndFeel::palette(isLightTheme);
    const auto& colours = windowColours(isLightTheme);

    // Filled before scaling so that no window size leaves an edge uncovered.
    g.fillAll(colours.background);
    // From here on coordinates are canvas units: in a window 1500 wide, x = 500 lands on 750. Only
    // the width sets the scale; the height is not consulted.
    g.addTransform(juce::AffineTransform::scale((float)getWidth() / designWidth));

    g.setColour(palette.primaryText);
    g.drawEllipse(24.0f, 24.0f, 34.0f, 34.0f, 2.5f);
    g.setColour(palette.accent);
    g.drawLine(27.0f, 55.0f, 56.0f, 25.0f, 3.5f);

    g.setFont(fontOptions(25.0f, 1));
    g.setColour(palette.primaryText);
    drawText(g, "Pell", 69.0f, 20.0f, 58.0f, 42.0f, juce::Justification::centredLeft);
    g.setColour(palette.accent);
    // Both runs of this word are left-aligned, so the second starts at 119 however wide the first
    // turns out. A change of font or size means choosing that position again.
    drawText(g, "ix", 119.0f, 20.0f, 40.0f, 42.0f, juce::Justification::centredLeft);

    // The product name's two runs meet at x = 505 whatever the widths of their letters.
    g.setFont(fontOptions(33.0f, 1));
    g.setColour(palette.primaryText);
    drawText(g, "Still", 400.0f, 18.0f, 105.0f, 42.0f, juce::Justification::centredRight);
    g.setColour(palette.accent);
    drawText(g, "moor", 505.0f, 18.0f, 82.0f, 42.0f, juce::Justification::centredLeft);

    g.setColour(palette.secondaryText);
    g.setFont(fontOptions(13.0f));
    drawText(g, "by Pellix", 0.0f, 61.0f, designWidth, 22.0f, juce::Justification::centred);
    g.setFont(fontOptions(11.5f, 1));
    drawText(g, "1.1.1", 0.0f, 82.0f, designWidth, 18.0f, juce::Justification::centred);

    g.setColour(palette.panelFill);
    g.fillRoundedRectangle(16.0f, 105.0f, 968.0f, 500.0f, 12.0f);
    g.setColour(palette.outline);
    g.drawRoundedRectangle(16.0f, 105.0f, 968.0f, 500.0f, 12.0f, 1.2f);

    g.setColour(colours.divider);
    // Starts at 1 because the first section's left edge is the edge of the panel itself.
    for (int border = 1; border < 4; ++border)
        g.fillRect(sectionLefts[border], 190.0f, 1.0f, 370.0f);

    const auto column = [](float x) { return juce::Rectangle<float>(x, 105.0f, sectionWidth, 500.0f); };

    // The empty last text leaves the active label out, so the false before it has no effect.
    drawSection(g, column(sectionLefts[0]), "NOISE SUPPRESSOR", "REDUCTION", "0%", "100%",
                pellix::ui::percentReadout(hissSlider.getValue()), false, {});

    {
        const float fill =
            pellix::ui::learnBarFill(audioProcessor.noiseSuppressor.profileExchange().learnProgress());
        g.setColour(colours.progressTrack);
        g.fillRoundedRectangle(learnBarTrack, 2.0f);
        bool learning = false;
        // isLearning is asked only when there is a fill to colour, which keeps the flag in the key
        // false for an empty bar.
        if (fill > 0.0f)
        {
            learning = audioProcessor.noiseSuppressor.profileExchange().isLearning();
            g.setColour(learning ? palette.red : learnedBarColour);
            // The fill grows from the left edge: a share of 0.5 covers 83 of the 166 units.
            g.fillRoundedRectangle(learnBarTrack.withWidth(learnBarTrack.getWidth() * fill), 2.0f);
        }
        noteDrawn(frame, learnBarPart, learnBarKey(fill, learning));
    }

    // Each label takes the flag as it stands just before its own section is drawn.
    drawSection(g, column(sectionLefts[1]), "GATE A", juce::String::fromUTF8("SOFT \xc2\xb7 THRESHOLD"), {},
                {}, pellix::ui::gateAReadout(decimatorSlider.getValue()),
                shownFlag(frame, gateALabelPart, audioProcessor.gateAActive), "ACTIVE");
    drawSection(g, column(sectionLefts[2]), "GATE B", juce::String::fromUTF8("TIGHT \xc2\xb7 THRESHOLD"), {},
                {}, pellix::ui::gateBReadout(gateSlider.getValue()),
                shownFlag(frame, gateBLabelPart, audioProcessor.gateBActive), "ACTIVE");
    drawSection(g, column(sectionLefts[3]), "GATE C", juce::String::fromUTF8("HARD \xc2\xb7 THRESHOLD"), {},
                {}, pellix::ui::gateCReadout(tightSlider.getValue()),
                shownFlag(frame, gateCLabelPart, audioProcessor.gateCActive), "ACTIVE");

    // The tail's slider and toggle are not noted for the frame, nor are the knobs' values: the
    // keys that readPictureKeys took from the same controls just before the redraw stand for them.
    g.setFont(fontOptions(10.0f, 1));
    g.setColour(tailButton.getToggleState() ? palette.accent : palette.secondaryText);
    g.drawText(pellix::ui::tailReadout(tailLengthSlider.getValue()), tailReadoutBox,
               juce::Justification::centredLeft, true);

    g.setColour(palette.buttonColour);
    g.fillRoundedRectangle(16.0f, 620.0f, 968.0f, 112.0f, 12.0f);
    g.setColour(palette.outline);
    g.drawRoundedRectangle(16.0f, 620.0f, 968.0f, 112.0f, 12.0f, 1.2f);

    const auto meterArea = [](float x, float y) { return juce::Rectangle<float>(x, y, 365.0f, 74.0f); };
    drawSegmentMeter(g, meterArea(inputMeterCorner.x, inputMeterCorner.y), shownInputLevel, "INPUT");
    drawSegmentMeter(g, meterArea(outputMeterCorner.x, outputMeterCorner.y), shownOutputLevel, "OUTPUT");

    // The flags are loaded a second time here, so a badge can differ from its label within one
    // picture. As each is noted under its own part, the one that is behind no longer matches its
    // key and is found by itself.
    const struct
    {
        const char* name;
        bool active;
        float y;
    } badges[] = {{"GATE A", shownFlag(frame, gateABadgePart, audioProcessor.gateAActive), badgeTops[0]},
                  {"GATE B", shownFlag(frame, gateBBadgePart, audioProcessor.gateBActive), badgeTops[1]},
                  {"GATE C", shownFlag(frame, gateCBadgePart, audioProcessor.gateCActive), badgeTops[2]}};

    g.setFont(fontOptions(11.0f, 1));
    for (const auto& badge : badges)
    {
        // The corner radius of 12 is half the height, which makes the ends full half circles.
        const auto r = badgeBox(badge.y);
        g.setColour(badge.active ? activeBadgeFill : colours.idleBadgeFill);
        g.fillRoundedRectangle(r, 12.0f);
        g.setColour(badge.active ? palette.accent : colours.idleBadgeOutline);
        g.drawRoundedRectangle(r, 12.0f, 1.1f);
        g.setColour(badge.active ? palette.primaryText : palette.secondaryText);
        g.drawText(badge.name, r, juce::Justification::centred, true);
    }
}

// Only the left edge of the area is read: every section shares the same rows.
void StillmoorAudioProcessorEditor::drawSection(juce::Graphics& g, juce::Rectangle<float> area,
                                                const juce::String& title, const juce::String& subtitle,
                                                const juce::String& leftText, const juce::String& rightText,
                                                const juce::String& valueText, bool active,
                                                const juce::String& activeText) const
{
    using pellix::ui::fontOptions;
    const auto& palette = StillmoorLookAndFeel::palette(isLightTheme);
    const float x = area.getX();

    g.setColour(palette.primaryText);
    g.setFont(fontOptions(21.0f, 1));
    drawText(g, title, x, 135.0f, sectionWidth, 30.0f, juce::Justification::centred);

    g.setColour(palette.secondaryText);
    g.setFont(fontOptions(13.5f, 1));
    drawText(g, subtitle, x, 166.0f, sectionWidth, 24.0f, juce::Justification::centred);

    // The two range boxes meet under the middle of the knob.
    g.setFont(fontOptions(13.0f));
    drawText(g, leftText, x + 28.0f, 430.0f, 93.0f, 24.0f, juce::Justification::centredLeft);
    drawText(g, rightText, x + 121.0f, 430.0f, 93.0f, 24.0f, juce::Justification::centredRight);

    const auto box = valueBox(x);
    g.setColour(palette.buttonColour);
    g.fillRoundedRectangle(box, 8.0f);
    g.setColour(palette.outline);
    g.drawRoundedRectangle(box, 8.0f, 1.2f);

    g.setColour(palette.accent);
    g.setFont(fontOptions(18.0f, 1));
    g.drawText(valueText, box, juce::Justification::centred, true);

    if (activeText.isNotEmpty())
    {
        // The text is the same in both states; the colour alone tells whether the gate is active.
        g.setColour(active ? palette.accent : palette.secondaryText);
        g.setFont(fontOptions(12.5f, 1));
        g.drawText(activeText, activeLabelBox(x), juce::Justification::centred, true);
    }
}

// Only the top-left corner of the area is read: the meter has one fixed size.
void StillmoorAudioProcessorEditor::drawSegmentMeter(juce::Graphics& g, juce::Rectangle<float> area,
                                                     float level, const juce::String& label) const
{
    using pellix::ui::fontOptions;
    const auto& palette = StillmoorLookAndFeel::palette(isLightTheme);
    const auto& colours = windowColours(isLightTheme);
    const float x = area.getX();
    const float y = area.getY();

    g.setColour(palette.primaryText);
    g.setFont(fontOptions(13.5f, 1));
    drawText(g, label, x, y, 365.0f, 24.0f, juce::Justification::centredLeft);

    // 369 / 22 and 369 / 22 - 4: segments 4 units apart whose row spans the 365 units of the label row.
    constexpr float pitch = 16.772728f;
    constexpr float segmentWidth = 12.772727f;
    const auto row = segmentRow({x, y});
    // The same function makes the meter's key from the same shown level, so the picture and the
    // key agree on the count.
    const int lit = pellix::ui::litMeterSegments(level);
    for (int i = 0; i < pellix::ui::meterSegments; ++i)
    {
        g.setColour(i < lit ? palette.accent : colours.unlitSegment);
        g.fillRoundedRectangle(row.getX() + (float)i * pitch, row.getY(), segmentWidth, row.getHeight(),
                               1.7f);
    }

    // The scale's texts sit in fixed boxes, not over the segments of their levels.
    g.setColour(palette.secondaryText);
    g.setFont(fontOptions(10.5f));
    // The segments end at 29 + 22 = 51, which leaves 5 units above the scale.
    const float scaleY = y + 56.0f;
    drawText(g, "-60", x, scaleY, 42.0f, 18.0f, juce::Justification::centredLeft);
    drawText(g, "-36", x + 42.0f, scaleY, 60.0f, 18.0f, juce::Justification::centredLeft);
    drawText(g, "-18", x + 102.0f, scaleY, 60.0f, 18.0f, juce::Justification::centredLeft);
    drawText(g, "-9", x + 162.0f, scaleY, 50.0f, 18.0f, juce::Justification::centredLeft);
    // The five boxes add up to the segments' row, 42 + 60 + 60 + 50 + 153 = 365, so the
    // right-aligned 0 ends where the last segment does.
    drawText(g, "0", x + 212.0f, scaleY, 153.0f, 18.0f, juce::Justification::centredRight);
}

/*
 * Holds the two colour themes and draws the editor's buttons and knobs. setLightTheme stores the
 * theme and copies its palette into JUCE's colour ids, while the drawing methods read isLight
 * themselves for shades that are not in the palette. Sizes are derived from the control's own
 * size, so the same code serves any window scale, with lower limits that keep thin lines visible
 * on small controls.
 */
#include "PluginEditor.h"

namespace
{
// A rounded stroke for every arc of the knob.
juce::PathStrokeType roundStroke(float width)
{
    return juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Angles are in radians, clockwise from twelve o'clock, as JUCE's rotary sliders give them. The
// final true starts a new sub-path, so no line is drawn to the arc from elsewhere.
juce::Path arc(float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path path;
    path.addCentredArc(cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    return path;
}

juce::Rectangle<float> circle(float cx, float cy, float radius)
{
    return {cx - radius, cy - radius, 2.0f * radius, 2.0f * radius};
}
} // namespace

const StillmoorLookAndFeel::Palette& StillmoorLookAndFeel::palette(bool light)
{
    // Filled by position, so both lists must keep the order of the members of Palette.
    static const Palette lightPalette{juce::Colour(0xff2793ff), juce::Colour(0xff172029),
                                      juce::Colour(0xff35434d), juce::Colour(0xffeef2f4),
                                      juce::Colour(0xff87949d), juce::Colour(0xffd7dee3),
                                      juce::Colour(0xff1d8a3e), juce::Colour(0xffff4e57)};
    static const Palette darkPalette{juce::Colour(0xff2793ff), juce::Colour(0xffedf2f7),
                                     juce::Colour(0xff9ca8b7), juce::Colour(0xff171d24),
                                     juce::Colour(0xff303a45), juce::Colour(0xff131920),
                                     juce::Colour(0xff48d26b), juce::Colour(0xffff4e57)};
    return light ? lightPalette : darkPalette;
}

StillmoorLookAndFeel::StillmoorLookAndFeel()
{
    // Fills in the colour ids from the start, so that a control drawn before a theme is chosen
    // gets the dark one.
    setLightTheme(false);
}

StillmoorLookAndFeel::~StillmoorLookAndFeel() = default;

// Setting colours repaints nothing by itself; controls already on screen show the new theme at
// their next repaint.
void StillmoorLookAndFeel::setLightTheme(bool light)
{
    isLight = light;
    const auto& p = palette(light);
    setColour(juce::Slider::rotarySliderFillColourId, p.accent);
    setColour(juce::Slider::rotarySliderOutlineColourId, p.outline);
    setColour(juce::TextButton::buttonColourId, p.buttonColour);
    setColour(juce::TextButton::textColourOffId, p.secondaryText);
    setColour(juce::PopupMenu::backgroundColourId, p.panelFill);
    setColour(juce::PopupMenu::textColourId, p.primaryText);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0x2e2793ff));
    setColour(juce::PopupMenu::highlightedTextColourId, p.accent);
}

float StillmoorLookAndFeel::textButtonScale(int buttonHeight)
{
    // A height of 42 gives 1. A button 21 high would give 0.5 and is held at 0.6, and from 84
    // upwards the scale stays at 2.
    return juce::jlimit(0.6f, 2.0f, (float)buttonHeight / 42.0f);
}

void StillmoorLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted,
                                                bool shouldDrawButtonAsDown)
{
    const auto s = textButtonScale(button.getHeight());
    const auto corner = 8.0f * s;

    // Leaves room for the outline, half of whose width s falls outside this rectangle.
    auto r = button.getLocalBounds().toFloat().reduced(0.9f * s);
    if (shouldDrawButtonAsDown)
        r = r.translated(0.0f, 0.8f * s);

    const auto base = shouldDrawButtonAsHighlighted ? backgroundColour.brighter(isLight ? 0.035f : 0.07f)
                                                    : backgroundColour;

    // Drawn before the body, which covers all of the shadow but the strip that shows 1.7 units
    // below it.
    g.setColour(juce::Colour(isLight ? 0x21000000u : 0x3d000000u));
    g.fillRoundedRectangle(r.translated(0.0f, 1.7f * s), corner);

    g.setGradientFill(juce::ColourGradient(base.brighter(isLight ? 0.1f : 0.07f), r.getCentreX(), r.getY(),
                                           base.darker(isLight ? 0.08f : 0.13f), r.getCentreX(),
                                           r.getBottom(), false));
    g.fillRoundedRectangle(r, corner);

    // The light line along the top edge fades while the button is down, in both themes.
    const juce::uint8 sheenAlpha = shouldDrawButtonAsDown ? 0x0d : (isLight ? 0x6b : 0x21);
    g.setColour(juce::Colours::white.withAlpha(sheenAlpha));
    g.drawLine(r.getX() + 7.0f * s, r.getY() + 1.2f * s, r.getRight() - 7.0f * s, r.getY() + 1.2f * s,
               std::max(s, 0.7f));

    g.setColour(base.darker(isLight ? 0.24f : 0.34f).withAlpha((juce::uint8)0xe6));
    g.drawRoundedRectangle(r, corner, s);
}

juce::Font StillmoorLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // A button 20 high gets 12, and from about 27 upwards the size stays at 16. drawButtonText
    // does not use this font; it sets its own size from the button's scale.
    return pellix::ui::fontOptions(std::min(0.6f * (float)buttonHeight, 16.0f));
}

void StillmoorLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Button states are shown by the colour the editor sets on each button, never by JUCE's on / off or
    // enabled colours, and the text stays put when the button is pressed.
    const auto colourId = juce::TextButton::textColourOffId;
    // A colour set on the button itself wins; otherwise the one from the current theme is used.
    g.setColour(button.isColourSpecified(colourId) ? button.findColour(colourId) : findColour(colourId));
    g.setFont(pellix::ui::fontOptions(14.0f * textButtonScale(button.getHeight()), 1));
    g.drawText(button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void StillmoorLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle,
                                            float rotaryEndAngle, juce::Slider&)
{
    // At least 1, so that a slider with no area yet does not reduce the radii and gradients to
    // nothing.
    const auto size = std::max((float)std::min(width, height), 1.0f);
    const auto cx = (float)x + (float)width / 2.0f;
    const auto cy = (float)y + (float)height / 2.0f;

    // The fractions are whole numbers at a size of 128: knob 43, arc 53, halo 48, tick 56 and
    // track width 7. The widest glow then reaches about 60 and the tick 57.5, both inside the 64
    // available.
    const auto knobRadius = 0.3359375f * size;
    const auto arcRadius = 0.4140625f * size;
    const auto haloRadius = 0.375f * size;
    const auto tickRadius = 0.4375f * size;
    const auto trackWidth = std::max(0.0546875f * size, 2.0f);
    const auto shadowDrop = 0.025f * size;

    g.setColour(juce::Colour(0x0b169bffu));
    g.fillEllipse(circle(cx, cy, haloRadius));
    g.setColour(juce::Colour(0x09169bffu));
    g.fillEllipse(circle(cx, cy, 0.74f * haloRadius));

    g.setColour(juce::Colour(isLight ? 0x26000000u : 0x4c000000u));
    g.fillEllipse(circle(cx, cy + shadowDrop, knobRadius));

    const juce::ColourGradient trackGradient(
        juce::Colour(isLight ? 0xff8d99a4u : 0xff1d2732u), cx - arcRadius, cy - arcRadius,
        juce::Colour(isLight ? 0xffc8d0d6u : 0xff344251u), cx + arcRadius, cy + arcRadius, false);
    g.setGradientFill(trackGradient);
    g.strokePath(arc(cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle), roundStroke(trackWidth));

    // Position 0 is the start of the track and 1 its end; the value arc and the pointer share this
    // angle, so they cannot disagree.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // Close to zero the arc would be little more than its two round caps, a lit dot on a knob that
    // is turned down, so nothing is drawn.
    if (sliderPosProportional > 0.0001f)
    {
        const auto valueArc = arc(cx, cy, arcRadius, rotaryStartAngle, angle);
        // Two wider, faint strokes go down first as a glow, and the solid arc then covers their
        // middle.
        g.setColour(juce::Colour(0x1f1fa7ffu));
        g.strokePath(valueArc, roundStroke(1.95f * trackWidth));
        g.setColour(juce::Colour(0x331fa7ffu));
        g.strokePath(valueArc, roundStroke(1.45f * trackWidth));

        juce::ColourGradient valueGradient(juce::Colour(0xff1d7dffu), cx - arcRadius, cy - arcRadius,
                                           juce::Colour(0xff38c8ffu), cx + arcRadius, cy + arcRadius, false);
        valueGradient.addColour(0.38, juce::Colour(0xff1fa7ffu));
        g.setGradientFill(valueGradient);
        g.strokePath(valueArc, roundStroke(trackWidth));
    }

    // The tick sits in the gap of the editor's 270-degree knob range, centred on six o'clock.
    g.setGradientFill(trackGradient);
    // Runs from about 155 to 205 degrees, so it takes some 50 of the gap's 90 degrees and stays
    // clear of the track's round ends.
    g.strokePath(arc(cx, cy, tickRadius, 2.7017698f, 3.5814157f),
                 roundStroke(std::max(0.0234375f * size, 1.0f)));

    // A radial gradient whose centre lies up and to the left of the knob's, so the body looks lit
    // from that side. It has to follow the halo and the shadow, which it partly covers.
    juce::ColourGradient bodyGradient(juce::Colour(isLight ? 0xfff8fafbu : 0xff213344u),
                                      cx - 0.34f * knobRadius, cy - 0.30f * knobRadius,
                                      juce::Colour(isLight ? 0xffbfc8cfu : 0xff091018u),
                                      cx + 0.92f * knobRadius, cy + 0.92f * knobRadius, true);
    bodyGradient.addColour(0.55, juce::Colour(isLight ? 0xffe1e6eau : 0xff101a24u));
    g.setGradientFill(bodyGradient);
    g.fillEllipse(circle(cx, cy, knobRadius));

    // Three rings of falling radius, at 128 units 43, 39.5 and 36.5, drawn over the body to give
    // it an edge.
    g.setColour(juce::Colour(isLight ? 0xff8c98a2u : 0xff0d141au));
    g.drawEllipse(circle(cx, cy, knobRadius), std::max(0.009375f * size, 1.0f));
    g.setColour(juce::Colour(isLight ? 0xe0ffffffu : 0xcc0b1015u));
    g.drawEllipse(circle(cx, cy, 0.9186047f * knobRadius), std::max(0.004375f * size, 0.75f));
    g.setColour(juce::Colour(isLight ? 0xd19da8b1u : 0x992c3c4cu));
    g.drawEllipse(circle(cx, cy, 0.8488372f * knobRadius), std::max(0.0034375f * size, 0.65f));

    // The angle runs clockwise from the top while y grows downwards, hence the minus: 0 gives (0,
    // -1), straight up, and a quarter turn gives (1, 0), to the right.
    const auto dx = std::sin(angle);
    const auto dy = -std::cos(angle);
    g.setColour(juce::Colour(0xff2bb6ffu));
    // The pointer covers only part of the radius, from 14 to 27 units on a 43-unit knob, so it
    // touches neither the centre nor the rings.
    g.drawLine(cx + 0.3255814f * knobRadius * dx, cy + 0.3255814f * knobRadius * dy,
               cx + 0.627907f * knobRadius * dx, cy + 0.627907f * knobRadius * dy,
               std::max(0.01953125f * size, 1.5f));
}

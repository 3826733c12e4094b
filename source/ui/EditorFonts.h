#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's only fonts: the Inter faces built into the plug-in, so the window looks the same on every
// machine whatever fonts the system has.
namespace pellix::ui
{
// A font description on one of the built-in typefaces. The drawing code builds its juce::Font from it
// (juce::Font (fontOptions (h))), so a text's face and height are chosen in one place.
struct FontOptions
{
    juce::Typeface::Ptr typeface;
    float height = 0.0f;
    float kerningFactor = 0.0f;

    [[nodiscard]] FontOptions withHeight(float newHeight) const;
    [[nodiscard]] FontOptions withKerningFactor(float newKerningFactor) const;

    // The font keeps the typeface object itself (not just its name), so it never falls back to a
    // system face of the same family name.
    operator juce::Font() const;
};

// Created from the built-in font data on first use and kept for the life of the program, shared by every
// editor in the process.
juce::Typeface::Ptr interBoldTypeface();
juce::Typeface::Ptr interRegularTypeface();

// Bold Inter at the given height in pixels (the integer only selects the bold overload).
FontOptions fontOptions(float height, int);

// Regular Inter at the given height in pixels.
FontOptions fontOptions(float height);
} // namespace pellix::ui

/*
 * Builds the editor's fonts from two embedded typefaces: a fontOptions call picks the face and
 * height, the with-methods return adjusted copies, and the conversion to juce::Font applies height
 * and kerning last.
 */
#include "EditorFonts.h"

#include "PellixInterData.h"

namespace pellix::ui
{
FontOptions FontOptions::withHeight(float newHeight) const
{
    auto copy = *this;
    copy.height = newHeight;
    return copy;
}

FontOptions FontOptions::withKerningFactor(float newKerningFactor) const
{
    auto copy = *this;
    copy.kerningFactor = newKerningFactor;
    return copy;
}

FontOptions::operator juce::Font() const
{
    juce::Font font(typeface);
    font.setHeight(height);
    font.setExtraKerningFactor(kerningFactor);
    return font;
}

juce::Typeface::Ptr interBoldTypeface()
{
    // Created on the first call and shared by later ones, so the embedded data is loaded once.
    static juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(
        PellixInterData::InterBold_ttf, (size_t)PellixInterData::InterBold_ttfSize);
    return typeface;
}

juce::Typeface::Ptr interRegularTypeface()
{
    static juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(
        PellixInterData::InterRegular_ttf, (size_t)PellixInterData::InterRegular_ttfSize);
    return typeface;
}

// The unnamed int only selects this bold overload; its value is ignored.
FontOptions fontOptions(float height, int)
{
    return FontOptions{interBoldTypeface()}.withHeight(height);
}

FontOptions fontOptions(float height)
{
    return FontOptions{interRegularTypeface()}.withHeight(height);
}
} // namespace pellix::ui

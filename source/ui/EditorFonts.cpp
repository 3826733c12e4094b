#include "ui/EditorFonts.h"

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

namespace
{
juce::Typeface::Ptr createBuiltInTypeface(const char* data, int size)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor(data, (size_t)size);

    // The typeface caches one outline per glyph it draws and keeps them until the program ends. Loading a
    // glyph here, while the caller's static is still being made, makes JUCE's debug leak counters for
    // glyphs and paths older than that static, so they are checked only after it has let them go.
    juce::Path outline;
    typeface->getOutlineForGlyph('A', outline);
    return typeface;
}
} // namespace

juce::Typeface::Ptr interBoldTypeface()
{
    static juce::Typeface::Ptr typeface =
        createBuiltInTypeface(PellixInterData::InterBold_ttf, PellixInterData::InterBold_ttfSize);
    return typeface;
}

juce::Typeface::Ptr interRegularTypeface()
{
    static juce::Typeface::Ptr typeface =
        createBuiltInTypeface(PellixInterData::InterRegular_ttf, PellixInterData::InterRegular_ttfSize);
    return typeface;
}

FontOptions fontOptions(float height, int)
{
    return FontOptions{interBoldTypeface()}.withHeight(height);
}

FontOptions fontOptions(float height)
{
    return FontOptions{interRegularTypeface()}.withHeight(height);
}
} // namespace pellix::ui

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <vector>

// What a drawing asked for, in device pixels: every filled shape with its fill and every glyph with its
// font and colour. Tests read positions, colours and fonts from it instead of guessing them from pixels.
struct Recording
{
    struct Fill
    {
        juce::Rectangle<float> bounds;
        juce::FillType fill;
    };

    struct Glyph
    {
        int glyph = 0;
        juce::Point<float> origin;
        juce::Font font;
        juce::Colour colour;
    };

    std::vector<Fill> fills;
    std::vector<Glyph> glyphs;

    // The fills drawn in exactly this colour (gradients never match).
    std::vector<Fill> fillsOf(juce::Colour colour) const
    {
        std::vector<Fill> result;
        std::copy_if(fills.begin(), fills.end(), std::back_inserter(result),
                     [colour](const Fill& f) { return f.fill.isColour() && f.fill.colour == colour; });
        return result;
    }

    long numGradients() const
    {
        return std::count_if(fills.begin(), fills.end(), [](const Fill& f) { return f.fill.isGradient(); });
    }
};

// A software renderer that writes down what it draws into a Recording.
class RecordingGraphics : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    RecordingGraphics(const juce::Image& target, Recording& into)
        : juce::LowLevelGraphicsSoftwareRenderer(target), out(into)
    {
    }

    void fillRect(const juce::Rectangle<int>& r, bool replace) override
    {
        record(r.toFloat());
        juce::LowLevelGraphicsSoftwareRenderer::fillRect(r, replace);
    }

    void fillRect(const juce::Rectangle<float>& r) override
    {
        record(r);
        juce::LowLevelGraphicsSoftwareRenderer::fillRect(r);
    }

    void fillPath(const juce::Path& path, const juce::AffineTransform& t) override
    {
        record(path.getBoundsTransformed(t));
        juce::LowLevelGraphicsSoftwareRenderer::fillPath(path, t);
    }

    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override
    {
        juce::Point<float> origin;
        stack->transform.getTransformWith(t).transformPoint(origin.x, origin.y);
        out.glyphs.push_back({glyphNumber, origin, getFont(), stack->fillType.colour});
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, t);
    }

private:
    void record(juce::Rectangle<float> userBounds)
    {
        out.fills.push_back({userBounds.transformedBy(stack->transform.getTransform()), stack->fillType});
    }

    Recording& out;
};

// Runs a drawing into a fresh transparent image of the given size and returns what it drew.
template <typename Draw> Recording recordDrawing(int width, int height, Draw&& draw)
{
    Recording recording;
    RecordingGraphics context(juce::Image(juce::Image::ARGB, width, height, true), recording);
    juce::Graphics g(context);
    draw(g);
    return recording;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace pellix::ui
{
// The window's picture kept as one image of the component's size, composed at offset 0 exactly as the
// component and its children paint it, and redrawn only where something changed: where a child asked
// for a repaint, and where a part of the component's own picture now shows something else than it was
// drawn from. Each repaint then costs a copy of the image. Redrawing a region means painting the whole
// component clipped to it, so every pixel comes out as the component's own paint makes it.
//
// Installed with juce::Component::setCachedComponentImage, so it is used where the component is drawn
// inside its parent, at one device pixel per unit; drawn at any other scale, the component paints as
// usual and the frame starts afresh afterwards.
class EditorFrame : public juce::CachedComponentImage
{
public:
    using Key = std::uint64_t;
    using Keys = std::vector<Key>;

    // partAreas: where each part of the picture draws, in units of a canvas canvasWidth wide scaled to
    // the component's width. readKeys fills one key per part: what the part shows now.
    EditorFrame(juce::Component& owner, std::vector<juce::Rectangle<float>> partAreas, float canvasWidth,
                std::function<void(Keys&)> readKeys);
    ~EditorFrame() override;

    // Called by the component's paint with what a part is drawn from, where that is read while drawing
    // (a value another thread writes); other parts keep the key read just before the redraw.
    void noteDrawn(int part, Key key);

    // A whole-component repaint made while this lives does not redraw the frame: the frame itself finds
    // the parts that changed. Any other whole-component repaint (a new theme, size or visibility)
    // redraws it all.
    class ScopedPartsCheck
    {
    public:
        explicit ScopedPartsCheck(EditorFrame& f) : frame(f) { frame.partsCheckOnly = true; }
        ~ScopedPartsCheck() { frame.partsCheckOnly = false; }

    private:
        EditorFrame& frame;
        JUCE_DECLARE_NON_COPYABLE(ScopedPartsCheck)
    };

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    void update();
    juce::Rectangle<int> partBounds(size_t part) const;

    juce::Component& owner;
    const std::vector<juce::Rectangle<float>> areas;
    const float canvasWidth;
    const std::function<void(Keys&)> readKeys;

    juce::Image image, scratch;
    Keys drawn, current, noted;
    std::vector<bool> redrawn;
    juce::RectangleList<int> pending;
    bool wholeDirty = true;
    bool partsCheckOnly = false;
    bool redrawing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorFrame)
};
} // namespace pellix::ui

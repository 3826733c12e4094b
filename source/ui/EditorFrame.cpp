#include "ui/EditorFrame.h"

namespace pellix::ui
{
EditorFrame::EditorFrame(juce::Component& c, std::vector<juce::Rectangle<float>> partAreas, float width,
                         std::function<void(Keys&)> read)
    : owner(c), areas(std::move(partAreas)), canvasWidth(width), readKeys(std::move(read)),
      drawn(areas.size()), current(areas.size()), noted(areas.size()), redrawn(areas.size())
{
}

EditorFrame::~EditorFrame() = default;

void EditorFrame::noteDrawn(int part, Key key)
{
    if (redrawing)
        noted[(size_t)part] = key;
}

void EditorFrame::paint(juce::Graphics& g)
{
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        wholeDirty = true;
        owner.paintEntireComponent(g, false);
        return;
    }

    update();
    if (image.isValid())
        g.drawImageAt(image, 0, 0);
}

bool EditorFrame::invalidateAll()
{
    if (!partsCheckOnly)
        wholeDirty = true;
    return true;
}

bool EditorFrame::invalidate(const juce::Rectangle<int>& area)
{
    pending.add(area);
    return true;
}

void EditorFrame::releaseResources()
{
    image = {};
    scratch = {};
    wholeDirty = true;
}

// Antialiased edges reach into the pixels around a part's area.
juce::Rectangle<int> EditorFrame::partBounds(size_t part) const
{
    const float s = (float)owner.getWidth() / canvasWidth;
    return (areas[part] * s).getSmallestIntegerContainer().expanded(2);
}

void EditorFrame::update()
{
    const auto bounds = owner.getLocalBounds();
    if (bounds.isEmpty())
        return;

    if (image.isNull() || image.getBounds() != bounds)
    {
        image = juce::Image(juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), true);
        wholeDirty = true;
    }

    readKeys(current);

    juce::RectangleList<int> dirty;
    if (wholeDirty)
        dirty.add(bounds);
    else
    {
        dirty = pending;
        for (size_t i = 0; i < areas.size(); ++i)
            if (current[i] != drawn[i])
                dirty.add(partBounds(i));
    }
    pending.clear();
    wholeDirty = false;
    dirty.clipTo(bounds);
    if (dirty.isEmpty())
        return;

    // A part is redrawn whole or not at all, so that its key tells what all of its pixels show.
    std::fill(redrawn.begin(), redrawn.end(), false);
    for (bool grown = true; grown;)
    {
        grown = false;
        for (size_t i = 0; i < areas.size(); ++i)
        {
            const auto part = partBounds(i);
            if (!redrawn[i] && dirty.intersects(part))
            {
                redrawn[i] = true;
                if (!dirty.containsRectangle(part))
                {
                    dirty.add(part);
                    grown = true;
                }
            }
        }
    }

    // JUCE's renderer gives a shape less than full coverage in the last column of a clip rectangle, so
    // the region is painted into a second image with a margin and only the region itself is taken.
    if (scratch.getBounds() != bounds)
        scratch = juce::Image(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    juce::RectangleList<int> painted;
    for (const auto& r : dirty)
        painted.add(r.expanded(1));
    painted.clipTo(bounds);

    noted = current;
    redrawing = true;
    {
        juce::Graphics g(scratch);
        g.reduceClipRegion(painted);
        owner.paintEntireComponent(g, false);
    }
    redrawing = false;

    // Every pixel of the picture is opaque, so the frame keeps it without alpha: drawn into the
    // window's buffer, such pixels are set rather than blended, at a fraction of the cost.
    dirty.consolidate();
    const juce::Image::BitmapData from(scratch, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(image, juce::Image::BitmapData::writeOnly);
    for (const auto& r : dirty)
        for (int y = r.getY(); y < r.getBottom(); ++y)
        {
            auto* source = reinterpret_cast<const juce::PixelARGB*>(from.getPixelPointer(r.getX(), y));
            auto* target = reinterpret_cast<juce::PixelRGB*>(to.getPixelPointer(r.getX(), y));
            for (int x = 0; x < r.getWidth(); ++x)
                target[x].set(source[x]);
        }

    for (size_t i = 0; i < areas.size(); ++i)
        if (redrawn[i])
            drawn[i] = noted[i];
}
} // namespace pellix::ui

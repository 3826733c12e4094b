/*
 * Draws the three-row profile menu and turns mouse positions into row choices. Painting and hit
 * testing both build a PanelGeometry from the panel's current size, so the row that lights up is
 * the row that a click selects. mouseMove and mouseExit keep hoveredRow, which paint reads, and
 * mouseDown reports a choice through onSelect.
 */
#include "PluginEditor.h"

namespace
{
constexpr int numRows = 3;
const char* const rowTexts[numRows] = {"LOAD PROFILE", "SAVE PROFILE", "CLEAR PROFILE"};

// The panel's proportions follow its height, but never shrink below 0.65 of the design size.
struct PanelGeometry
{
    // At a height of 156 the scale is 1, the content is 138 high and each row 46. At 78 the scale
    // stops at 0.65, which gives a content of 66.3 and rows of 22.1.
    explicit PanelGeometry(const juce::Component& panel)
        : s(std::max((float)panel.getHeight() / 156.0f, 0.65f)), contentTop(9.0f * s),
          contentWidth((float)panel.getWidth() - 18.0f * s),
          contentHeight((float)panel.getHeight() - 18.0f * s), rowHeight(contentHeight / (float)numRows)
    {
    }

    float rowTop(int row) const { return contentTop + (float)row * rowHeight; }
    float rowMiddle(int row) const { return rowTop(row) + rowHeight / 2.0f; }

    // Members are initialised in this order, and each is computed from those before it, so s has
    // to stay first and rowHeight after contentHeight.
    const float s, contentTop, contentWidth, contentHeight, rowHeight;
};

// Fixed margins are subtracted from the panel's size, so a very small panel could otherwise give a
// negative width or height.
juce::Rectangle<float> nonNegative(float x, float y, float w, float h)
{
    return {x, y, std::max(w, 0.0f), std::max(h, 0.0f)};
}
} // namespace

StillmoorAudioProcessorEditor::ProfileMenuPanel::~ProfileMenuPanel() = default;

int StillmoorAudioProcessorEditor::ProfileMenuPanel::rowAt(float y) const
{
    const PanelGeometry geometry(*this);
    // Gives -1 in the margins. A panel too small to have any content also leaves here, before the
    // division by the row height.
    if (y < geometry.contentTop || y >= geometry.contentTop + geometry.contentHeight)
        return -1;
    // At a height of 156, y = 100 gives (100 - 9) / 46 = 1.98, which is row 1. The limit catches a
    // rounding at the lower edge that would give row 3.
    return juce::jlimit(0, numRows - 1, (int)((y - geometry.contentTop) / geometry.rowHeight));
}

void StillmoorAudioProcessorEditor::ProfileMenuPanel::setHoveredRow(int row)
{
    // A disabled row is stored too; the cursor and paint each check whether it is enabled before
    // they show it as hovered.
    hoveredRow = row;
    setMouseCursor(row >= 0 && isRowEnabled(row) ? juce::MouseCursor::PointingHandCursor
                                                 : juce::MouseCursor::NormalCursor);
    repaint();
}

void StillmoorAudioProcessorEditor::ProfileMenuPanel::mouseMove(const juce::MouseEvent& event)
{
    const auto row = rowAt(event.position.y);
    // Moving within one row changes nothing on screen, so it asks for no repaint.
    if (row != hoveredRow)
        setHoveredRow(row);
}

void StillmoorAudioProcessorEditor::ProfileMenuPanel::mouseExit(const juce::MouseEvent&)
{
    setHoveredRow(-1);
}

void StillmoorAudioProcessorEditor::ProfileMenuPanel::mouseDown(const juce::MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown())
        return;

    const auto row = rowAt(event.position.y);
    // Items count from 1 where rows count from 0. The call comes last, so the handler is free to
    // hide the panel.
    if (row >= 0 && isRowEnabled(row) && onSelect)
        onSelect(row + 1);
}

void StillmoorAudioProcessorEditor::ProfileMenuPanel::paint(juce::Graphics& g)
{
    const PanelGeometry geometry(*this);
    const auto s = geometry.s;
    const auto& palette = StillmoorLookAndFeel::palette(isLight);

    const auto panel = nonNegative(s, s, (float)getWidth() - 2.0f * s, (float)getHeight() - 2.0f * s);
    g.setColour(palette.panelFill);
    g.fillRoundedRectangle(panel, 11.0f * s);
    g.setColour(palette.outline);
    g.drawRoundedRectangle(panel, 11.0f * s, 1.2f * s);

    g.setFont(pellix::ui::fontOptions(15.5f * s, 1).withKerningFactor(0.035f));

    const auto idleDot = juce::Colour(isLight ? 0xff65737eu : 0xff6f8296u);
    const auto disabledDot = juce::Colour(isLight ? 0xffa7b2bbu : 0xff3e4955u);
    const auto disabledText = palette.secondaryText.withAlpha((juce::uint8)0x8c);
    const auto separator = juce::Colour(isLight ? 0xff9eabb4u : 0xff33404du);

    for (int row = 0; row < numRows; ++row)
    {
        const auto enabled = isRowEnabled(row);
        const auto hovered = enabled && hoveredRow == row;
        const auto top = geometry.rowTop(row);
        const auto middle = geometry.rowMiddle(row);
        const auto rowHeight = geometry.rowHeight;

        if (hovered)
        {
            g.setColour(juce::Colour(0x212793ffu));
            g.fillRoundedRectangle(nonNegative(10.0f * s, top + 2.5f * s, geometry.contentWidth - 2.0f * s,
                                               rowHeight - 5.0f * s),
                                   7.0f * s);
            g.setColour(palette.accent);
            g.fillRoundedRectangle(12.0f * s, middle - 11.0f * s, 3.0f * s, 22.0f * s, 1.5f * s);
        }

        g.setColour(hovered ? palette.accent : (enabled ? idleDot : disabledDot));
        g.fillEllipse(24.0f * s, middle - 3.0f * s, 6.0f * s, 6.0f * s);

        g.setColour(hovered ? palette.accent : (enabled ? palette.primaryText : disabledText));
        g.drawText(rowTexts[row],
                   juce::Rectangle<float>(43.0f * s, top, geometry.contentWidth - 42.0f * s, rowHeight),
                   juce::Justification::centredLeft, true);

        if (row < numRows - 1)
        {
            g.setColour(separator);
            // The line is s thick and centred on the border between two rows; the last row has
            // none below it.
            g.fillRect(21.0f * s, top + rowHeight - 0.5f * s, geometry.contentWidth - 24.0f * s, s);
        }
    }
}

#include "PluginEditor.h"

ProfileTextButton::~ProfileTextButton() = default;

void ProfileTextButton::mouseDown(const juce::MouseEvent& event)
{
    // A pop-up click never reaches the button, so it neither shows a press nor clicks.
    if (event.mods.isRightButtonDown() || event.mods.isCtrlDown())
    {
        rightClickDown = true;
        if (onRightClick)
            onRightClick();
        return;
    }

    rightClickDown = false;
    juce::TextButton::mouseDown(event);
}

void ProfileTextButton::mouseUp(const juce::MouseEvent& event)
{
    if (rightClickDown)
    {
        rightClickDown = false;
        return;
    }

    juce::TextButton::mouseUp(event);
}

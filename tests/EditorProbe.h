#pragma once

#include "PluginEditor.h"

// White-box access to the editor's private state, for tests only.
struct EditorProbe
{
    StillmoorAudioProcessorEditor& editor;

    float& shownInputLevel() { return editor.shownInputLevel; }
    float& shownOutputLevel() { return editor.shownOutputLevel; }
    void tick() { editor.timerCallback(); }
};

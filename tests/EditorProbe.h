#pragma once

#include "PluginEditor.h"

// White-box access to the editor's private state, for tests only.
struct EditorProbe
{
    StillmoorAudioProcessorEditor& e;

    void tick() { e.timerCallback(); }
};

#include "PluginEditor.h"

void StillmoorAudioProcessorEditor::handleProfileMenuSelection(int item)
{
    if (profileMenu != nullptr)
        profileMenu->setVisible(false);

    // Loading (1) and saving (2) arrive with the noise-profile files.
    if (item == 3)
        audioProcessor.noiseSuppressor.clearProfile();
}

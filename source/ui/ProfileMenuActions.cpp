/*
 * Carries out the choices of the profile menu: load a profile from a file, save it to one, or
 * clear it. Loading and saving each hand the file chooser a callback that holds a SafeEditor and
 * not a bare this, because the editor can be gone by the time a file is chosen. The callbacks end
 * in loadChosenProfile and saveChosenProfile, which test that pointer before they touch the
 * editor.
 */
#include "PluginEditor.h"
#include "state/ProfileFiles.h"

namespace pf = stillmoor::profilefile;

void StillmoorAudioProcessorEditor::handleProfileMenuSelection(int item)
{
    if (profileMenu != nullptr)
        profileMenu->setVisible(false);

    // The numbers are the panel's rows counted from 1, so the order of its row texts and these
    // cases must change together.
    switch (item)
    {
    case 1:
        showLoadProfileDialog();
        break;
    case 2:
        // The menu enabled the row when it opened; the profile may have been cleared since.
        if (audioProcessor.noiseSuppressor.profileExchange().isProfileReady())
            showSaveProfileDialog();
        break;
    case 3:
        // Takes effect at once, without asking first.
        audioProcessor.noiseSuppressor.profileExchange().clear();
        break;
    default:
        break;
    }
}

juce::File StillmoorAudioProcessorEditor::getProfileDirectory() const
{
    return pf::getProfileDirectory();
}

void StillmoorAudioProcessorEditor::showLoadProfileDialog()
{
    const auto folder = getProfileDirectory();
    folder.createDirectory(); // a failure leaves the dialog to start wherever the platform puts it

    auto readChosenProfileFile = [editor = SafeEditor(this)](const juce::FileChooser& chooser)
    { loadChosenProfile(editor, chooser.getResult()); };

    openProfileChooser("Load Stillmoor Noise Profile", folder,
                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       std::move(readChosenProfileFile));
}

void StillmoorAudioProcessorEditor::showSaveProfileDialog()
{
    const auto folder = getProfileDirectory();
    folder.createDirectory();

    auto writeChosenProfileFile = [editor = SafeEditor(this)](const juce::FileChooser& chooser)
    { saveChosenProfile(editor, chooser.getResult()); };

    openProfileChooser("Save Stillmoor Noise Profile", folder.getChildFile(pf::defaultFileName),
                       juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                           juce::FileBrowserComponent::warnAboutOverwriting,
                       std::move(writeChosenProfileFile));
}

void StillmoorAudioProcessorEditor::loadChosenProfile(SafeEditor editor, const juce::File& chosen)
{
    // A cancelled dialog gives a file with an empty path, which ends here without a message.
    if (editor == nullptr || chosen.getFullPathName().isEmpty())
        return;

    // An empty message means success, so only a failure is shown.
    if (const auto message = pf::readProfileFile(chosen, editor->audioProcessor); message.isNotEmpty())
        editor->showProfileMessage(message);
}

void StillmoorAudioProcessorEditor::saveChosenProfile(SafeEditor editor, const juce::File& chosen)
{
    if (editor == nullptr || chosen.getFullPathName().isEmpty())
        return;

    const auto file = pf::withJsonExtension(chosen);
    if (const auto message = pf::writeProfileFile(file, editor->audioProcessor); message.isNotEmpty())
        editor->showProfileMessage(message);
}

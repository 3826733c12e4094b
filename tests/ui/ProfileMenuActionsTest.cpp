/*
 * Runs the editor's noise profile menu actions without real file dialogs. The probe replaces two
 * hooks of the editor, so opening a chooser just stores a Dialog and showing a message just adds
 * to a list. Tests then call the stored callbacks, or the save and load functions, as a closing
 * dialog would. ExchangeSnapshot values taken before and after an action show whether the
 * processor's profile state changed. SetUp points HOME at a temporary folder before a dialog can
 * create anything there, and TearDown puts it back.
 */
#include "ProfileTestHelpers.h"
#include "ui/EditorTestHelpers.h"

#include <gmock/gmock.h>

#include <cstdlib>

// Holds a plain reference, so once the editor is destroyed the recorded dialogs may still be used,
// but not menu() or fileChooser().
struct ProfileActionsProbe
{
    StillmoorAudioProcessorEditor& e;

    struct Dialog
    {
        juce::String title;
        juce::File initial;
        int flags = 0;
        // Sampled at the moment the dialog is requested, because a check afterwards could not tell
        // whether the menu was hidden before or after.
        bool menuVisible = true;
        StillmoorAudioProcessorEditor::ChooserCallback callback;
    };

    // Records every dialog the editor would open and every message it would show.
    void record(std::vector<Dialog>& dialogs, juce::StringArray& messages)
    {
        // Both lists are captured by reference and the probe through this, so they have to stay in
        // place as long as the hooks can be called. The callback is stored, not run; the test
        // decides if and when.
        e.openProfileChooser = [this, &dialogs](const juce::String& title, const juce::File& initial,
                                                int flags,
                                                StillmoorAudioProcessorEditor::ChooserCallback callback) {
            dialogs.push_back({title, initial, flags, e.profileMenu->isVisible(), std::move(callback)});
        };
        e.showProfileMessage = [&messages](const juce::String& message) { messages.add(message); };
    }

    StillmoorAudioProcessorEditor::ProfileMenuPanel& menu() { return *e.profileMenu; }
    juce::FileChooser* fileChooser() { return e.fileChooser.get(); }
};

using namespace testing_support;
using Editor = StillmoorAudioProcessorEditor;

namespace
{
class ProfileMenuActions : public EditorTest
{
protected:
    // The dialogs create the profile folder, so the user folder is a temporary one here.
    void SetUp() override
    {
        ASSERT_TRUE(home.createDirectory());
        ASSERT_TRUE(files.createDirectory());
        // Copied into a String before setenv, which may invalidate the pointer that getenv
        // returned.
        oldHome = std::getenv("HOME");
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        actions.record(dialogs, messages);
    }
    void TearDown() override
    {
        setenv("HOME", oldHome.toRawUTF8(), 1);
        home.deleteRecursively();
        files.deleteRecursively();
    }

    void openMenu()
    {
        click(probe.profileButton(), rightButton);
        ASSERT_TRUE(actions.menu().isVisible());
    }

    // Hands a profile straight to the exchange, which spares the tests learning one from audio.
    void publish(const Spectrum& values)
    {
        processor.noiseSuppressor.profileExchange().publish(values.data(), true, 1.0f);
    }

    // Silence is enough: the tests need the processing call to act on waiting exchange requests,
    // not its sound.
    void processOneBlock()
    {
        juce::AudioBuffer<float> block(2, 64);
        block.clear();
        processInBlocks(processor, block, 64);
    }

    // Lies under the temporary home, so deleting it between cases cannot touch the user's own
    // profiles.
    juce::File profileFolder() const { return home.getChildFile(".config/Pellix/Stillmoor/SM"); }

    // TemporaryFile picks unused names and creates nothing, so SetUp makes the folders and
    // TearDown removes them with their contents. home and files are initialised from these two,
    // which must therefore be declared first.
    juce::TemporaryFile homeName, filesName;
    juce::File home = homeName.getFile(), files = filesName.getFile();
    juce::String oldHome;
    // Members are initialised before SetUp runs, so the editor must already exist by then.
    ProfileActionsProbe actions{*editor};
    std::vector<ProfileActionsProbe::Dialog> dialogs;
    juce::StringArray messages;
};
} // namespace

TEST_F(ProfileMenuActions, LoadAndSaveCloseTheMenuThenOpenTheirDialogInTheProfileFolder)
{
    publish(binNumbers()); // the save row is enabled

    // The flags are JUCE file browser bits: 5 is open mode 1 plus select files 4, and 134 is save
    // mode 2 plus select files 4 plus overwrite warning 128. An empty initialName means the dialog
    // starts at the folder itself.
    const struct
    {
        int item;
        const char* title;
        const char* initialName;
        int flags;
    } cases[] = {
        {1, "Load Stillmoor Noise Profile", "", 5},
        {2, "Save Stillmoor Noise Profile", "Stillmoor Noise Profile.json", 134},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        // Removed for each case, so that the folder found later was created by this selection and
        // not by the one before.
        profileFolder().deleteRecursively();
        dialogs.clear();
        openMenu();

        editor->handleProfileMenuSelection(c.item);

        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, c.title);
        EXPECT_EQ(dialogs[0].initial, juce::String(c.initialName).isEmpty()
                                          ? profileFolder()
                                          : profileFolder().getChildFile(c.initialName));
        EXPECT_EQ(dialogs[0].flags, c.flags);
        EXPECT_FALSE(dialogs[0].menuVisible) << "the menu is closed before the dialog opens";
        EXPECT_TRUE(profileFolder().isDirectory()) << "the dialog's folder is created";
        EXPECT_FALSE(actions.menu().isVisible());
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ProfileMenuActions, SaveProfileWithoutAReadyProfileOnlyClosesTheMenu)
{
    openMenu();
    // Taken once the menu is open, so that a difference would come from the selection and not from
    // opening the menu.
    const auto before = ExchangeSnapshot::of(processor);

    editor->handleProfileMenuSelection(2);

    EXPECT_FALSE(actions.menu().isVisible());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(actions.fileChooser(), nullptr);
    EXPECT_FALSE(profileFolder().exists());
    EXPECT_TRUE(ExchangeSnapshot::of(processor) == before);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ProfileMenuActions, ClearProfileWithdrawsTheRequestStopsLearningAndEmptiesTheProfile)
{
    publish(binNumbers());
    // The first toggle takes effect with the block and starts learning. The second has no block
    // after it, so it is still a waiting request when the menu clears, and one selection has to
    // withdraw it and stop the learning.
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    processOneBlock(); // learning over the loaded profile
    processor.noiseSuppressor.profileExchange().requestLearnToggle();
    ASSERT_TRUE(processor.noiseSuppressor.profileExchange().isLearning());
    const auto before = ExchangeSnapshot::of(processor);

    openMenu();
    editor->handleProfileMenuSelection(3);

    const auto after = ExchangeSnapshot::of(processor);
    EXPECT_FALSE(actions.menu().isVisible());
    EXPECT_FALSE(after.requested);
    EXPECT_FALSE(after.learning);
    EXPECT_TRUE(after.pending == Spectrum{});
    EXPECT_FALSE(after.ready);
    EXPECT_EQ(after.progress, 0.0f);
    // The whole clear counts as a single change, however many fields it resets.
    EXPECT_EQ(after.generation, before.generation + 1);
    EXPECT_TRUE(dialogs.empty());

    probe.tick();
    EXPECT_EQ(probe.profileButton().getButtonText(), "NOISE PROFILE");
    // Another block runs first, so the profile must also be inactive once processing has gone on
    // after the clear.
    processOneBlock();
    EXPECT_FALSE(processor.noiseSuppressor.profileExchange().isProfileActive());
}

TEST_F(ProfileMenuActions, ChosenFilesAreWrittenUnderAJsonNameReadBackAndRefusalsShownAsMessages)
{
    const auto values = binNumbers();
    publish(values);

    // Saving as "hum.txt" writes "hum.json" without a word.
    Editor::saveChosenProfile(editor.get(), files.getChildFile("hum.txt"));
    EXPECT_TRUE(messages.isEmpty());
    const auto saved = files.getChildFile("hum.json");
    ASSERT_TRUE(saved.existsAsFile());
    EXPECT_FALSE(files.getChildFile("hum.txt").exists());

    // Emptied first, so that equal values afterwards can come from the file alone.
    processor.noiseSuppressor.profileExchange().clear();
    Editor::loadChosenProfile(editor.get(), saved);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(ExchangeSnapshot::of(processor).pending == values);

    // A refused file and a save without a profile each show their one message; nothing changes.
    const auto broken = files.getChildFile("broken.json");
    ASSERT_TRUE(broken.replaceWithText("{\"format\": }"));
    const auto before = ExchangeSnapshot::of(processor);
    Editor::loadChosenProfile(editor.get(), broken);
    EXPECT_TRUE(ExchangeSnapshot::of(processor) == before);

    processor.noiseSuppressor.profileExchange().clear();
    Editor::saveChosenProfile(editor.get(), files.getChildFile("empty.json"));
    EXPECT_FALSE(files.getChildFile("empty.json").exists());

    // Comparing the whole list also fixes the order of the messages and rules out extra ones.
    EXPECT_EQ(messages, juce::StringArray({"Invalid JSON: 1:12: error: Syntax error",
                                           "Could not save the noise profile."}));
}

TEST_F(ProfileMenuActions, CancelledDialogsAndDialogsClosingAfterTheEditorDoNothing)
{
    publish(binNumbers());
    editor->handleProfileMenuSelection(1);
    editor->handleProfileMenuSelection(2);
    ASSERT_EQ(dialogs.size(), 2u);

    // Cancelled: the chooser has no result.
    juce::FileChooser cancelled("cancelled");
    const auto before = ExchangeSnapshot::of(processor);
    for (auto& dialog : dialogs)
        dialog.callback(cancelled);
    EXPECT_TRUE(ExchangeSnapshot::of(processor) == before);
    EXPECT_TRUE(messages.isEmpty());

    // The editor closed while the dialogs were open: their callbacks find it gone.
    const auto valid = files.getChildFile("valid.json");
    // This file is valid and its spectrum differs from the published bin numbers, so a load that
    // still went through would show in the snapshot.
    ASSERT_TRUE(valid.replaceWithText(jsonObject(validProfileMembers(Spectrum{}))));
    // Has to be made while the editor is alive; after the reset it stands for an editor that is
    // gone. The processor outlives the editor and can still be compared.
    const Editor::SafeEditor gone(editor.get());
    editor.reset();
    for (auto& dialog : dialogs)
        dialog.callback(cancelled);
    Editor::loadChosenProfile(gone, valid);
    Editor::saveChosenProfile(gone, files.getChildFile("after.json"));

    EXPECT_TRUE(ExchangeSnapshot::of(processor) == before);
    EXPECT_FALSE(files.getChildFile("after.json").exists());
    EXPECT_TRUE(messages.isEmpty());
}

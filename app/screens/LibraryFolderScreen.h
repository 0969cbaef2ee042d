#pragma once

#include "app/screens/QWInstallerBase.h"

// What the locate, move and repair screens share: a view with a title, a subtitle, a folder selector with the
// line that names the chosen folder, an action button and a cancel button. The customer picks one folder and
// the action works on it; the screen neither tests nor colours the folder's existence. Message thread only.
class LibraryFolderScreen : public QWInstallerBase
{
protected:
    using QWInstallerBase::QWInstallerBase;

    // Loads the view, finds its controls (the cancel button then calls the cancel handler) and writes the
    // title and, when the view has a subtitle, the subtitle.
    void loadView(const juce::String& viewName, const juce::String& title, const juce::String& subtitle);
    // Registers the selection handler, then offers the start folder as if it had been chosen. The location line
    // shows the text of the key with the chosen folder's full path.
    void setupLocationSelector(const Path& startFolder, const juce::String& locationTextKey);
    // Whether a folder is chosen and its name is exactly the library's folder name.
    bool chosenFolderIsNamed(const juce::String& folderName) const;
    // An alert with the message shown as plain text and an OKAY button that hides it; with thenCancel the
    // cancel handler runs once it is hidden, which tells the presenter to close the screen.
    void showAlert(const juce::String& title, const juce::String& message, bool thenCancel);
    // The repair screens' refusal of a folder not named like the library's; OKAY leaves the screen as it was.
    void showFolderNameAlertDiag();

private:
    void locationChosen(const juce::String& path);

    juce::String locationTextKey;
    bool selectionSeen = false;
};

#pragma once

#include "app/screens/LibraryFolderScreen.h"

#include "qwcore/core/InstallLocation.h"

#include <vector>

// Two commands of a library's file-management menu. Locate (mode 0) tells the core where the library's folder
// now is, after the customer moved it by hand. Move (mode 1) moves the library's content folders to a folder
// the customer picks, then tells the core the new place. Both end in an alert whose OKAY calls the cancel
// handler. All work, the move on disk included, runs on the message thread while the customer waits.
class LocateLibraryViewController : public LibraryFolderScreen
{
public:
    static constexpr int locateMode = 0;
    static constexpr int moveMode = 1;

    LocateLibraryViewController(QuarrowContext& context, const qwcore::OwnedLibrary& library, int mode);

    // Runs the action on the chosen folder.
    void relocate();

    // The free space of the target's drive comes through this (tests feign a full drive).
    qwcore::Tasks::VolumeInspector inspectVolume = qwcore::Tasks::statfsVolume;

private:
    void setupActionButton();
    void setupLocationSelector();
    void showAlertDiag(const juce::String& titleKey, const juce::String& message);
    // Moves the library's content folders into the target, which it may change to the library's own folder
    // inside the chosen one. Returns the error text; empty on success.
    juce::String moveContent(const std::vector<Path>& paths, Path& target);
    // Moves the tree's files into the destination, keeping files already there; whether every move worked.
    bool moveFolderTree(const Path& source, const Path& destination);
    // Walks from the path up to the folder of that name (the path then names it); false at the root.
    static bool findEnclosingFolder(Path& path, const juce::String& folderName);
    // Every folder registered for the library, of each content type.
    std::vector<Path> registeredPaths() const;
    juce::String modeText(const char* locateKey, const char* moveKey) const;

    qwcore::OwnedLibrary library;
    int mode = locateMode;
};

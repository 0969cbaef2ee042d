#pragma once

#include "app/screens/LibraryFolderScreen.h"

// Repairs one installed library: the customer points at the library's own folder and presses REPAIR; the core
// checks the library's files there and starts a repair download, quick or full. Message thread only; the
// core's call returns once the repair has started.
class RepairViewController : public LibraryFolderScreen
{
public:
    RepairViewController(QuarrowContext& context, const qwcore::OwnedLibrary& library, bool fullRepair);

private:
    void setupActionButton();
    void setupLocationSelector();
    void repair();
    void showAlertDiag(const juce::String& message);

    qwcore::OwnedLibrary library;
    bool fullRepair = false;
};

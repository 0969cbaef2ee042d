#pragma once

#include "app/screens/QWInstallerBase.h"

// Installs a newer version of a library over the installed one: the customer points at the folder that holds
// the library, the folder is judged as install location and the new version's download starts into it.
class UpdateLibraryViewController : public QWInstallerBase
{
public:
    // The record is the newer version.
    UpdateLibraryViewController(QuarrowContext& context, const qwcore::OwnedLibrary& library);

    void didPressActionButton();

private:
    void setupActionButton();
    void setupLocationSelector();
    void locationChosen(const juce::String& path);

    qwcore::OwnedLibrary library;
};

#pragma once

#include "app/screens/QWInstallerBase.h"

// The install screen of one library: it offers the first folder, lets the customer pick another, shows where
// the library's folder will be made and whether the folder exists, and on INSTALL has the folder judged, sets
// it as the library's install location and starts the download.
class BasicInstaller : public QWInstallerBase
{
public:
    BasicInstaller(QuarrowContext& context, const qwcore::OwnedLibrary& library);

    void didPressActionButton();

private:
    void setupActionButton();
    void setupLocationSelector();
    void locationChosen(const juce::String& path);

    qwcore::OwnedLibrary library;
};

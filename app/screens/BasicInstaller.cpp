/*
 * Wires the controls of a single-library install screen to the shared installer logic in
 * QWInstallerBase. The constructor loads the view, finds the controls, then sets up the button and
 * the folder selector. A chosen folder passes through locationChosen, which stores it and updates
 * the texts, and pressing the button passes the library to assessAndInstall.
 */
#include "app/screens/BasicInstaller.h"

#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

namespace
{
const juce::String basicSelectorDescription("Install location selector - Current location ");
}

BasicInstaller::BasicInstaller(QuarrowContext& contextToUse, const qwcore::OwnedLibrary& libraryToInstall)
    : QWInstallerBase(contextToUse)
{
    setView("SingleProductInstaller");
    library = libraryToInstall;

    findInstallerControls();
    showLabel("titleLabel", library.title_without_version_number);
    showLabel("subtitleLabel",
              getString("SINGLE_INSTALLER_PLEASE_SELECT_LOCATION", { library.title_without_version_number }));
    if (cancelButton != nullptr)
        cancelButton->setTitle("Cancel");
    setupActionButton();
    setupLocationSelector();
}

void BasicInstaller::setupActionButton()
{
    setupDownloadButton(getString("INSTALL_BUTTON_TITLE"), [this] { didPressActionButton(); });
}

void BasicInstaller::setupLocationSelector()
{
    const auto location = getDefaultLocation(false);
    if (locationSelector == nullptr)
        return;
    locationSelector->setDescription(basicSelectorDescription + location);
    bindLocationSelector(locationSelector, [this](const juce::String& path) { locationChosen(path); });

    // Only when no first folder was offered does the selector start from the core's content path;
    // without such a path its property is left alone.
    if (offerFirstFolder(location))
        return;
    if (const auto contentPath = context.core->getContentPath())
        locationSelector->setProperty("initialPath", contentPath->getFullPathName());
}

// Reached only through the callback bound after the null check in setupLocationSelector, so
// locationSelector is set here.
void BasicInstaller::locationChosen(const juce::String& path)
{
    chosenLocation = juce::File(path);
    const auto destination =
        getString("SINGLE_INSTALLER_FILES_DESTINATION", { getLibraryInstallFolder(library).getFullPathName() });
    showChosenFolder(path, destination);
    locationSelector->setDescription(basicSelectorDescription + getSelectedLocation().getFullPathName());
}

void BasicInstaller::didPressActionButton()
{
    // A library that is not ready for download is not installed; the button then acts as cancel,
    // if a cancel handler is set.
    if (!library.status.isReadyForDownload())
    {
        if (cancelHandler)
            cancelHandler();
        return;
    }
    assessAndInstall(library);
}

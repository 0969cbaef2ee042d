#include "app/screens/UpdateLibraryViewController.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

UpdateLibraryViewController::UpdateLibraryViewController(QuarrowContext& contextToUse,
                                                         const qwcore::OwnedLibrary& newerVersion)
    : QWInstallerBase(contextToUse),
      library(newerVersion)
{
    setView("SingleProductInstaller");

    findInstallerControls();
    showLabel("titleLabel", library.title_without_version_number + " (" + library.version_number + ")");
    showLabel("subtitleLabel", getString("UPDATE_INSTALLER_PLEASE_SELECT_LOCATION", { library.installation_folder }));
    setupActionButton();
    setupLocationSelector();
}

void UpdateLibraryViewController::setupActionButton()
{
    setupDownloadButton(getString("UPDATE_BUTTON_TITLE"), [this] { didPressActionButton(); });
}

void UpdateLibraryViewController::setupLocationSelector()
{
    const auto start = getDefaultLibraryLocation(library.installation_folder, false).getFullPathName();
    if (locationSelector == nullptr)
        return;
    bindLocationSelector(locationSelector, [this](const juce::String& path) { locationChosen(path); });
    locationSelector->setProperty("selectedFilePath", start);
    locationSelector->setProperty("initialPath", start);
    // Setting the same text again tells nobody: the first state is shown here as well.
    locationChosen(start);
}

void UpdateLibraryViewController::locationChosen(const juce::String& path)
{
    chosenLocation = juce::File(path);
    if (locationLabel != nullptr)
        locationLabel->setProperty(
            "value", getString("UPDATE_INSTALLER_FILES_DESTINATION", { getSelectedLocation().getFullPathName() }));
    if (auto* label = locationSelector->getLabel())
        label->setProperty("value", path.isNotEmpty() ? getLocationName() : getString("INSTALLER_SELECT_LOCATION"));
    if (downloadButton != nullptr)
        downloadButton->setProperty("enable", path.isNotEmpty());
}

void UpdateLibraryViewController::didPressActionButton() { assessAndInstall(library); }

#include "app/screens/UpdateLibraryViewController.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

UpdateLibraryViewController::UpdateLibraryViewController(QuarrowContext& contextToUse,
                                                         const qwcore::OwnedLibrary& newerVersion)
    : QWInstallerBase(contextToUse), library(newerVersion)
{
    setView("SingleProductInstaller");

    titleLabel = findControl<Orvane::SVGLabel>("titleLabel");
    if (titleLabel != nullptr)
        titleLabel->setProperty("value", library.title_without_version_number + " (" + library.version_number + ")");
    subtitleLabel = findControl<Orvane::SVGLabel>("subtitleLabel");
    if (subtitleLabel != nullptr)
        subtitleLabel->setProperty("value", getString("UPDATE_INSTALLER_PLEASE_SELECT_LOCATION",
                                                      { library.installation_folder }));
    locationLabel = findControl<Orvane::SVGLabel>("locationLabel");
    cancelButton = findControl<Orvane::SVGButton>("cancelButton");
    setupActionButton();
    setupLocationSelector();
}

void UpdateLibraryViewController::setCancelHandler(CancelHandler handler)
{
    cancelHandler = std::move(handler);
    bindCancelButton(cancelButton);
}

void UpdateLibraryViewController::setupActionButton()
{
    downloadButton = findControl<Orvane::SVGButton>("downloadButton");
    if (downloadButton == nullptr)
        return;
    downloadButton->setProperty("label", getString("UPDATE_BUTTON_TITLE"));
    bindActionButton(downloadButton, [this] { didPressActionButton(); });
}

void UpdateLibraryViewController::setupLocationSelector()
{
    const auto start = getDefaultLibraryLocation(library.installation_folder, false).getFullPathName();
    locationSelector = findControl<Orvane::SVGButton>("locationSelector");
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
        locationLabel->setProperty("value", getString("UPDATE_INSTALLER_FILES_DESTINATION",
                                                      { getSelectedLocation().getFullPathName() }));
    if (auto* label = locationSelector->getLabel())
        label->setProperty("value", path.isNotEmpty() ? getLocationName() : getString("INSTALLER_SELECT_LOCATION"));
    if (downloadButton != nullptr)
        downloadButton->setProperty("enable", path.isNotEmpty());
}

void UpdateLibraryViewController::didPressActionButton()
{
    assessAndInstall(library);
}

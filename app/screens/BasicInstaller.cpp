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

    titleLabel = findControl<Orvane::SVGLabel>("titleLabel");
    if (titleLabel != nullptr)
        titleLabel->setProperty("value", library.title_without_version_number);
    subtitleLabel = findControl<Orvane::SVGLabel>("subtitleLabel");
    if (subtitleLabel != nullptr)
        subtitleLabel->setProperty("value", getString("SINGLE_INSTALLER_PLEASE_SELECT_LOCATION",
                                                      { library.title_without_version_number }));
    locationLabel = findControl<Orvane::SVGLabel>("locationLabel");
    cancelButton = findControl<Orvane::SVGButton>("cancelButton");
    if (cancelButton != nullptr)
        cancelButton->setTitle("Cancel");
    setupActionButton();
    setupLocationSelector();
}

void BasicInstaller::setCancelHandler(CancelHandler handler)
{
    cancelHandler = std::move(handler);
    bindCancelButton(cancelButton);
}

void BasicInstaller::setupActionButton()
{
    actionButton = findControl<Orvane::SVGButton>("downloadButton");
    if (actionButton == nullptr)
        return;
    actionButton->setProperty("label", getString("INSTALL_BUTTON_TITLE"));
    bindActionButton(actionButton, [this] { didPressActionButton(); });
}

void BasicInstaller::setupLocationSelector()
{
    const auto location = getDefaultLocation(false);
    locationSelector = findControl<Orvane::SVGButton>("locationSelector");
    if (locationSelector == nullptr)
        return;
    locationSelector->setDescription(basicSelectorDescription + location);
    bindLocationSelector(locationSelector, [this](const juce::String& path) { locationChosen(path); });

    if (showLocationValidity(locationSelector, location))
    {
        locationSelector->setProperty("selectedFilePath", location);
        locationSelector->setProperty("initialPath", location);
        if (actionButton != nullptr)
            actionButton->setProperty("enable", true);
        return;
    }
    if (actionButton != nullptr)
        actionButton->setProperty("enable", false);
    if (locationLabel != nullptr)
        locationLabel->setProperty("value", juce::String());
    if (const auto contentPath = context.core->getContentPath())
        locationSelector->setProperty("initialPath", contentPath->getFullPathName());
}

void BasicInstaller::locationChosen(const juce::String& path)
{
    chosenLocation = juce::File(path);
    const auto destination = getString("SINGLE_INSTALLER_FILES_DESTINATION",
                                       { getLibraryInstallFolder(library).getFullPathName() });
    const bool exists = showLocationValidity(locationSelector, path);
    if (exists)
    {
        if (locationLabel != nullptr)
            locationLabel->setProperty("value", destination);
        if (auto* label = locationSelector->getLabel())
            label->setProperty("value", getLocationName());
    }
    if (actionButton != nullptr)
        actionButton->setProperty("enable", exists);
    locationSelector->setDescription(basicSelectorDescription + getSelectedLocation().getFullPathName());
}

void BasicInstaller::didPressActionButton()
{
    if (!library.status.isReadyForDownload())
    {
        if (cancelHandler)
            cancelHandler();
        return;
    }
    assessAndInstall(library);
}

#include "app/screens/SingleInstallerViewController.h"

#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicGenre.h"
#include "orvane/widgets/SVGLabel.h"

#include <utility>

namespace
{
const juce::String selectorDescription("Install location selector - Current location ");
}

SingleInstallerViewController::SingleInstallerViewController(QuarrowContext& contextToUse,
                                                             const qwcore::OwnedLibrary& libraryToInstall,
                                                             const unsigned* deliveryMediaCode)
    : QWInstallerBase(contextToUse),
      library(libraryToInstall),
      deliveryMedia(deliveryMediaCode != nullptr ? *deliveryMediaCode
                                                 : static_cast<unsigned>(libraryToInstall.delivery_media))
{
    setView("SingleLibraryInstaller");
    dynamicArea = findControl<Orvane::SVGDynamicGenre>("dynamicArea");
    if (dynamicArea != nullptr)
        dynamicArea->setProperty("source", "InstallerDownloadView");

    titleLabel = findControl<Orvane::SVGLabel>("titleLabel");
    if (titleLabel != nullptr)
        titleLabel->setProperty("value", library.title_without_version_number);
    if (auto* sourceButton = findControl<juce::Component>("DownloadButton"))
        sourceButton->setDescription("Install source selection - Download");

    subtitleLabel = findInnerControl<Orvane::SVGLabel>("subtitleLabel");
    if (subtitleLabel != nullptr)
        subtitleLabel->setProperty(
            "value", getString("SINGLE_INSTALLER_PLEASE_SELECT_LOCATION", { library.title_without_version_number }));
    locationLabel = findInnerControl<Orvane::SVGLabel>("locationLabel");
    setupCancelButton();
    setupActionButton();
    setupLocationSelector();
    if (auto* view = getView())
        view->setDescription("Install page for " + library.title_without_version_number);
}

template <typename Widget>
Widget* SingleInstallerViewController::findInnerControl(const juce::String& componentID) const
{
    if (dynamicArea == nullptr || dynamicArea->getNumChildComponents() == 0)
        return nullptr;
    // The area's first child is the document it shows.
    auto* inner = dynamicArea->getChildComponent(0);
    return dynamic_cast<Widget*>(inner->findChildWithID(componentID));
}

void SingleInstallerViewController::setCancelHandler(CancelHandler handler)
{
    cancelHandler = std::move(handler);
    setupCancelButton();
}

void SingleInstallerViewController::setupCancelButton()
{
    cancelButton = findInnerControl<Orvane::SVGButton>("cancelButton");
    if (cancelButton == nullptr)
        return;
    cancelButton->setTitle("Cancel");
    bindCancelButton(cancelButton);
}

void SingleInstallerViewController::setupActionButton()
{
    downloadButton = findInnerControl<Orvane::SVGButton>("downloadButton");
    if (downloadButton == nullptr)
        return;
    downloadButton->setProperty("label",
                                getString(deliveryMedia == 2 ? "INSTALL_BUTTON_TITLE" : "DOWNLOAD_BUTTON_TITLE"));
    bindActionButton(downloadButton, [this] { didPressActionButton(); });
}

void SingleInstallerViewController::setupLocationSelector()
{
    const auto start = getDefaultLocation(false);
    locationSelector = findInnerControl<Orvane::SVGButton>("locationSelector");
    if (locationSelector == nullptr)
        return;
    locationSelector->setDescription(selectorDescription + start);
    bindLocationSelector(locationSelector, [this](const juce::String& path) { locationChosen(path); });

    if (showLocationValidity(locationSelector, start))
    {
        locationSelector->setProperty("selectedFilePath", start);
        locationSelector->setProperty("initialPath", start);
        enableAction(true);
        return;
    }
    enableAction(false);
    if (locationLabel != nullptr)
        locationLabel->setProperty("value", juce::String());
    if (const auto contentPath = context.core->getContentPath())
        locationSelector->setProperty("initialPath", contentPath->getFullPathName());
}

void SingleInstallerViewController::locationChosen(const juce::String& path)
{
    chosenLocation = juce::File(path);
    const auto destination = getLibraryInstallFolder(library).getFullPathName();
    if (locationLabel != nullptr)
        locationLabel->setProperty("value", getString("SINGLE_INSTALLER_FILES_DESTINATION", { destination }));

    if (path.isNotEmpty())
    {
        if (showLocationValidity(locationSelector, path))
            if (auto* label = locationSelector->getLabel())
                label->setProperty("value", getLocationName());
        // A missing folder only shows as missing here: the assessment decides whether it can be made.
        enableAction(true);
    }
    else
    {
        if (auto* label = locationSelector->getLabel())
            label->setProperty("value", getString("INSTALLER_SELECT_LOCATION"));
        enableAction(false);
    }
    locationSelector->setDescription(selectorDescription + destination);
}

void SingleInstallerViewController::enableAction(bool enabled)
{
    if (downloadButton == nullptr)
        return;
    // The property alone would not re-enable the component once it was switched off directly: "enable" is
    // still true then, and writing true again tells nobody.
    downloadButton->setProperty("enable", enabled);
    downloadButton->setEnabled(enabled);
}

void SingleInstallerViewController::didPressActionButton() { assessAndInstall(library); }

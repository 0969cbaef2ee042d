/*
 * Drives the part of a screen where the user picks a folder: it fills the title labels, listens to
 * the location selector and keeps the chosen folder. The start folder and later picks both end in
 * locationChosen, which updates the texts and enables the download button only for a non-empty
 * path. The view has to be loaded before the selector is set up, since controls that are null are
 * skipped. Alerts are shown as child dialogues and can end in the screen's cancel handler.
 */
#include "app/screens/LibraryFolderScreen.h"

#include "app/shell/AlertDialogue.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

void LibraryFolderScreen::loadView(const juce::String& viewName, const juce::String& title,
                                   const juce::String& subtitle)
{
    setView(viewName);
    findInstallerControls();
    if (titleLabel != nullptr)
        titleLabel->setProperty("value", title);
    if (subtitleLabel != nullptr)
        subtitleLabel->setProperty("value", subtitle);
}

void LibraryFolderScreen::setupLocationSelector(const Path& startFolder, const juce::String& textKey)
{
    // Stored before the selector is touched, because locationChosen builds the label's text from
    // this key.
    locationTextKey = textKey;
    if (locationSelector == nullptr)
        return;
    handlePropertyChange(
        Orvane::SVGClass::getURL(*locationSelector), false, "selectedFilePath",
        [this](const juce::String&, const juce::var& value, juce::ValueTree&) { locationChosen(value.toString()); });
    const auto start = startFolder.getFullPathName();
    // Cleared right before the two properties are set, so that afterwards it tells whether either
    // of them already reached locationChosen.
    selectionSeen = false;
    locationSelector->setProperty("selectedFilePath", start);
    locationSelector->setProperty("initialPath", start);
    // A start folder equal to what the selector already held raises no change; the screen still has to show it.
    if (!selectionSeen)
        locationChosen(start);
}

void LibraryFolderScreen::locationChosen(const juce::String& path)
{
    selectionSeen = true;
    // An absolute path is taken as it is, a relative one is resolved against the working
    // directory. Empty is handled apart, as it would otherwise name the working directory itself.
    chosenLocation = path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile(path);
    if (locationLabel != nullptr)
        locationLabel->setProperty("value", getString(locationTextKey, { chosenLocation.getFullPathName() }));
    if (locationSelector != nullptr)
        if (auto* label = locationSelector->getLabel())
            label->setProperty("value", path.isNotEmpty() ? getLocationName() : getString("INSTALLER_SELECT_LOCATION"));
    if (downloadButton != nullptr)
        downloadButton->setProperty("enable", path.isNotEmpty());
}

bool LibraryFolderScreen::chosenFolderIsNamed(const juce::String& folderName) const
{
    // Compares the last path component only, case-sensitively: for "Strings", "/Audio/Strings"
    // matches, while "/Strings/Audio" and "/Audio/strings" do not.
    return chosenLocation != juce::File() && folderName.isNotEmpty() && chosenLocation.getFileName() == folderName;
}

void LibraryFolderScreen::showAlert(const juce::String& title, const juce::String& message, bool thenCancel)
{
    auto alert = std::make_unique<AlertDialogue>(context);
    alert->setTitle(title);
    // Messages may carry the core's exception texts and paths: shown literally, never as markup.
    alert->setSubtitlePlainText(message);
    alert->setIcon(0);
    alert->setActionButtonText(getString("OKAY_BUTTON_TITLE"));
    alert->setActionHandler([this] { dismissChildDialogue(); });
    // Stays empty unless thenCancel is set. The cancel handler is looked up when the callback
    // runs, not when the alert is built.
    std::function<void()> afterOkay;
    if (thenCancel)
        afterOkay = [this] {
            if (cancelHandler)
                cancelHandler();
        };
    presentChildDialogue(std::move(alert), std::move(afterOkay));
}

void LibraryFolderScreen::showFolderNameAlertDiag()
{
    showAlert(getString("REPAIR_INSTALLER_INVALID_PATH_TITLE"), getString("REPAIR_INSTALLER_INVALID_PATH_MSG"), false);
}

/*
 * Takes a library from the customer's chosen folder to a started download, and puts a dialogue in
 * front of the customer where a step is refused. assessAndInstall runs the whole path: the core
 * judges the folder, installLibrary sets it as the library's location, and handleSetLocationReply
 * starts the download on the message thread. Outcomes travel through callbacks, because a click or
 * the core's reply comes after the call has returned. One child dialogue and one pending closing
 * function are held at a time, and hiding a dialogue is kept apart from deleting it.
 */
#include "app/screens/QWInstallerBase.h"

#include "app/screens/LocationValidity.h"
#include "app/shell/AlertDialogue.h"
#include "app/shell/ErrorDialogue.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/svg/SVGClass.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"
#include "platform/SystemPlaces.h"
#include "qwcore/controller/LibraryController.h"
#include "vacore/Filesystem/CheckedJoin.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <optional>
#include <utility>

namespace
{
// The library's folder name joined onto the folder; nothing when the name is not one plain name.
std::optional<juce::File> joinLibraryFolder(const juce::File& folder, const juce::String& folderName)
{
    // joinName reports a refused name by throwing. Turning that into an empty optional lets
    // callers treat the name like a missing folder, with no exception to handle.
    try
    {
        return VACore::Filesystem::joinName(VACore::Filesystem::Path(folder), folderName.toStdString()).getFile();
    }
    catch (const VACore::Filesystem::UnsafePathError&)
    {
        spdlog::error("Refused the library folder name \"{}\" under {}", folderName.toStdString(),
                      folder.getFullPathName().toStdString());
        return std::nullopt;
    }
}
} // namespace

QWInstallerBase::QWInstallerBase(QuarrowContext& contextToUse) : QWViewControllerBase(contextToUse) {}

// dialogueFollower is a member and ends before the base class does, so it must be off the view's
// listener list by then, or the view could call a listener that is gone.
QWInstallerBase::~QWInstallerBase()
{
    // The dialogue's view hangs in this screen's view or in its host; it goes first.
    if (auto* screenView = getView())
        screenView->removeComponentListener(&dialogueFollower);
    // A pending closing function is dropped here, not run: it belongs to a screen that is going
    // away.
    childDialogueClosed = nullptr;
    childDialogue.reset();
}

juce::String QWInstallerBase::getDefaultLocation(bool create)
{
    auto& core = *context.core;
    const auto contentPath = core.getContentPath();
    juce::String location =
        contentPath.has_value() ? contentPath->getFullPathName() : core.getDefaultContentPath().getFullPathName();

    // A mounted drive of the maker's name wins, even over a folder the customer set.
    bool found = false;
    // Only the direct children of each volume root are looked at, and the first match ends both
    // loops. A folder "va drive ssd" matches too, and location then keeps the spelling found on
    // the disk.
    for (const auto& root : platform::places::volumeRoots())
    {
        const Path rootFolder(root.string());
        if (!rootFolder.isDirectory())
            continue;
        for (const auto& child : rootFolder.findChildFiles(juce::File::findDirectories, false, "*"))
            if (child.getFileName().equalsIgnoreCase(preferredDriveName))
            {
                location = child.getFullPathName();
                found = true;
                break;
            }
        if (found)
            break;
    }

    // Only an absolute location is created, since a relative one would land wherever the working
    // folder happens to be.
    if (create && juce::File::isAbsolutePath(location))
        juce::File(location).createDirectory();
    return location;
}

QWInstallerBase::Path QWInstallerBase::getDefaultLibraryLocation(const juce::String& folderName, bool create)
{
    const auto location = getDefaultLocation(create);
    if (!juce::File::isAbsolutePath(location))
        return {};
    // The name is joined before anything is created, so a refused name leaves the disk untouched
    // apart from the default location itself.
    const auto folder = joinLibraryFolder(juce::File(location), folderName);
    if (!folder.has_value())
        return {};
    if (create)
        folder->createDirectory();
    // Existence is tested after the creation attempt, so a folder that could not be made gives the
    // same empty path as one that was never there.
    return folder->exists() ? Path(*folder) : Path();
}

juce::File QWInstallerBase::getSelectedLocation() const
{
    // A relative text names nothing definite; it is read against the working folder, as a file would be.
    const auto path = chosenLocation.getFullPathName();
    // An empty choice must come back as it is: joined onto the working folder it would name that
    // folder itself. With the working folder /work, the text "lib" becomes /work/lib.
    if (path.isEmpty() || juce::File::isAbsolutePath(path))
        return chosenLocation;
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

juce::String QWInstallerBase::getLocationName() const { return chosenLocation.getFileName(); }

juce::File QWInstallerBase::getLibraryInstallFolder(const qwcore::OwnedLibrary& library) const
{
    // Without a choice there is nothing to join onto, so the answer is the same empty file that a
    // refused name gives. Callers need to test for just that one value.
    if (chosenLocation == juce::File())
        return {};
    return joinLibraryFolder(getSelectedLocation(), library.installation_folder).value_or(juce::File());
}

bool QWInstallerBase::showLocationValidity(Orvane::SVGButton* target, const juce::String& path)
{
    // With no button to write on, only the answer is worked out. The path is tested for being
    // absolute first, because juce::File expects an absolute one.
    if (target == nullptr)
        return juce::File::isAbsolutePath(path) && juce::File(path).isDirectory();
    // The leading :: picks the free function; without it the name would find this member again.
    return ::showLocationValidity(*target, path, context.strings);
}

void QWInstallerBase::assessInstallLocation(const qwcore::OwnedLibrary& library, const juce::String& path,
                                            bool reportProblems, std::function<void(bool)> callback)
{
    const auto response = context.core->assessInstallLocation(library, Path(path));
    if (response.code == 0)
    {
        if (callback)
            callback(true);
        return;
    }
    if (response.code < 1 || response.code > 3 || !reportProblems)
        return;
    // The callback hears false before the dialogue appears and may hear true later from the
    // dialogue's button, so it has to cope with two calls. In assessAndInstall the false call just
    // returns and the later true call installs.
    if (callback)
        callback(false);
    showAssessInstallLocationError(response, library, Path(path), std::move(callback));
}

void QWInstallerBase::showAssessInstallLocationError(const AssessResponse& response,
                                                     const qwcore::OwnedLibrary& library, Path location,
                                                     std::function<void(bool)> callback)
{
    // The library, location and callback are captured by value, since the buttons are pressed long
    // after this call and its references have ended.
    presentAssessmentDialogue(
        response, true,
        [this, library, location, callback] {
            assessInstallLocation(library, location.getFullPathName(), false, callback);
        },
        [callback] {
            // Going on anyway answers true directly, without asking the core again.
            if (callback)
                callback(true);
        });
}

void QWInstallerBase::presentAssessmentDialogue(const AssessResponse& response, bool linkFormatWarning,
                                                std::function<void()> tryAgain, std::function<void()> useAnyway)
{
    const auto title = getString("INSTALLER_ASSESSING_ERROR_TITLE");
    // The core's text shows literally: it may carry a plug-in's or a folder's name.
    const auto message = juce::String(response.message);
    const auto helpLink = juce::String(response.detail);

    // Code 2 leaves the customer no way to go on with this folder: the alert's one button only
    // dismisses it, and neither tryAgain nor useAnyway is run.
    if (response.code == 2)
    {
        auto alert = std::make_unique<AlertDialogue>(context);
        alert->setTitle(title);
        alert->setSubtitlePlainText(message, helpLink);
        alert->setIcon(2);
        alert->setActionButtonText(getString("OKAY_BUTTON_TITLE"));
        alert->setActionHandler([this] { dismissChildDialogue(); });
        presentChildDialogue(std::move(alert));
        return;
    }
    if (response.code != 1 && response.code != 3)
        return;

    auto dialogue = std::make_unique<ErrorDialogue>(context);
    dialogue->setTitle(title);
    dialogue->setIcon(0);
    // Cancelling runs neither action, so the caller hears nothing beyond what it was told before
    // the dialogue opened.
    dialogue->setCancelHandler([this] { dismissChildDialogue(); });
    // useAnyway is called unchecked and so must hold a function. When it leads to installLibrary,
    // any failure alert arrives by a posted message, so it cannot replace this dialogue while its
    // own click is still running.
    auto goOn = [this, useAnyway = std::move(useAnyway)] {
        useAnyway();
        dismissChildDialogue();
    };
    if (response.code == 1)
    {
        dialogue->setSubtitlePlainText(message);
        dialogue->setAction1Text(getString("INSTALLER_TRY_AGAIN_BUTTON_TITLE"));
        dialogue->setAction1Handler(std::move(tryAgain));
        dialogue->setAction2Text(getString("INSTALLER_USE_ANYWAY_BUTTON_TITLE"));
        dialogue->setAction2Handler(std::move(goOn));
    }
    else
    {
        dialogue->setSubtitlePlainText(message, linkFormatWarning ? helpLink : juce::String());
        dialogue->setAction1Text(getString("INSTALLER_USE_ANYWAY_BUTTON_TITLE"));
        dialogue->setAction1Handler(std::move(goOn));
        // Code 3 has a single way forward, so the second button is hidden instead of being left
        // without a handler.
        dialogue->setAction2Visible(false);
    }
    presentChildDialogue(std::move(dialogue));
}

void QWInstallerBase::installLibrary(const qwcore::OwnedLibrary& library, qwcore::DownloadType type,
                                     std::function<void(bool)> callback)
{
    // The token travels with the raw this pointer through both lambdas. It is tested only in the
    // posted one, on the message thread where the screen lives, so the screen cannot go away
    // between the test and the use.
    const auto alive = weakAlive();
    context.core->setInstallLocation(
        library, Path(getSelectedLocation()),
        [this, alive, library, type, callback](qwcore::SetInstallLocationResponse response) mutable {
            // Core thread: nothing of the screen is touched here.
            juce::MessageManager::callAsync([this, alive, response = std::move(response), library = std::move(library),
                                             type, callback = std::move(callback)] {
                if (!isAlive(alive))
                    return;
                handleSetLocationReply(response, library, type, callback);
            });
        });
}

void QWInstallerBase::handleSetLocationReply(const qwcore::SetInstallLocationResponse& response,
                                             const qwcore::OwnedLibrary& library, qwcore::DownloadType type,
                                             const std::function<void(bool)>& callback)
{
    // A refused location and a download that fails to start share this path. The outer lambda may
    // hold callback by reference because it is used only within this call; the inner one outlives
    // the call and takes a copy.
    const auto refused = [this, &callback](const juce::String& message) {
        // The caller hears of it once the customer has seen why; a presenter that closes the screen on it would
        // otherwise take the alert away unseen.
        showFailedToSetInstallLocationError(message, [callback] {
            if (callback)
                callback(false);
        });
    };

    // Status 1 is the only accepted answer; with any other the download is not attempted.
    if (response.status != 1)
    {
        refused(juce::String(response.message));
        return;
    }
    try
    {
        context.core->startDownload(library, type);
    }
    catch (const std::exception& error)
    {
        spdlog::error("The download of {} did not start: {}", library.title_without_version_number.toStdString(),
                      error.what());
        refused(juce::String(error.what()));
        return;
    }
    if (callback)
        callback(true);
}

void QWInstallerBase::showFailedToSetInstallLocationError(const juce::String& message, std::function<void()> afterOkay)
{
    auto alert = std::make_unique<AlertDialogue>(context);
    alert->setTitle(message);
    alert->setSubtitlePlainText(message);
    alert->setIcon(0);
    alert->setActionButtonText(getString("OKAY_BUTTON_TITLE"));
    alert->setActionHandler([this] { dismissChildDialogue(); });
    // afterOkay is handed over as the closing function and not put in the button's handler, so it
    // also runs when another dialogue replaces this alert.
    presentChildDialogue(std::move(alert), std::move(afterOkay));
}

void QWInstallerBase::presentChildDialogue(std::unique_ptr<QWViewControllerBase> dialogue,
                                           std::function<void()> afterClosed)
{
    // The exchange empties the slot before posting, so a closing function runs at most once, and
    // it must happen before the new one is stored below.
    if (auto pending = std::exchange(childDialogueClosed, nullptr))
        postIfAlive(std::move(pending));
    if (childDialogue != nullptr)
        hideDialogueView(childDialogue->getView());
    // This assignment destroys the previous dialogue along with its handlers, so its view is
    // hidden first and no handler of it may be running now.
    childDialogue = std::move(dialogue);
    childDialogueClosed = std::move(afterClosed);
    showDialogueView(childDialogue->getView());
}

void QWInstallerBase::dismissChildDialogue()
{
    if (childDialogue != nullptr)
        hideDialogueView(childDialogue->getView());
    // A second dismissal finds the slot empty and posts nothing, although childDialogue itself is
    // still set.
    if (auto pending = std::exchange(childDialogueClosed, nullptr))
        postIfAlive(std::move(pending));
}

void QWInstallerBase::showDialogueView(juce::Component* dialogueView)
{
    auto* screenView = getView();
    if (dialogueView == nullptr || screenView == nullptr)
        return;
    // The dialogues are drawn for the whole window; inside this screen's smaller panel their buttons would
    // be cut off and could never be pressed. They go over the view this screen is shown in.
    auto* host = screenView->getParentComponent();
    // A screen without a parent has no larger view to cover, so the dialogue goes into the
    // screen's own view and dialogueHost stays empty.
    if (host == nullptr)
    {
        showComponent(dialogueView, false);
        return;
    }
    dialogueHost = host;
    screenView->addComponentListener(&dialogueFollower);
    dialogueView->setAlpha(1.0f);
    // The position is in the host's own coordinates: in a host of 1200 by 800 the centre is 600,
    // 400, which puts a dialogue of 400 by 200 at 400, 300.
    dialogueView->setCentrePosition(host->getLocalBounds().getCentre());
    host->addAndMakeVisible(dialogueView);
    dialogueView->setAlwaysOnTop(true);
    dialogueView->toFront(true);
}

void QWInstallerBase::hideDialogueView(juce::Component* dialogueView)
{
    if (dialogueView == nullptr)
        return;
    // The view's actual parent decides how it is taken away: a host gives it up directly, while a
    // view in this screen or without a parent goes through hideComponent, matching the two ways of
    // showing it.
    if (auto* parent = dialogueView->getParentComponent(); parent != nullptr && parent != getView())
        parent->removeChildComponent(dialogueView);
    else
        hideComponent(dialogueView, false);
    if (auto* screenView = getView())
        screenView->removeComponentListener(&dialogueFollower);
    dialogueHost = nullptr;
}

void QWInstallerBase::DialogueFollower::componentParentHierarchyChanged(juce::Component& component)
{
    // JUCE also reports changes further up the tree, so the direct parent is compared with the
    // remembered host. If the host as a whole moves elsewhere, the dialogue stays.
    if (screen.dialogueHost != nullptr && component.getParentComponent() != screen.dialogueHost.getComponent()
        && screen.childDialogue != nullptr)
        screen.hideDialogueView(screen.childDialogue->getView());
}

void QWInstallerBase::DialogueFollower::componentVisibilityChanged(juce::Component& component)
{
    // The callback comes for showing as well as hiding, and only hiding takes the dialogue away.
    if (!component.isVisible() && screen.childDialogue != nullptr)
        screen.hideDialogueView(screen.childDialogue->getView());
}

void QWInstallerBase::bindCancelButton(juce::Component* button)
{
    // The handler is looked up at the click, so a presenter may set it after the button has been
    // bound.
    handleClickOf(button, [this] {
        if (cancelHandler)
            cancelHandler();
    });
}

void QWInstallerBase::findInstallerControls()
{
    titleLabel = findControl<Orvane::SVGLabel>("titleLabel");
    subtitleLabel = findControl<Orvane::SVGLabel>("subtitleLabel");
    locationLabel = findControl<Orvane::SVGLabel>("locationLabel");
    cancelButton = findControl<Orvane::SVGButton>("cancelButton");
    downloadButton = findControl<Orvane::SVGButton>("downloadButton");
    locationSelector = findControl<Orvane::SVGButton>("locationSelector");
    bindCancelButton(cancelButton);
}

Orvane::SVGLabel* QWInstallerBase::showLabel(const juce::String& id, const juce::String& text)
{
    auto* label = findControl<Orvane::SVGLabel>(id);
    if (label != nullptr)
        label->setProperty("value", text);
    return label;
}

void QWInstallerBase::setupDownloadButton(const juce::String& label, std::function<void()> action)
{
    if (downloadButton == nullptr)
        return;
    downloadButton->setProperty("label", label);
    bindActionButton(downloadButton, std::move(action));
}

bool QWInstallerBase::offerFirstFolder(const juce::String& location)
{
    const bool exists = showLocationValidity(locationSelector, location);
    if (exists)
    {
        // bindLocationSelector listens to this same property, so a binding made earlier can take
        // this first offer for a choice.
        locationSelector->setProperty("selectedFilePath", location);
        locationSelector->setProperty("initialPath", location);
    }
    else if (locationLabel != nullptr)
    {
        locationLabel->setProperty("value", juce::String());
    }
    if (downloadButton != nullptr)
        downloadButton->setProperty("enable", exists);
    return exists;
}

bool QWInstallerBase::showChosenFolder(const juce::String& path, const juce::String& destination)
{
    const bool exists = showLocationValidity(locationSelector, path);
    if (exists)
    {
        if (locationLabel != nullptr)
            locationLabel->setProperty("value", destination);
        // The validity check has just written the whole path on the selector, and this shortens it
        // to the last part, /Music/Strings becoming "Strings". The name is read from
        // chosenLocation, which must therefore be set beforehand. For a missing folder the marked
        // path stays.
        if (auto* label = locationSelector->getLabel())
            label->setProperty("value", getLocationName());
    }
    if (downloadButton != nullptr)
        downloadButton->setProperty("enable", exists);
    return exists;
}

void QWInstallerBase::bindActionButton(juce::Component* button, std::function<void()> action)
{
    handleClickOf(button, std::move(action));
}

void QWInstallerBase::bindLocationSelector(juce::Component* selector, std::function<void(const juce::String&)> step)
{
    if (selector == nullptr)
        return;
    handlePropertyChange(Orvane::SVGClass::getURL(*selector), false, "selectedFilePath",
                         [step = std::move(step)](const juce::String&, const juce::var& value, juce::ValueTree&) {
                             step(value.toString());
                         });
}

void QWInstallerBase::assessAndInstall(const qwcore::OwnedLibrary& library)
{
    assessInstallLocation(library, getSelectedLocation().getFullPathName(), true, [this, library](bool usable) {
        if (!usable)
            return;
        // The outcome is ignored, but its timing matters: after a failure the completion handler
        // waits until the alert is closed.
        installLibrary(library, qwcore::DownloadType::full, [this, library](bool) {
            if (completionHandler)
                completionHandler({ library });
        });
    });
}

void QWInstallerBase::postIfAlive(std::function<void()> function)
{
    // The token is taken when posting and tested when the message runs, so the function is skipped
    // if the screen was destroyed in between.
    juce::MessageManager::callAsync([alive = weakAlive(), function = std::move(function)] {
        if (isAlive(alive))
            function();
    });
}

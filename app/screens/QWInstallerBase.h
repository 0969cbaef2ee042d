#pragma once

#include "app/shell/QWViewControllerBase.h"

#include "qwcore/api/DownloadType.h"
#include "qwcore/core/InstallLocation.h"
#include "qwcore/library/OwnedLibrary.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace Orvane
{
class SVGButton;
class SVGLabel;
} // namespace Orvane

namespace qwcore
{
struct SetInstallLocationResponse;
}

// The base of the install, update, repair, locate, optimise and admin-tool screens that other screens present
// over the home view. The presenter hands in what happens when the user cancels the screen and when the work
// it started is under way; the screen never closes itself, it only calls one of the two.
//
// What the screens share lives here: the folder the customer chose, the first folder to offer, the colouring
// of a folder by whether it exists, the core's judgement of a folder with its dialogues, and the install
// sequence (set the location, then start the download). Message thread only; the core's answer to a
// set-location request comes back on a core thread and is re-posted here, dropped once the screen is gone.
class QWInstallerBase : public QWViewControllerBase
{
public:
    using CancelHandler = std::function<void()>;
    using CompletionHandler = std::function<void(const std::vector<qwcore::OwnedLibrary>&)>;
    using Path = VACore::Filesystem::Path;
    using AssessResponse = qwcore::Tasks::AssessInstallLocationResponse;

    // The name of the external drive whose folder wins over every other first location (compared ignoring case).
    static constexpr const char* preferredDriveName = "VA Drive SSD";

    explicit QWInstallerBase(QuarrowContext& context);
    ~QWInstallerBase() override;

    // Screens override these to wire their own cancel control as well; they always keep the handler here.
    virtual void setCancelHandler(CancelHandler handler) { cancelHandler = std::move(handler); }
    virtual void setCompletionHandler(CompletionHandler handler) { completionHandler = std::move(handler); }

    // An alert naming the core's refusal. When given, afterOkay runs once the customer has dismissed it (or it
    // was replaced by another dialogue), after the click has been handled.
    virtual void showFailedToSetInstallLocationError(const juce::String& message, std::function<void()> afterOkay = {});
    // The dialogue for an assessment code 1, 2 or 3; nothing for another code.
    virtual void showAssessInstallLocationError(const AssessResponse& response, const qwcore::OwnedLibrary& library,
                                                Path location, std::function<void(bool)> callback);

    // The first folder to offer: the customer's content folder (else the default one), unless a drive named
    // like preferredDriveName is mounted. With create the folder is made (a failure is ignored).
    juce::String getDefaultLocation(bool create);
    // The library's folder under the default location when something exists there; else an empty path. A
    // folder name that is not one plain name counts as missing and is never created.
    Path getDefaultLibraryLocation(const juce::String& folderName, bool create);
    // The chosen folder, made absolute.
    juce::File getSelectedLocation() const;
    juce::String getLocationName() const;
    // The chosen folder's child named by the library's folder name; an empty file when that name is not one
    // plain name (it comes from the store and must not lead anywhere else).
    juce::File getLibraryInstallFolder(const qwcore::OwnedLibrary& library) const;
    // Writes the path on the button's label in the valid colour, or in the invalid one followed by
    // "[DOES NOT EXIST]"; answers whether the folder exists.
    bool showLocationValidity(Orvane::SVGButton* target, const juce::String& path);

    // Asks the core to judge the folder. Code 0 calls back with true. Codes 1 to 3 call back with false and, when
    // reporting, show the dialogue through which the customer may still go on (the callback then gets true).
    void assessInstallLocation(const qwcore::OwnedLibrary& library, const juce::String& path, bool reportProblems,
                               std::function<void(bool)> callback);
    // Sets the chosen folder as the library's install location, then starts the download. The callback gets true
    // once the download was started; false after the failure alert was dismissed. Nothing happens once the
    // screen is gone.
    void installLibrary(const qwcore::OwnedLibrary& library, qwcore::DownloadType type,
                        std::function<void(bool)> callback);

    // The dialogue this screen presents at the moment (tests and presenters look at it); null when none.
    QWViewControllerBase* getChildDialogue() const { return childDialogue.get(); }

protected:
    // Binds the cancel control to the cancel handler (a click does nothing while none is set).
    void bindCancelButton(juce::Component* button);
    // Finds the controls below in the view by their names (those it lacks stay null) and binds the cancel
    // button to the cancel handler.
    void findInstallerControls();
    // The view's label of that id with the text as its "value"; null when the view has none.
    Orvane::SVGLabel* showLabel(const juce::String& id, const juce::String& text);
    // The download button with the label, running the action on each click; nothing when the view has none.
    void setupDownloadButton(const juce::String& label, std::function<void()> action);
    // The first folder an install screen offers: on the location selector (its chooser starting there) and the
    // download button enabled when it exists; otherwise the location text is emptied and the button disabled.
    // Answers whether it exists.
    bool offerFirstFolder(const juce::String& location);
    // A folder chosen on an install screen (already the chosen location): when it exists the destination text
    // is shown and the selector names the folder; the download button is enabled exactly then. Answers whether
    // it exists.
    bool showChosenFolder(const juce::String& path, const juce::String& destination);
    // Runs the action on each click of the button.
    void bindActionButton(juce::Component* button, std::function<void()> action);
    // Runs the step with the folder text each time the folder chooser's choice changes.
    void bindLocationSelector(juce::Component* selector, std::function<void(const juce::String&)> step);
    // The single-library action: the chosen folder is judged with reporting on; when it is usable the library
    // is installed (full download), and then the completion handler gets the library, whatever the outcome.
    void assessAndInstall(const qwcore::OwnedLibrary& library);

    // The dialogue of an assessment code: code 1 offers tryAgain and useAnyway, code 3 only useAnyway (its
    // message linked to the help page when asked), code 2 only informs. useAnyway runs before the dialogue hides.
    void presentAssessmentDialogue(const AssessResponse& response, bool linkFormatWarning,
                                   std::function<void()> tryAgain, std::function<void()> useAnyway);
    // Makes the dialogue the child dialogue and presents it, deleting the one before. A pending afterOkay of
    // the one before runs first (posted), so nobody waits on a dialogue that is gone.
    void presentChildDialogue(std::unique_ptr<QWViewControllerBase> dialogue, std::function<void()> afterClosed = {});
    // Hides the child dialogue (it stays alive until replaced, since this may run inside its own click) and
    // posts its pending afterClosed.
    void dismissChildDialogue();
    // Runs the function on the message thread later, unless the screen is gone by then.
    void postIfAlive(std::function<void()> function);

    CancelHandler cancelHandler;
    CompletionHandler completionHandler;
    juce::File chosenLocation;

    // The controls of an install screen's view, null where the view has none. The other screens keep those of
    // their own controls that have these names here as well.
    Orvane::SVGLabel* titleLabel = nullptr;
    Orvane::SVGLabel* subtitleLabel = nullptr;
    Orvane::SVGLabel* locationLabel = nullptr;
    Orvane::SVGButton* cancelButton = nullptr;
    Orvane::SVGButton* downloadButton = nullptr; // the action: INSTALL, DOWNLOAD, UPDATE, LOCATE and the like
    Orvane::SVGButton* locationSelector = nullptr;

private:
    void handleSetLocationReply(const qwcore::SetInstallLocationResponse& response, const qwcore::OwnedLibrary& library,
                                qwcore::DownloadType type, const std::function<void(bool)>& callback);

    // Shows the dialogue's view over what this screen is shown in, or over the screen itself while it is not
    // shown anywhere; removes it again when the screen leaves that place.
    void showDialogueView(juce::Component* dialogueView);
    void hideDialogueView(juce::Component* dialogueView);

    // Takes the dialogue away with the screen: one left behind in the host would cover the home view.
    class DialogueFollower : public juce::ComponentListener
    {
    public:
        explicit DialogueFollower(QWInstallerBase& owner) : screen(owner) {}
        void componentParentHierarchyChanged(juce::Component& component) override;
        void componentVisibilityChanged(juce::Component& component) override;

    private:
        QWInstallerBase& screen;
    };

    std::unique_ptr<QWViewControllerBase> childDialogue;
    std::function<void()> childDialogueClosed;
    DialogueFollower dialogueFollower{ *this };
    juce::Component::SafePointer<juce::Component> dialogueHost;
};

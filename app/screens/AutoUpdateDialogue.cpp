/*
 * Fills the update screen from an AppUpdate, runs the download and unpacking, and installs on
 * request. The constructor only finds the controls and sets their starting state;
 * beginSelfUpdateProcess has to be called separately to create the updater and hand its stage
 * handlers to UpdateStages. Those handlers drive the state label and progress bar, and
 * readyToInstall enables the action button, whose click runs install. The shared selfUpdate
 * pointer stays null until that process has begun, and errors from creating, staging and
 * installing meet in showSomethingWentWrongView.
 */
#include "app/screens/AutoUpdateDialogue.h"

#include "app/screens/UpdateStages.h"
#include "app/shell/AppConstants.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/PathSlider.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGDynamicIcon.h"
#include "orvane/widgets/SVGHtml.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/selfupdate/SelfUpdate.h"

namespace
{
void quitApplication()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

// The store writes release notes with lists; the HTML view knows line breaks but not list items, which would run
// together ("Faster downloadsFixes"). Each item becomes a bulleted line.
juce::String withListItemsAsLines(juce::String notes)
{
    // The replacement is case-sensitive, so each spelling of the tag is listed. The bullet is not
    // ASCII and has to go through fromUTF8, because juce::String takes plain char literals as
    // ASCII.
    for (const auto* item : { "<li>", "<LI>", "<Li>", "<lI>" })
        notes = notes.replace(item, juce::String("<br/>") + juce::String::fromUTF8("\u2022 "));
    // The closing tags can simply go, since the break put before the next item already ends the
    // line.
    for (const auto* end : { "</li>", "</LI>", "</Li>", "</lI>" })
        notes = notes.replace(end, "");
    return notes;
}
} // namespace

// Keeps its own copy of the update, so the caller's object may go away. The view is set first
// because the lookups below search it; a lookup may come back null, hence the checks before
// controls are used.
AutoUpdateDialogue::AutoUpdateDialogue(QuarrowContext& contextToUse, const qwcore::AppUpdate& update)
    : QWViewControllerBase(contextToUse),
      requestQuit(quitApplication),
      appUpdate(update)
{
    setView("AutoUpdateScreen");
    titleLabel = findControl<Orvane::SVGLabel>("TitleLabel");
    subTitleLabel = findControl<Orvane::SVGLabel>("SubTitleLabel");
    stateLabel = findControl<Orvane::SVGLabel>("StateLabel");
    releaseNotes = findControl<Orvane::SVGHtml>("ReleaseNotes");
    progressBar = findControl<Orvane::PathSlider>("ProgressBar");
    dynamicIcon = findControl<Orvane::SVGDynamicIcon>("DynamicIcon");
    actionButton = findControl<Orvane::SVGButton>("ActionButton");
    if (progressBar != nullptr)
    {
        progressBar->setVisible(true);
        progressBar->setAlwaysOnTop(true);
    }
    setupDefaultState();
}

AutoUpdateDialogue::~AutoUpdateDialogue() = default;

void AutoUpdateDialogue::setupDefaultState()
{
    const auto set = [](auto* control, const juce::Identifier& property, const juce::var& value) {
        if (control != nullptr)
            control->setProperty(property, value);
    };
    set(titleLabel, "value", getString("AUTO_UPDATE_SCREEN_TITLE"));
    set(subTitleLabel, "value",
        // The running version goes into the sentence bare: the context's version text carries its own caption.
        getString("AUTO_UPDATE_SCREEN_MESSAGE",
                  { AppConstants::applicationVersion, juce::String(appUpdate.versionNumber),
                    juce::String(appUpdate.releaseDateFormatted) }));
    set(actionButton, "enable", false);
    // Release notes are the store's HTML; the control opens only web and mail links from it.
    set(releaseNotes, "value", Orvane::SVGHtml::wrapFragment(withListItemsAsLines(appUpdate.releaseNotes)));
    set(dynamicIcon, "icon", "1");
    set(actionButton, "label", getString("AUTO_UPDATE_SCREEN_ACTION_BUTTON_MAC"));
    // The handler is in place from the start, but the button was disabled above and is enabled
    // only when the readyToInstall stage arrives.
    handleClickOf(actionButton, [this] { install(); });
}

void AutoUpdateDialogue::beginSelfUpdateProcess()
{
    try
    {
        selfUpdate = context.core->makeSelfUpdate(appUpdate);
    }
    catch (const std::exception& error)
    {
        showSomethingWentWrongView("Error obtaining update - " + juce::String(error.what()));
        return;
    }
    // The stage handlers below dereference selfUpdate, so nothing is started without one.
    if (selfUpdate == nullptr)
        return;

    // Captured by value in the handlers, because this local is gone by the time later stages
    // report.
    const auto state = [this](const char* key) {
        if (stateLabel != nullptr)
            stateLabel->setProperty("value", getString(key));
    };
    UpdateStages::Handlers handlers;
    handlers.downloadStarted = [state] { state("AUTO_UPDATE_SCREEN_DOWNLOAD_STARTED"); };
    handlers.downloadProgress = [this](std::int64_t done, std::int64_t total) {
        showStageProgress("AUTO_UPDATE_SCREEN_DOWNLOADING", done, total);
    };
    handlers.downloadComplete = [state] { state("AUTO_UPDATE_SCREEN_DOWNLOAD_COMPLETE"); };
    handlers.unzipStarted = [state] { state("AUTO_UPDATE_SCREEN_UNZIPPING_STARTED"); };
    handlers.unzipProgress = [this](std::int64_t done, std::int64_t total) {
        showStageProgress("AUTO_UPDATE_SCREEN_UNZIPPING", done, total);
    };
    // The archive is removed only here, once its contents are unpacked and it is no longer needed.
    handlers.unzipComplete = [this, state] {
        state("AUTO_UPDATE_SCREEN_UNZIPPING_COMPLETE");
        selfUpdate->removeDownloadedArchive();
    };
    handlers.readyToInstall = [this, state] {
        state("AUTO_UPDATE_SCREEN_READY_TO_INSTALL");
        if (actionButton != nullptr)
            actionButton->setProperty("enable", true);
    };
    handlers.failed = [this](const juce::String& message) { showSomethingWentWrongView(message); };
    UpdateStages::start(selfUpdate, weakAlive(), std::move(handlers));
}

void AutoUpdateDialogue::showStageProgress(const juce::String& key, std::int64_t done, std::int64_t total)
{
    const auto share = UpdateStages::percentage(done, total);
    if (stateLabel != nullptr)
        stateLabel->setProperty("value", getString(key, juce::StringArray(share.text)));
    if (progressBar != nullptr)
        progressBar->setProperty("value", share.fraction);
}

void AutoUpdateDialogue::install()
{
    try
    {
        // Thrown inside the try so that a missing update ends in the same alert as a failed
        // install.
        if (selfUpdate == nullptr)
            throw std::logic_error("The QW update is not ready to install");
        selfUpdate->install();
        if (requestQuit)
            requestQuit();
    }
    catch (const std::exception& error)
    {
        showSomethingWentWrongView(error.what());
    }
}

void AutoUpdateDialogue::showSomethingWentWrongView(const juce::String& message)
{
    alertDialogue = std::make_unique<AlertDialogue>(context);
    alertDialogue->setTitle(getString("SOMETHING_WENT_WRONG_ALERT_TITLE"));
    // Exception texts may carry what a server or a file name said: shown literally, never as markup.
    alertDialogue->setSubtitlePlainText(message);
    alertDialogue->setIcon(0);
    alertDialogue->setActionButtonText(getString("SOMETHING_WENT_WRONG_BUTTON_TITLE"));
    // requestQuit is read when the button is pressed, so a replacement set after the alert was
    // built still counts.
    alertDialogue->setActionHandler([this] {
        if (requestQuit)
            requestQuit();
    });
    showComponent(alertDialogue->getView(), false);
}

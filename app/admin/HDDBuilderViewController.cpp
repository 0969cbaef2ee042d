/*
 * Runs one folder build at a time for the map id typed into an embedded view. Two folder choosers
 * and a toggle set the input, the action button checks it and asks the core for a job, and the
 * worker thread runs that job. The job's lines and progress return as closures posted with the
 * screen's alive token, so the build thread never touches a control itself. The shared `running`
 * flag is set at the start and cleared by the build thread; it decides what both buttons do.
 */
#include "app/admin/HDDBuilderViewController.h"

#include "app/admin/AdminOutput.h"
#include "app/admin/TypedId.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGCodeEditor.h"
#include "orvane/widgets/SVGDynamicGenre.h"
#include "orvane/widgets/SVGLabel.h"

#include <exception>

namespace
{
// The text is checked before a juce::File is made from it, because juce::File expects an absolute
// path. A folder that was never chosen is empty and gives false.
bool isFolder(const VACore::Filesystem::Path& folder)
{
    const auto text = folder.getFullPathName();
    return text.isNotEmpty() && juce::File::isAbsolutePath(text) && juce::File(text).isDirectory();
}
} // namespace

HDDBuilderViewController::HDDBuilderViewController(QuarrowContext& contextToUse,
                                                   std::optional<std::uint64_t> mapIdToShow)
    : QWInstallerBase(contextToUse),
      mapId(mapIdToShow)
{
    setView("AdminHDDInstaller");
    if (auto* area = findControl<Orvane::SVGDynamicGenre>("dynamicArea"))
    {
        // The source is set before `child` is read, since the pointer kept here is whatever the
        // area holds at that moment. Each later lookup goes through it.
        area->setProperty("source", "HDDBuilderView");
        builderView = area->child.get();
    }

    if (auto* title = findControl<Orvane::SVGLabel>("titleLabel"))
        title->setProperty("value", "HDD Builder");
    const std::pair<const char*, const char*> texts[] = {
        { "hddLabel", "Select the master HDD with part files, then select the destination HDD to which the files "
                      "should be written to" },
        { "sourceLabel", "Source HDD" },
        { "destLabel", "Destination HDD" },
    };
    for (const auto& [id, text] : texts)
        if (auto* label = dynamic_cast<Orvane::SVGLabel*>(findInBuilderView(id)))
            label->setProperty("value", text);

    mapIdField = dynamic_cast<Orvane::SVGLabel*>(findInBuilderView("userMapID"));
    // Without an id the field keeps what the layout gives it.
    if (mapId.has_value())
        setMapId(*mapId);
    output = dynamic_cast<Orvane::SVGCodeEditor*>(findInBuilderView("locationLabel"));
    AdminOutput::darkenLogPane(output);

    // The source selector is set up before the copy button: setupCopyButton ends in modeChanged,
    // which enables or disables that selector and would skip it while the pointer is still null.
    setupCancelButton();
    setupActionButton();
    setupSourceSelector();
    setupDestinationSelector();
    setupCopyButton();

    progressBar = findInBuilderView("ProgressBar");
    if (progressBar != nullptr)
    {
        progressBar->setVisible(true);
        progressBar->setAlwaysOnTop(true);
    }
}

HDDBuilderViewController::~HDDBuilderViewController()
{
    // The builder only listens once its build has begun: the request is repeated until the thread has ended.
    worker.stop([job = builder] {
        // Null until a first build has been made.
        if (job != nullptr)
            job->cancel();
    });
}

// Gives null when the embedded view is missing, so the setup methods skip a control they can't
// find instead of failing.
juce::Component* HDDBuilderViewController::findInBuilderView(const juce::String& componentID) const
{
    return builderView != nullptr ? builderView->findChildWithID(componentID) : nullptr;
}

// Writes the field only, not the `mapId` member. A start reads the field's text, so what the user
// types there wins over the id given at construction.
void HDDBuilderViewController::setMapId(std::uint64_t id)
{
    if (mapIdField != nullptr)
        mapIdField->setProperty("value", juce::String(id));
}

juce::String HDDBuilderViewController::getOutputText() const
{
    return output != nullptr ? output->document.getAllContent() : juce::String();
}

void HDDBuilderViewController::setupCancelButton()
{
    cancelButton = dynamic_cast<Orvane::SVGButton*>(findInBuilderView("cancelButton"));
    handleClickOf(cancelButton, [this] { cancelPressed(); });
}

void HDDBuilderViewController::setupActionButton()
{
    actionButton = dynamic_cast<Orvane::SVGButton*>(findInBuilderView("downloadButton"));
    if (actionButton == nullptr)
        return;
    actionButton->setProperty("label", "GO");
    handleClickOf(actionButton, [this] { didPressActionButton(); });
}

void HDDBuilderViewController::setupSourceSelector()
{
    sourceSelector = dynamic_cast<Orvane::SVGButton*>(findInBuilderView("sourceSelector"));
    if (sourceSelector == nullptr)
        return;
    // Rename mode greys the source chooser out further than other disabled controls.
    sourceSelector->setProperty("alphaDisabled", 0.25);
    handlePropertyChange(Orvane::SVGClass::getURL(*sourceSelector), false, "selectedFilePath",
                         [this](const juce::String&, const juce::var& value, juce::ValueTree&) {
                             // The member goes in by reference, so folderChosen serves both
                             // selectors.
                             folderChosen(sourceSelector, sourceFolder, value.toString());
                         });
    showChosenFolder(sourceSelector, sourceFolder.getFullPathName());
}

void HDDBuilderViewController::setupDestinationSelector()
{
    destinationSelector = dynamic_cast<Orvane::SVGButton*>(findInBuilderView("destSelector"));
    if (destinationSelector == nullptr)
        return;
    handlePropertyChange(Orvane::SVGClass::getURL(*destinationSelector), false, "selectedFilePath",
                         [this](const juce::String&, const juce::var& value, juce::ValueTree&) {
                             folderChosen(destinationSelector, destinationFolder, value.toString());
                         });
    showChosenFolder(destinationSelector, destinationFolder.getFullPathName());
}

void HDDBuilderViewController::setupCopyButton()
{
    copyToggle = dynamic_cast<Orvane::SVGButton*>(findInBuilderView("toggleSwitch"));
    if (copyToggle != nullptr)
        handlePropertyChange(Orvane::SVGClass::getURL(*copyToggle), false, "value",
                             [this](const juce::String&, const juce::var&, juce::ValueTree&) {
                                 // The mode comes first because applyStartRule reads it. With only
                                 // a destination chosen, switching from copy to rename turns the
                                 // start button on, and switching back turns it off.
                                 modeChanged();
                                 applyStartRule();
                             });
    // Sets the mode from the toggle's initial value without applying the start rule.
    modeChanged();
}

// The stored folder, written without running the chooser's handler: until the user picks a folder the start
// button keeps the state the layout gives it.
void HDDBuilderViewController::showChosenFolder(Orvane::SVGButton* selector, const juce::String& path)
{
    selector->setProperty("selectedFilePath", path, this);
    if (auto* label = selector->getLabel())
        label->setProperty("value", AdminOutput::folderCaption(path, getString("INSTALLER_SELECT_LOCATION")));
}

void HDDBuilderViewController::folderChosen(Orvane::SVGButton* selector, VACore::Filesystem::Path& folder,
                                            const juce::String& path)
{
    // Stored before applyStartRule runs, which looks at the members. An empty path therefore
    // disables the start button.
    folder = VACore::Filesystem::Path(path);
    if (selector != nullptr)
        if (auto* label = selector->getLabel())
            label->setProperty("value", AdminOutput::folderCaption(path, getString("INSTALLER_SELECT_LOCATION")));
    applyStartRule();
}

// A layout without the toggle counts as copying. Renaming needs no source folder, so the source
// selector is enabled in copy mode only.
void HDDBuilderViewController::modeChanged()
{
    const bool copying = copyToggle == nullptr || static_cast<bool>(copyToggle->Orvane::SVGClass::properties["value"]);
    mode = copying ? Mode::copy : Mode::rename;
    if (sourceSelector != nullptr)
        sourceSelector->setProperty("enable", copying);
}

// Copying needs both folders to exist, renaming only the destination. The folders are tested when
// a folder or the mode changes, not continuously.
void HDDBuilderViewController::applyStartRule()
{
    if (actionButton == nullptr)
        return;
    const bool ready =
        mode == Mode::copy ? isFolder(sourceFolder) && isFolder(destinationFolder) : isFolder(destinationFolder);
    actionButton->setProperty("enable", ready);
}

void HDDBuilderViewController::cancelPressed()
{
    // The request returns at once and `running` stays true until the build has returned. Further
    // presses until then repeat the request; the first one after that reaches the presenter's
    // handler.
    if (running->load())
    {
        if (builder != nullptr)
            builder->cancel();
        return;
    }
    if (cancelHandler)
        cancelHandler();
}

void HDDBuilderViewController::didPressActionButton()
{
    if (running->load())
    {
        replaceOutput("Build is already running!");
        return;
    }
    const auto typed = readTypedId(mapIdField != nullptr ? mapIdField->Orvane::SVGClass::properties["value"].toString()
                                                         : juce::String());
    // Zero and negative ids stop here, so the cast to an unsigned id below can't wrap.
    if (typed <= 0)
    {
        replaceOutput("Map-ID must be more than 0!");
        return;
    }
    replaceOutput({});
    const bool copying = copyToggle == nullptr || static_cast<bool>(copyToggle->Orvane::SVGClass::properties["value"]);
    mode = copying ? Mode::copy : Mode::rename;

    // Kept in a local until the core has agreed: a refusal leaves the `builder` of an earlier run
    // in place.
    std::shared_ptr<qwcore::HdFolderBuilder> job;
    try
    {
        job =
            context.core->makeHdFolderBuilder(static_cast<std::uint64_t>(typed), sourceFolder, destinationFolder, mode);
    }
    catch (const std::exception& refused)
    {
        // Not an administrator, or the core not ready: the screen stays usable.
        replaceOutput(juce::String::fromUTF8(refused.what()));
        return;
    }
    if (job == nullptr)
        return;
    // From here the cancel button and the destructor can reach the job.
    builder = job;

    // The callbacks are called from the build, so they take the token and the worker's address now
    // and leave the controls to the posted closures.
    const auto alive = weakAlive();
    auto* const postTo = &worker;
    builder->logCallback = [postTo, alive, this](const juce::String& message) {
        postTo->post(alive, [this, message] { appendOutput(message); });
    };
    builder->progressCallback = [postTo, alive, this](int done, std::size_t total) {
        postTo->post(alive, [this, done, total] { showProgress(static_cast<std::size_t>(done), total); });
    };

    // Set before the thread starts. Set afterwards, it could overwrite the false of a very short
    // build, and the screen would report a running build for good.
    running->store(true);
    worker.start([job, flag = running, postTo, alive, this] {
        // A std::exception is caught here so that the flag below is still cleared; otherwise each
        // later press would be answered with "Build is already running!".
        try
        {
            job->build();
        }
        catch (const std::exception& failed)
        {
            // The failure text takes the place of the log rather than being added to it.
            postTo->post(alive, [this, text = juce::String::fromUTF8(failed.what())] { replaceOutput(text); });
        }
        // Cleared directly, not through a posted closure: the flag is atomic, and the thread holds
        // its own share of it.
        flag->store(false);
    });
}

void HDDBuilderViewController::replaceOutput(const juce::String& text)
{
    if (output != nullptr)
        output->setText(text);
}

void HDDBuilderViewController::appendOutput(const juce::String& line)
{
    if (output != nullptr)
        output->appendText(line + "\n");
}

void HDDBuilderViewController::showProgress(std::size_t done, std::size_t total)
{
    // The bar is stored as a plain component and cast across to SVGClass to reach setProperty. A
    // control of another kind shows no progress.
    if (auto* bar = dynamic_cast<Orvane::SVGClass*>(progressBar))
        bar->setProperty("value", AdminOutput::fraction(static_cast<double>(done), static_cast<double>(total)));
}

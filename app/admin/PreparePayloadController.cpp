/*
 * Takes a library through three steps: fetch its details on the worker thread, ask for
 * confirmation on the message thread, then stage it on the worker thread with an optional upload
 * from inside the staging. Each worker step ends by posting its outcome back, because `busy`, the
 * dialog and the controls belong to the message thread and have no lock. `busy` spans all three
 * steps, and runEnded is the one place that clears it. The `job` made at the press is kept for the
 * later steps and lets the destructor stop the work.
 */
#include "app/admin/PreparePayloadController.h"

#include "app/admin/AdminOutput.h"
#include "app/admin/AmazonS3Core.h"
#include "app/admin/TypedId.h"
#include "app/shell/ConfirmationDialog.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGCodeEditor.h"
#include "orvane/widgets/SVGLabel.h"
#include "qwcore/admin/PreparePayload.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace
{
const juce::String payloadRule = juce::String::repeatedString("=", 39);

// Exception texts are read as UTF-8, so accented letters in a path or message survive.
juce::String textOf(const std::exception& failure) { return juce::String::fromUTF8(failure.what()); }
} // namespace

PreparePayloadController::PreparePayloadController(QuarrowContext& contextToUse, std::int64_t libraryId,
                                                   const juce::String& versionNumber)
    : QWInstallerBase(contextToUse)
{
    setView("PreparePayloadView");
    if (auto* title = findControl<Orvane::SVGLabel>("titleLabel"))
        title->setProperty("value", "Prepare Payload");
    if (auto* subtitle = findControl<Orvane::SVGLabel>("subtitleLabel"))
        subtitle->setProperty("value", "Prepare payload and create staging area in the backend.");

    output = findControl<Orvane::SVGCodeEditor>("outputLabel");
    AdminOutput::darkenLogPane(output);
    cancelButton = findControl<Orvane::SVGButton>("cancelButton");
    // The presenter's handler, read at the click: it may be set after construction.
    handleClickOf(cancelButton, [this] {
        if (cancelHandler)
            cancelHandler();
    });
    // The action button is found before the location selector is set up, whose handler enables and
    // disables it.
    setupActionButton();

    libraryIdField = findControl<Orvane::SVGLabel>("libraryID");
    if (libraryIdField != nullptr)
        libraryIdField->setProperty("value", juce::String(libraryId));
    versionField = findControl<Orvane::SVGLabel>("versionNumber");
    if (versionField != nullptr)
        versionField->setProperty("value", versionNumber);

    // When this lookup finds nothing, the upload counts as switched off and the run only stages.
    uploadToggle = findControl<Orvane::SVGButton>("uploadtToggleSwitch");
    setupLocationSelector();

    progressBar = findControl<juce::Component>("ProgressBar");
    if (progressBar != nullptr)
    {
        progressBar->setVisible(true);
        progressBar->setAlwaysOnTop(true);
    }
}

PreparePayloadController::~PreparePayloadController()
{
    // The staging's hashing and copying take minutes for a large library; they stop between blocks.
    worker.stop([job = job] {
        // Null when no run was ever started.
        if (job != nullptr)
            job->requestStop();
    });
}

void PreparePayloadController::setupActionButton()
{
    actionButton = findControl<Orvane::SVGButton>("downloadButton");
    if (actionButton == nullptr)
        return;
    actionButton->setProperty("label", "CONFIRM");
    handleClickOf(actionButton, [this] { didPressActionButton(); });
}

void PreparePayloadController::setupLocationSelector()
{
    locationSelector = findControl<Orvane::SVGButton>("locationSelector");
    if (locationSelector == nullptr)
        return;
    handlePropertyChange(
        Orvane::SVGClass::getURL(*locationSelector), false, "selectedFilePath",
        [this](const juce::String&, const juce::var& value, juce::ValueTree&) { folderChosen(value.toString()); });
    // Nothing chosen yet: the placeholder shows, and CONFIRM keeps the state the layout gives it.
    locationSelector->setProperty("selectedFilePath", juce::String(), this);
    locationSelector->setProperty("initialPath", juce::String());
    if (auto* label = locationSelector->getLabel())
        label->setProperty("value", AdminOutput::folderCaption({}, getString("INSTALLER_SELECT_LOCATION")));
}

void PreparePayloadController::folderChosen(const juce::String& path)
{
    libraryFolder = path;
    if (auto* label = locationSelector != nullptr ? locationSelector->getLabel() : nullptr)
        label->setProperty("value", AdminOutput::folderCaption(path, getString("INSTALLER_SELECT_LOCATION")));
    // A folder chosen during a run must not turn the button on; runEnded does that when the run is
    // over.
    if (!busy)
        setActionEnabled(path.isNotEmpty());
}

void PreparePayloadController::setActionEnabled(bool enabled)
{
    if (actionButton != nullptr)
        actionButton->setProperty("enable", enabled);
}

// Each way out of a run has to end here: a failed fetch, a cancelled confirmation and a staging
// that finished or threw. A path that missed it would leave `busy` set, and didPressActionButton
// would ignore each later press.
void PreparePayloadController::runEnded()
{
    busy = false;
    setActionEnabled(true);
}

juce::String PreparePayloadController::getOutputText() const
{
    return output != nullptr ? output->document.getAllContent() : juce::String();
}

// Message thread only; the worker thread goes through postLine.
void PreparePayloadController::appendOutput(const juce::String& line)
{
    if (output == nullptr)
        return;
    output->appendText(line + "\n");
    output->scrollToEnd();
    // The line is passed as an argument, not as the format string, so braces in a file name are
    // printed as they stand.
    spdlog::info("{}", line.toStdString());
}

// Const for its callers, though the posted closure changes the screen later; hence the cast. The
// alive token goes with the closure, as the line may still be queued when the screen closes.
void PreparePayloadController::postLine(const juce::String& line) const
{
    auto* self = const_cast<PreparePayloadController*>(this);
    worker.post(weakAlive(), [self, line] { self->appendOutput(line); });
}

void PreparePayloadController::didPressActionButton()
{
    // Also covers the time the confirmation is open, when no thread is running.
    if (busy)
        return;
    const auto libraryId = readTypedId(
        libraryIdField != nullptr ? libraryIdField->Orvane::SVGClass::properties["value"].toString() : juce::String());
    // Rejects 0 and negative numbers before `busy` is set, so a corrected id can be tried at once.
    // It also keeps the cast to an unsigned id below from wrapping.
    if (libraryId <= 0)
    {
        appendOutput("Invalid library id, must be more than 0");
        return;
    }
    // A blank line sets this attempt apart from the one before; the output is cleared only when
    // the confirmation opens.
    appendOutput({});

    const auto version =
        versionField != nullptr ? versionField->Orvane::SVGClass::properties["value"].toString() : juce::String();
    // A local until the core has agreed: a refusal or a null result leaves the earlier `job` and
    // the idle state untouched.
    std::shared_ptr<qwcore::PreparePayload> made;
    try
    {
        made = context.core->makePreparePayload(static_cast<std::uint64_t>(libraryId), version,
                                                VACore::Filesystem::Path(libraryFolder));
    }
    catch (const std::exception& refused)
    {
        // Not an administrator, or the core not ready: the screen stays usable.
        appendOutput(textOf(refused));
        return;
    }
    if (made == nullptr)
        return;
    job = made;

    // Called from the staging and manifest threads at once; only the message thread touches the output.
    job->logCallback = [worker = &worker, alive = weakAlive(), this](const juce::String& line) {
        // The job's own lines go to the pane alone. Unlike appendOutput, this neither scrolls nor
        // writes to the application log.
        worker->post(alive, [this, line] {
            if (output != nullptr)
                output->appendText(line + "\n");
        });
    };

    busy = true;
    setActionEnabled(false);
    worker.start([job = made, this] {
        // Starts as false, so an exception ends the run the same way as a fetch that reports
        // failure.
        bool fetched = false;
        try
        {
            fetched = job->fetchLibraryDetails();
            if (!fetched)
                postLine("Failed to start");
        }
        catch (const std::exception& failed)
        {
            postLine(textOf(failed));
        }
        // The next step opens a dialog or unlocks the button, so it's left to the message thread.
        // On success `busy` stays set until the user has answered and the staging is over.
        worker.post(weakAlive(), [this, fetched] {
            if (fetched)
                showStagingConfirmation();
            else
                runEnded();
        });
    });
}

// Message thread only, and only after the details were fetched: the title and the next internal
// version number shown below come from the job.
void PreparePayloadController::showStagingConfirmation()
{
    if (job == nullptr)
        return;
    if (output != nullptr)
        output->setText({});
    busy = true;
    setActionEnabled(false);
    const bool upload =
        uploadToggle != nullptr && static_cast<bool>(uploadToggle->Orvane::SVGClass::properties["value"]);

    // The handlers below only hide the dialog. The object stays until the next run replaces it
    // here, so a handler never destroys the dialog that is calling it.
    confirmation = std::make_unique<ConfirmationDialog>(context);
    confirmation->setTitle("Staging a payload");
    // The title is the store's text: shown literally.
    confirmation->setSubtitlePlainText("You are staging a payload for "
                                       + juce::String::fromUTF8(job->libraryTitle().c_str())
                                       + "\nThis will stage files for internal version number "
                                       + juce::String(job->nextInternalVersionNumber()) + ". \nPlease confirm");
    confirmation->setAction1Text("CONFIRM");
    // `upload` is captured by value: moving the switch while the dialog is open doesn't change
    // this run.
    confirmation->setAction1Handler([this, upload] {
        hideComponent(confirmation->getView(), false);
        startStaging(libraryFolder, upload);
    });
    confirmation->setAction2Handler({});
    // Cancelling starts no staging; it only unlocks the screen for another press.
    confirmation->setCancelHandler([this] {
        hideComponent(confirmation->getView(), false);
        runEnded();
    });
    showComponent(confirmation->getView(), true);
}

void PreparePayloadController::startStaging(const juce::String& folder, bool upload)
{
    // The thread gets its own copies of the folder, the upload choice and the pointers to the job
    // and the core, so it doesn't read those members while the message thread may change them.
    worker.start([job = job, core = context.core, folder, upload, this] {
        try
        {
            // The lambda holds references to this thread's captures, so it's meant to be called
            // before stage returns. Its result tells the job whether the upload step succeeded.
            const bool staged =
                job->stage([&](const juce::String& location, const std::vector<qwcore::ManifestFile>& files) {
                    // No upload wanted counts as success.
                    if (!upload)
                        return true;
                    // When the screen closed during the staging, the upload isn't begun.
                    if (worker.isStopping())
                        return false;
                    // The manifest's paths are joined to the chosen folder: "a/b.wav" under "/lib"
                    // becomes "/lib/a/b.wav".
                    std::vector<juce::String> paths;
                    paths.reserve(files.size());
                    const juce::File root(folder);
                    for (const auto& file : files)
                        paths.push_back(root.getChildFile(file.path).getFullPathName());
                    return uploadToS3(folder, paths, location, *core);
                });
            postLine(staged ? "Staging complete" : "Staging failed");
        }
        catch (const std::exception& failed)
        {
            postLine(textOf(failed));
        }
        // Reached after a result and after a caught exception alike, so the screen is unlocked in
        // both cases.
        worker.post(weakAlive(), [this] { runEnded(); });
    });
}

// Runs on the staging thread and blocks it until the files are sent or one step fails. It reports
// through postLine and posted closures, never by touching a control.
bool PreparePayloadController::uploadToS3(const juce::String& folder, const std::vector<juce::String>& files,
                                          const juce::String& s3Location, QuarrowInterface& core)
{
    const auto key = core.getAdminData("s3_key");
    const auto secret = core.getAdminData("s3_secret");
    const auto bucket = core.getAdminData("s3_bucket");
    const auto region = core.getAdminData("s3_region");
    const std::pair<const juce::String*, const char*> required[] = {
        { &key, "ERROR: S3 Key is not set.." },
        { &secret, "ERROR: S3 Secret is not set.." },
        { &bucket, "ERROR: S3 Bucket is not set.." },
        { &region, "ERROR: S3 Region value is not set.." },
    };
    // Stops at the first empty setting in table order: with both bucket and region unset, only the
    // bucket is reported. No upload line is printed before all four are present.
    for (const auto& [value, missing] : required)
        if (value->isEmpty())
        {
            postLine(missing);
            return false;
        }

    postLine(payloadRule);
    postLine("Beginning S3 Upload");
    postLine(payloadRule);
    postLine("Uploading " + juce::String(static_cast<juce::int64>(files.size())) + " files");

    AmazonS3Core s3(key, secret, bucket, region);
    // Each occurrence of the literal is cut out of the location: the literal followed by "/12/3"
    // leaves "/12/3". A location without it is used as it is.
    const auto prefix = s3Location.replace("veltrane-library-staging", "");
    auto* self = this;
    // An empty result means success; otherwise it carries the message printed below.
    const auto failed = s3.uploadFiles(
        folder, files, prefix,
        [self, bucket, alive = weakAlive()](std::uint64_t done, std::uint64_t total, const juce::String& file,
                                            const juce::String& objectKey, const juce::String& message) {
            // Worked out once for two uses: a fraction of 0.25 becomes 25 for the text and is
            // divided back to 0.25 for the bar.
            const double percent = 100.0 * AdminOutput::fraction(static_cast<double>(done), static_cast<double>(total));
            self->worker.post(alive, [self, percent, bucket, file, objectKey, message] {
                if (auto* bar = dynamic_cast<Orvane::SVGClass*>(self->progressBar))
                    bar->setProperty("value", percent / 100.0);
                self->appendOutput("Uploading : " + AdminOutput::percentText(percent) + "% (" + file + ") -> (" + bucket
                                   + objectKey + ")");
                // An empty message adds no second line.
                if (message.isNotEmpty())
                    self->appendOutput(message);
            });
        });
    if (failed)
    {
        postLine("ERROR: S3 Upload failed");
        postLine(failed->message);
        return false;
    }
    return true;
}

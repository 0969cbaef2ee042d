#pragma once

#include "app/admin/AdminWorker.h"
#include "app/screens/QWInstallerBase.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

class ConfirmationDialog;
class QuarrowInterface;
namespace qwcore
{
class PreparePayload;
}
namespace Orvane
{
class SVGButton;
class SVGCodeEditor;
class SVGLabel;
} // namespace Orvane

// The staff screen that stages a new version of a library with the store and, when its switch is on, uploads
// the library's files to the admin S3 bucket. The library's details are fetched and the staging confirmed
// before anything is written; the work runs on a thread of the screen's own, and every line it reports goes
// into the screen's output. The action button stays disabled while a run or its confirmation is open.
class PreparePayloadController : public QWInstallerBase
{
public:
    PreparePayloadController(QuarrowContext& context, std::int64_t libraryId, const juce::String& versionNumber);
    // Aborts a running store request or upload, stops a running staging (its hashing and copying) and waits
    // for the run: nothing it reports reaches the screen afterwards.
    ~PreparePayloadController() override;

    void setupActionButton();
    void setupLocationSelector();

    // Reads the typed id and starts fetching the library's details.
    void didPressActionButton();
    // Opens the confirmation of the staging; the upload switch is read now, for the whole run.
    void showStagingConfirmation();

    // The upload step of the staging thread: the four S3 settings, then the files, reporting into the output.
    bool uploadToS3(const juce::String& libraryFolder, const std::vector<juce::String>& files,
                    const juce::String& s3Location, QuarrowInterface& core);

    // Appends the line and a line break to the output, scrolls to it and writes it to the application log.
    void appendOutput(const juce::String& line);

    juce::String getOutputText() const;
    ConfirmationDialog* getConfirmation() const { return confirmation.get(); }

private:
    void folderChosen(const juce::String& path);
    void setActionEnabled(bool enabled);
    void runEnded();
    void startStaging(const juce::String& folder, bool upload);
    // Posts an output line from the worker thread.
    void postLine(const juce::String& line) const;

    juce::String libraryFolder; // the chosen location
    std::shared_ptr<qwcore::PreparePayload> job;
    std::unique_ptr<ConfirmationDialog> confirmation;
    bool busy = false; // a run or its confirmation is open

    Orvane::SVGLabel* libraryIdField = nullptr;
    Orvane::SVGLabel* versionField = nullptr;
    Orvane::SVGButton* uploadToggle = nullptr;
    Orvane::SVGButton* actionButton = nullptr;
    Orvane::SVGCodeEditor* output = nullptr;
    juce::Component* progressBar = nullptr;

    // Last: destroyed first, so the run has ended before anything it could reach goes.
    AdminWorker worker;
};

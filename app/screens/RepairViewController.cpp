/*
 * Runs the core's repair of one library on a worker thread and brings the outcome back to the
 * message thread. repair checks the folder's name, puts the controls into a waiting state and
 * starts the worker, which posts to repairEnded; that either completes or makes the screen usable
 * for another try. The repairing flag keeps runs from overlapping, and the destructor raises the
 * shared stop flag before it joins the worker.
 */
#include "app/screens/RepairViewController.h"

#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"
#include "qwcore/http/TransferAbort.h"

RepairViewController::RepairViewController(QuarrowContext& contextToUse, const qwcore::OwnedLibrary& libraryToRepair,
                                           bool full)
    : LibraryFolderScreen(contextToUse),
      library(libraryToRepair),
      fullRepair(full)
{
    loadView("RepairLocationView", library.title_without_version_number,
             getString("REPAIR_INSTALLER_PLEASE_SELECT_LOCATION", { library.installation_folder }));
    setupActionButton({});
    setupLocationSelector();
}

RepairViewController::~RepairViewController()
{
    // The flag must be raised before the join, or closing the screen would wait for the store
    // requests to finish by themselves.
    stopRequested->store(true);
    if (worker.joinable())
        worker.join();
}

void RepairViewController::setupActionButton(const juce::String& caption)
{
    if (downloadButton == nullptr)
        return;
    downloadButton->setProperty("label", caption.isNotEmpty() ? caption : getString("REPAIR_BUTTON_TITLE"));
    handleClickOf(downloadButton, [this] { repair(); });
}

void RepairViewController::setupLocationSelector()
{
    // Nothing is created here, because a repair needs a folder that already exists; without one
    // the selector starts from an empty path.
    LibraryFolderScreen::setupLocationSelector(getDefaultLibraryLocation(library.installation_folder, false),
                                               "REPAIR_INSTALLER_FILES_DESTINATION");
}

void RepairViewController::repair()
{
    if (repairing)
        return;
    if (!chosenFolderIsNamed(library.installation_folder))
    {
        showFolderNameAlertDiag();
        return;
    }
    // The action button stays bound during the run, so this flag is what turns further clicks into
    // nothing.
    repairing = true;
    if (cancelButton != nullptr)
        cancelButton->setProperty("visible", false);
    setupActionButton(getString("REPAIR_INSTALLER_ACTION_BUTTON_WAIT"));
    if (locationSelector != nullptr)
        locationSelector->setProperty("enable", false);

    // Assigning to a std::thread that is still joinable would end the process.
    if (worker.joinable())
        worker.join(); // an earlier run that failed has posted its result and ended
    // The worker works on its own copies and only passes this along; the posted function uses it
    // after testing the token.
    worker = std::thread([this, alive = weakAlive(), core = context.core, repaired = library,
                          location = Path(getSelectedLocation()), full = fullRepair, stop = stopRequested] {
        std::optional<juce::String> failure;
        try
        {
            const qwcore::Http::TransferAbortScope scope(stop);
            core->repairLibrary(repaired, location, full);
        }
        catch (const std::exception& error)
        {
            failure = juce::String::fromUTF8(error.what());
        }
        juce::MessageManager::callAsync([this, alive, failure] {
            if (isAlive(alive))
                repairEnded(failure);
        });
    });
}

void RepairViewController::repairEnded(const std::optional<juce::String>& failure)
{
    repairing = false;
    if (!failure)
    {
        // After success the controls keep their waiting state, and nothing of the screen is
        // touched after the handler, which may take the screen away.
        if (completionHandler)
            completionHandler({ library });
        return;
    }
    // The screen is usable again behind the alert (its OKAY closes it through the cancel handler).
    if (cancelButton != nullptr)
        cancelButton->setProperty("visible", true);
    setupActionButton({});
    if (locationSelector != nullptr)
        locationSelector->setProperty("enable", true);
    showAlertDiag(*failure);
}

void RepairViewController::showAlertDiag(const juce::String& message)
{
    showAlert(getString("REPAIR_INSTALLER_ALERT_TITLE"), message, true);
}

/*
 * Runs a repair over a list of libraries against one folder. A press on the action button checks
 * the chosen folder's name, locks the controls and starts a worker thread, which hands the
 * libraries to the core in list order and then posts the completion call to the message thread.
 * The two threads share a pair of atomic flags and the constant library list, so no lock is
 * needed.
 */
#include "app/screens/MultiRepairViewController.h"

#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"

#include "vacore/Log.h"

MultiRepairViewController::MultiRepairViewController(QuarrowContext& contextToUse,
                                                     const std::vector<qwcore::OwnedLibrary>& librariesToRepair)
    : LibraryFolderScreen(contextToUse),
      libraries(librariesToRepair)
{
    loadView("RepairLocationView", getString("MULTI_REPAIR_INSTALLER_ALERT_TITLE"),
             getString("REPAIR_INSTALLER_PLEASE_SELECT_LOCATION", { folderName() }));
    setupActionButton({});
    setupLocationSelector();
}

MultiRepairViewController::~MultiRepairViewController()
{
    // Set before the join: the other way round, the join would wait for all the remaining
    // libraries.
    stopRequested = true;
    if (worker.joinable())
        worker.join();
}

juce::String MultiRepairViewController::folderName() const
{
    return libraries.empty() ? juce::String() : libraries.front().installation_folder;
}

void MultiRepairViewController::setupActionButton(const juce::String& caption)
{
    if (downloadButton == nullptr)
        return;
    downloadButton->setProperty("label", caption.isNotEmpty() ? caption : getString("REPAIR_BUTTON_TITLE"));
    handleClickOf(downloadButton, [this] { didPressActionButton(); });
}

void MultiRepairViewController::setupLocationSelector()
{
    LibraryFolderScreen::setupLocationSelector(getDefaultLibraryLocation(folderName(), false),
                                               "REPAIR_INSTALLER_FILES_DESTINATION");
}

void MultiRepairViewController::didPressActionButton()
{
    if (repairing)
        return;
    // An empty list has no folder name, so no folder passes and nothing runs.
    if (!chosenFolderIsNamed(folderName()))
    {
        showFolderNameAlertDiag();
        return;
    }
    if (cancelButton != nullptr)
        cancelButton->setProperty("visible", false);
    setupActionButton(getString("REPAIR_INSTALLER_ACTION_BUTTON_WAIT"));
    if (locationSelector != nullptr)
        locationSelector->setProperty("enable", false);

    repairing = true;
    // A finished std::thread stays joinable, and assigning over a joinable one ends the program.
    // The check of repairing above keeps this join from waiting out a whole run.
    if (worker.joinable())
        worker.join();
    // The folder is read here, on the message thread, so the worker touches no control.
    worker = std::thread([this, core = context.core, location = Path(getSelectedLocation())] { run(core, location); });
}

void MultiRepairViewController::run(std::shared_ptr<QuarrowInterface> core, Path location)
{
    for (const auto& library : libraries)
    {
        if (stopRequested)
            return;
        try
        {
            core->repairLibrary(library, location, false);
        }
        catch (const std::exception&)
        {
            spdlog::error("Product failed to start repair: {}", library.title_without_version_number);
        }
    }
    if (stopRequested)
        return;
    // The destructor joins the thread but cannot take back this message, hence the alive check.
    juce::MessageManager::callAsync([this, alive = weakAlive()] {
        if (!isAlive(alive))
            return;
        if (completionHandler)
            completionHandler(libraries);
    });
    repairing = false;
}

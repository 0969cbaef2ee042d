#include "app/screens/RepairViewController.h"

#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"

RepairViewController::RepairViewController(QuarrowContext& contextToUse, const qwcore::OwnedLibrary& libraryToRepair,
                                           bool full)
    : LibraryFolderScreen(contextToUse),
      library(libraryToRepair),
      fullRepair(full)
{
    loadView("RepairLocationView", library.title_without_version_number,
             getString("REPAIR_INSTALLER_PLEASE_SELECT_LOCATION", { library.installation_folder }));
    setupActionButton();
    setupLocationSelector();
}

void RepairViewController::setupActionButton()
{
    if (downloadButton == nullptr)
        return;
    downloadButton->setProperty("label", getString("REPAIR_BUTTON_TITLE"));
    handleClickOf(downloadButton, [this] { repair(); });
}

void RepairViewController::setupLocationSelector()
{
    LibraryFolderScreen::setupLocationSelector(getDefaultLibraryLocation(library.installation_folder, false),
                                               "REPAIR_INSTALLER_FILES_DESTINATION");
}

void RepairViewController::repair()
{
    if (!chosenFolderIsNamed(library.installation_folder))
    {
        showFolderNameAlertDiag();
        return;
    }
    try
    {
        context.core->repairLibrary(library, Path(getSelectedLocation()), fullRepair);
    }
    catch (const std::exception& error)
    {
        showAlertDiag(error.what());
        return;
    }
    if (completionHandler)
        completionHandler({ library });
}

void RepairViewController::showAlertDiag(const juce::String& message)
{
    showAlert(getString("REPAIR_INSTALLER_ALERT_TITLE"), message, true);
}

#include "app/context/AppScreenFactory.h"

#include "app/screens/BasicInstaller.h"
#include "app/screens/LocateLibraryViewController.h"
#include "app/screens/MultiInstallerViewController.h"
#include "app/screens/MultiRepairViewController.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/RepairViewController.h"
#include "app/screens/SingleInstallerViewController.h"
#include "app/screens/UpdateLibraryViewController.h"

#include <spdlog/spdlog.h>

void AppScreenFactory::reportMissing(const std::string& screen)
{
    const std::lock_guard<std::mutex> guard(reportedLock);
    if (reported.insert(screen).second)
        spdlog::warn("The {} screen is not available in this build; nothing is presented", screen);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeBasicInstaller(QuarrowContext& context,
                                                                      const qwcore::OwnedLibrary& library)
{
    return std::make_shared<BasicInstaller>(context, library);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeMultiInstaller(QuarrowContext& context,
                                                                      const std::vector<qwcore::OwnedLibrary>& libraries)
{
    return std::make_shared<MultiInstallerViewController>(context, libraries);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeSingleInstaller(QuarrowContext& context,
                                                                       const qwcore::OwnedLibrary& library,
                                                                       const int* deliveryMedium)
{
    // The codes are small non-negative numbers; the screen keeps them unsigned.
    const unsigned medium = deliveryMedium != nullptr ? static_cast<unsigned>(*deliveryMedium) : 0u;
    return std::make_shared<SingleInstallerViewController>(context, library,
                                                           deliveryMedium != nullptr ? &medium : nullptr);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeUpdateInstaller(QuarrowContext& context,
                                                                       const qwcore::OwnedLibrary& newerVersion)
{
    return std::make_shared<UpdateLibraryViewController>(context, newerVersion);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeLocateLibrary(QuarrowContext& context,
                                                                     const qwcore::OwnedLibrary& library, int mode)
{
    return std::make_shared<LocateLibraryViewController>(context, library, mode);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeRepair(QuarrowContext& context,
                                                              const qwcore::OwnedLibrary& library, int fullRepair)
{
    return std::make_shared<RepairViewController>(context, library, fullRepair != 0);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeMultiRepair(QuarrowContext& context,
                                                                   const std::vector<qwcore::OwnedLibrary>& libraries)
{
    return std::make_shared<MultiRepairViewController>(context, libraries);
}

std::shared_ptr<OptimiseViewController> AppScreenFactory::makeOptimise(QuarrowContext& context,
                                                                       const qwcore::OwnedLibrary& library)
{
    return std::make_shared<OptimiseViewController>(context, library);
}

std::shared_ptr<QWViewControllerBase> AppScreenFactory::makeAdminPanel(QuarrowContext&)
{
    reportMissing("admin panel");
    return {};
}

std::shared_ptr<HDDBuilderViewController> AppScreenFactory::makeHddBuilder(QuarrowContext&,
                                                                           std::optional<std::uint64_t>)
{
    reportMissing("hard-drive builder");
    return {};
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makePreparePayload(QuarrowContext&, std::int64_t,
                                                                      const juce::String&)
{
    reportMissing("payload builder");
    return {};
}

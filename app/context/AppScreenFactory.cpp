#include "app/context/AppScreenFactory.h"

#include "app/admin/AdminViewController.h"
#include "app/admin/HDDBuilderViewController.h"
#include "app/admin/PreparePayloadController.h"

#include <spdlog/spdlog.h>

void AppScreenFactory::reportMissing(const std::string& screen)
{
    const std::lock_guard<std::mutex> guard(reportedLock);
    if (reported.insert(screen).second)
        spdlog::warn("The {} screen is not available in this build; nothing is presented", screen);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeBasicInstaller(QuarrowContext&, const qwcore::OwnedLibrary&)
{
    reportMissing("single-product install");
    return {};
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeMultiInstaller(QuarrowContext&,
                                                                      const std::vector<qwcore::OwnedLibrary>&)
{
    reportMissing("multiple-product install");
    return {};
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeSingleInstaller(QuarrowContext&, const qwcore::OwnedLibrary&,
                                                                       const int*)
{
    reportMissing("single-library install");
    return {};
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeUpdateInstaller(QuarrowContext&, const qwcore::OwnedLibrary&)
{
    reportMissing("update");
    return {};
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeLocateLibrary(QuarrowContext&, const qwcore::OwnedLibrary&, int)
{
    reportMissing("locate and move");
    return {};
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeRepair(QuarrowContext&, const qwcore::OwnedLibrary&, int)
{
    reportMissing("repair");
    return {};
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeMultiRepair(QuarrowContext&,
                                                                   const std::vector<qwcore::OwnedLibrary>&)
{
    reportMissing("multiple repair");
    return {};
}

std::shared_ptr<OptimiseViewController> AppScreenFactory::makeOptimise(QuarrowContext&, const qwcore::OwnedLibrary&)
{
    reportMissing("optimise");
    return {};
}

std::shared_ptr<QWViewControllerBase> AppScreenFactory::makeAdminPanel(QuarrowContext& context)
{
    return std::make_shared<AdminViewController>(context);
}

std::shared_ptr<HDDBuilderViewController> AppScreenFactory::makeHddBuilder(QuarrowContext& context,
                                                                           std::optional<std::uint64_t> mapId)
{
    return std::make_shared<HDDBuilderViewController>(context, mapId);
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::showHddBuilderMap(const std::shared_ptr<HDDBuilderViewController>& builder,
                                                                     std::uint64_t mapId)
{
    if (builder == nullptr)
        return {};
    builder->setMapId(mapId);
    return builder;
}

std::shared_ptr<QWInstallerBase> AppScreenFactory::makePreparePayload(QuarrowContext& context, std::int64_t libraryId,
                                                                      const juce::String& versionNumber)
{
    return std::make_shared<PreparePayloadController>(context, libraryId, versionNumber);
}

/*
 * Builds the concrete screens behind the ScreenFactory interface and hands them out as shared
 * pointers, mostly typed as a base class so that callers need not know the class they get. Nothing
 * is cached: two make calls give two separate screens. Lists and ids go on to the constructors
 * unchecked. The HDD builder is the one screen that can be used again, since a second call gives
 * an existing builder another map.
 */
#include "app/context/AppScreenFactory.h"

#include "app/screens/BasicInstaller.h"
#include "app/screens/LocateLibraryViewController.h"
#include "app/screens/MultiInstallerViewController.h"
#include "app/screens/MultiRepairViewController.h"
#include "app/screens/OptimiseViewController.h"
#include "app/screens/RepairViewController.h"
#include "app/screens/SingleInstallerViewController.h"
#include "app/screens/UpdateLibraryViewController.h"
#include "app/admin/AdminViewController.h"
#include "app/admin/HDDBuilderViewController.h"
#include "app/admin/PreparePayloadController.h"

std::shared_ptr<QWInstallerBase> AppScreenFactory::makeBasicInstaller(QuarrowContext& context,
                                                                      const qwcore::OwnedLibrary& library)
{
    return std::make_shared<BasicInstaller>(context, library);
}

// An empty list is not refused here; it reaches the screen's constructor as it is.
std::shared_ptr<QWInstallerBase>
AppScreenFactory::makeMultiInstaller(QuarrowContext& context, const std::vector<qwcore::OwnedLibrary>& libraries)
{
    return std::make_shared<MultiInstallerViewController>(context, libraries);
}

// A null deliveryMedium stays null for the screen, which keeps a medium that was not given apart
// from code 0: a pointer to 0 arrives as a pointer to 0u, and a pointer to 2 as a pointer to 2u.
std::shared_ptr<QWInstallerBase> AppScreenFactory::makeSingleInstaller(QuarrowContext& context,
                                                                       const qwcore::OwnedLibrary& library,
                                                                       const int* deliveryMedium)
{
    // The codes are small non-negative numbers; the screen keeps them unsigned.
    const unsigned medium = deliveryMedium != nullptr ? static_cast<unsigned>(*deliveryMedium) : 0u;
    // The pointer refers to the local medium, which ends with this call, so the constructor may
    // read through it but must not keep the address.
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

// The interface carries fullRepair as an int, and the comparison turns it into a bool: 0 gives
// false, while 1 or 2 both give true.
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

std::shared_ptr<QWViewControllerBase> AppScreenFactory::makeAdminPanel(QuarrowContext& context)
{
    return std::make_shared<AdminViewController>(context);
}

// An empty mapId passes through unchanged, so a builder can be made before a map is known.
std::shared_ptr<HDDBuilderViewController> AppScreenFactory::makeHddBuilder(QuarrowContext& context,
                                                                           std::optional<std::uint64_t> mapId)
{
    return std::make_shared<HDDBuilderViewController>(context, mapId);
}

// Makes no new screen: the result is the same object as builder under its base type and shares
// ownership with it. A null builder gives an empty pointer.
std::shared_ptr<QWInstallerBase>
AppScreenFactory::showHddBuilderMap(const std::shared_ptr<HDDBuilderViewController>& builder, std::uint64_t mapId)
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

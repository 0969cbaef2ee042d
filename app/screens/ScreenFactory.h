#pragma once

#include "qwcore/library/OwnedLibrary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QuarrowContext;
class QWViewControllerBase;
class QWInstallerBase;
class OptimiseViewController;
class HDDBuilderViewController;

// Makes the install, repair, optimise and admin screens that the home screen, the product grid and the
// product page present. The screens live in their own modules; the pages reach them only through this, so a
// page can be built and tested without them. One operation per screen, taking what the screen's constructor
// takes. A result may be empty: the caller then presents nothing.
class ScreenFactory
{
public:
    virtual ~ScreenFactory() = default;

    // Single-product install screen, for libraries of sampler kind 10.
    virtual std::shared_ptr<QWInstallerBase> makeBasicInstaller(QuarrowContext& context,
                                                                const qwcore::OwnedLibrary& library) = 0;
    // Install screen for several libraries at once.
    virtual std::shared_ptr<QWInstallerBase> makeMultiInstaller(QuarrowContext& context,
                                                                const std::vector<qwcore::OwnedLibrary>& libraries) = 0;
    // Download-or-install screen of one library of sampler kind 20; without a medium the library's own
    // delivery media are offered.
    virtual std::shared_ptr<QWInstallerBase>
    makeSingleInstaller(QuarrowContext& context, const qwcore::OwnedLibrary& library, const int* deliveryMedium) = 0;
    // Update screen; the record is the newer version.
    virtual std::shared_ptr<QWInstallerBase> makeUpdateInstaller(QuarrowContext& context,
                                                                 const qwcore::OwnedLibrary& newerVersion) = 0;
    // Mode 0 locates an existing copy of the library, mode 1 moves its content.
    virtual std::shared_ptr<QWInstallerBase> makeLocateLibrary(QuarrowContext& context,
                                                               const qwcore::OwnedLibrary& library, int mode) = 0;
    virtual std::shared_ptr<QWInstallerBase> makeRepair(QuarrowContext& context, const qwcore::OwnedLibrary& library,
                                                        int fullRepair) = 0;
    // Accepts an empty list.
    virtual std::shared_ptr<QWInstallerBase> makeMultiRepair(QuarrowContext& context,
                                                             const std::vector<qwcore::OwnedLibrary>& libraries) = 0;
    virtual std::shared_ptr<OptimiseViewController> makeOptimise(QuarrowContext& context,
                                                                 const qwcore::OwnedLibrary& library) = 0;

    // The admin panel, shown as a tab page of the home screen.
    virtual std::shared_ptr<QWViewControllerBase> makeAdminPanel(QuarrowContext& context) = 0;
    // Ids are 64-bit all the way from the typed text to the core.
    virtual std::shared_ptr<HDDBuilderViewController> makeHddBuilder(QuarrowContext& context,
                                                                     std::optional<std::uint64_t> mapId) = 0;
    // The home screen keeps one hard-drive builder for later links without seeing the builder's type (it lives
    // above the screens): this points the builder at the map id and hands it back as the installer screen it
    // is. Empty for an empty builder; a factory that makes no hard-drive builder has none to point.
    virtual std::shared_ptr<QWInstallerBase> showHddBuilderMap(const std::shared_ptr<HDDBuilderViewController>& builder,
                                                               std::uint64_t mapId)
    {
        (void)builder;
        (void)mapId;
        return {};
    }
    // The payload builder; like the other admin tools it is an installer screen with a cancel handler.
    virtual std::shared_ptr<QWInstallerBase> makePreparePayload(QuarrowContext& context, std::int64_t libraryId,
                                                                const juce::String& versionNumber) = 0;
};

/*
 * Declares the factory that code holding a ScreenFactory uses to open the application's screens
 * without naming most of their classes. It has no state of its own, so what a screen needs arrives
 * as arguments on each call. The results are shared pointers, and a screen lives as long as
 * someone holds one.
 */
#pragma once

#include "app/screens/ScreenFactory.h"

// The application's screen factory: each operation makes the real screen.
class AppScreenFactory : public ScreenFactory
{
public:
    std::shared_ptr<QWInstallerBase> makeBasicInstaller(QuarrowContext& context,
                                                        const qwcore::OwnedLibrary& library) override;
    std::shared_ptr<QWInstallerBase> makeMultiInstaller(QuarrowContext& context,
                                                        const std::vector<qwcore::OwnedLibrary>& libraries) override;
    // deliveryMedium may be null; otherwise it must point to a non-negative code. The int is read
    // before the call returns, so it may be a caller's local variable.
    std::shared_ptr<QWInstallerBase> makeSingleInstaller(QuarrowContext& context, const qwcore::OwnedLibrary& library,
                                                         const int* deliveryMedium) override;
    std::shared_ptr<QWInstallerBase> makeUpdateInstaller(QuarrowContext& context,
                                                         const qwcore::OwnedLibrary& newerVersion) override;
    std::shared_ptr<QWInstallerBase> makeLocateLibrary(QuarrowContext& context, const qwcore::OwnedLibrary& library,
                                                       int mode) override;
    // No value of fullRepair other than zero has a meaning of its own.
    std::shared_ptr<QWInstallerBase> makeRepair(QuarrowContext& context, const qwcore::OwnedLibrary& library,
                                                int fullRepair) override;
    std::shared_ptr<QWInstallerBase> makeMultiRepair(QuarrowContext& context,
                                                     const std::vector<qwcore::OwnedLibrary>& libraries) override;
    std::shared_ptr<OptimiseViewController> makeOptimise(QuarrowContext& context,
                                                         const qwcore::OwnedLibrary& library) override;
    std::shared_ptr<QWViewControllerBase> makeAdminPanel(QuarrowContext& context) override;
    // Returns the builder's own type because showHddBuilderMap takes that pointer back to change
    // the map.
    std::shared_ptr<HDDBuilderViewController> makeHddBuilder(QuarrowContext& context,
                                                             std::optional<std::uint64_t> mapId) override;
    // Reuses the given builder instead of making a screen. Check the result when builder may be
    // null.
    std::shared_ptr<QWInstallerBase> showHddBuilderMap(const std::shared_ptr<HDDBuilderViewController>& builder,
                                                       std::uint64_t mapId) override;
    std::shared_ptr<QWInstallerBase> makePreparePayload(QuarrowContext& context, std::int64_t libraryId,
                                                        const juce::String& versionNumber) override;
};

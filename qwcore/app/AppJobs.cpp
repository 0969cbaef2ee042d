/*
 * Checks rights, then starts or builds the longer jobs around a library: the optimisation check
 * and run, the HD folder and payload builders, and the updater. The check on the session comes
 * first in every method but makeSelfUpdate, so a refused call has built nothing. Both admin
 * builders are returned with their log callback already attached.
 */
#include "qwcore/app/App.h"
#include "qwcore/optimise/OptimiseCheck.h"
#include "qwcore/selfupdate/SelfUpdateFactory.h"

#include <spdlog/spdlog.h>

namespace qwcore
{
bool App::libraryNeedsOptimising(const OwnedLibrary& library, const PropertiesMap& properties)
{
    impl->requireLoggedIn();
    return OptimiseCheck(library, properties).needsOptimising();
}

void App::optimiseVeltranes(const juce::Array<VACore::Filesystem::Path>& files, juce::ThreadPool& pool,
                            OptimiseProgress progress, OptimiseDone done)
{
    impl->requireLoggedIn();
    // The qualification picks the free function; the bare name would find this member again and
    // recurse without end.
    qwcore::optimiseVeltranes(files, pool, std::move(progress), std::move(done));
}

std::shared_ptr<HdFolderBuilder> App::makeHdFolderBuilder(std::uint64_t mapId, const VACore::Filesystem::Path& source,
                                                          const VACore::Filesystem::Path& destination,
                                                          HdFolderBuilder::CopyOrRename mode)
{
    impl->requireAdmin();
    auto builder = std::make_shared<HdFolderBuilder>(mapId, source, destination, mode);
    // mapId is captured by value because the callback outlives this call.
    builder->logCallback = [mapId](const juce::String& message) {
        spdlog::info("HD Builder {}: {}", mapId, message.toStdString());
    };
    return builder;
}

std::shared_ptr<PreparePayload> App::makePreparePayload(std::uint64_t libraryId, const juce::String& versionNumber,
                                                        const VACore::Filesystem::Path& libraryFolder,
                                                        bool ignoreDeleted)
{
    impl->requireAdmin();
    auto payload =
        std::make_shared<PreparePayload>(impl->getApiClient(), libraryId, versionNumber, libraryFolder, ignoreDeleted);
    // The line is passed as an argument, so braces in it are not read as format fields.
    payload->logCallback = [](const juce::String& line) { spdlog::info("{}", line.toStdString()); };
    return payload;
}

std::shared_ptr<SelfUpdate> App::makeSelfUpdate(const AppUpdate& update) { return SelfUpdateFactory::make(update); }
} // namespace qwcore

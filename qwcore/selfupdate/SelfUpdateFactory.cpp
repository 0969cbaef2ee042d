/*
 * Builds an idle update job from the store's record, with the privileged helper as its trigger;
 * the caller still has to call run and then install.
 */
#include "qwcore/selfupdate/SelfUpdateFactory.h"

#include "qwcore/library/SettingsFolder.h"
#include "qwcore/selfupdate/HelperUpdateTrigger.h"
#include "vacore/Filesystem/CheckedJoin.h"

#include <spdlog/spdlog.h>

namespace qwcore
{
// A bad name has to be rejected before the job exists, because the SelfUpdate constructor deletes
// matching entries beside the download file: "../VeltraneAudio-2.0-Mac.zip" would make it clean
// the folder above.
std::shared_ptr<SelfUpdate> SelfUpdateFactory::make(const AppUpdate& update)
{
    // The store names the file; it must stay a name inside the settings folder.
    const auto downloadFile =
        VACore::Filesystem::joinName(VACore::Filesystem::Path(getSettingsFolder()), update.fileName);
    auto job = std::make_shared<SelfUpdate>(update, downloadFile, std::make_shared<HelperUpdateTrigger>());
    job->onDownloadStarted = [] { spdlog::info("self update: started downloading update"); };
    job->onDownloadFinished = [] { spdlog::info("self update: finished downloading update"); };
    job->onUnzipStarted = [] { spdlog::info("self update: started unzipping update"); };
    job->onUnzipFinished = [] { spdlog::info("self update: finished unzipping update"); };
    job->onReadyToInstall = [] { spdlog::info("self update: ready to install"); };
    return job;
}
} // namespace qwcore

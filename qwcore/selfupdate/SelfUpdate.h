#pragma once

#include "qwcore/api/AppUpdate.h"
#include "qwcore/selfupdate/SelfUpdateTrigger.h"
#include "vacore/Filesystem/Path.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qwcore
{
// The application's update job: downloads the package the store offers, checks its MD5 digest, unpacks it
// when it is an archive, and on install hands the new application to the trigger. A job runs once; a new
// attempt needs a new job.
class SelfUpdate
{
public:
    enum State : std::int32_t
    {
        idle = 0,
        downloading = 1,
        unzipping = 2,
        readyToInstall = 3,
        installing = 4
    };

    // How often the package is fetched before the download gives up.
    static constexpr int downloadAttempts = 3;

    // Removes the packages and unpacked folders of earlier updates ("VeltraneAudio*Mac*") beside the
    // download file.
    SelfUpdate(const AppUpdate& update, const VACore::Filesystem::Path& downloadFile,
               std::shared_ptr<SelfUpdateTrigger> trigger);
    ~SelfUpdate();
    SelfUpdate(const SelfUpdate&) = delete;
    SelfUpdate& operator=(const SelfUpdate&) = delete;

    // Blocks until the new application is on disk and ready to install. Throws std::logic_error "The QW
    // update is not ready to install" unless idle; std::runtime_error "Unable to download Update - See logs"
    // when no package with the record's digest arrived, "Unable to unzip Update - See logs" when it cannot
    // be unpacked. An exception leaves the state where it stood.
    void run();
    void download();
    void unzip();

    // Throws std::logic_error "The QW update is not ready to install" unless ready; what the trigger throws
    // leaves the state ready, so that install can be tried again.
    void install();

    // For a compressed package, deletes the package and returns whether that worked; otherwise true.
    bool removeDownloadedArchive();

    void setState(State value) { state = value; }
    bool isState(State value) const { return state == value; }
    bool isIdle() const { return isState(idle); }
    bool isDownloading() const { return isState(downloading); }
    bool isUnzipping() const { return isState(unzipping); }
    bool isReadyToInstall() const { return isState(readyToInstall); }
    bool isInstalling() const { return isState(installing); }
    void markReadyToInstall();

    // Each may stay empty. All but the progress callbacks are called on the thread that runs the job.
    std::function<void()> onDownloadStarted;
    std::function<void(std::int64_t bytes, std::int64_t total)> onDownloadProgress;
    std::function<void()> onDownloadFinished;
    std::function<void()> onUnzipStarted;
    std::function<void(std::int64_t bytes, std::int64_t total)> onUnzipProgress;
    std::function<void()> onUnzipFinished;
    std::function<void()> onReadyToInstall;

    std::atomic<std::int32_t> state{ idle };
    const AppUpdate update;
    const VACore::Filesystem::Path downloadFile;
    // The download file's name without its extension, beside it.
    const VACore::Filesystem::Path unzipFolder;
    const std::shared_ptr<SelfUpdateTrigger> trigger;
    std::atomic<std::int64_t> totalUnzipBytes{ 0 };

private:
    // What install hands over: the application in the unpacked folder, or the package itself.
    VACore::Filesystem::Path newApplication() const;
    void removeOldUpdateFiles();

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>>(true);
    // The digest of the unpacked application, taken right after it was unpacked from the checked package,
    // so that what is handed over can be checked against it.
    std::string unpackedDigest;
};
} // namespace qwcore

#pragma once

#include "qwcore/api/ClientInterface.h"
#include "qwcore/api/DownloadType.h"
#include "qwcore/core/AppData.h"
#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/OwnedLibrary.h"
#include "qwcore/tasks/DownloadAndInstallLibrary.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qwcore
{
// Runs one library's download-and-install task on a thread of its own, one run after another, and builds
// the library's status from it. One task serves every run; a new start waits for the previous run.
class LibraryDownloader
{
public:
    LibraryDownloader(Api::ClientInterface& client, const Http::ConnectionFactory& connections, AppData& settings,
                      std::uint64_t expectedSize);
    // With the wait between timed-out store requests replaced.
    LibraryDownloader(Api::ClientInterface& client, const Http::ConnectionFactory& connections, AppData& settings,
                      std::uint64_t expectedSize, Tasks::RetryWait retryWait);
    ~LibraryDownloader();
    LibraryDownloader(const LibraryDownloader&) = delete;
    LibraryDownloader& operator=(const LibraryDownloader&) = delete;

    // Called on the downloader's thread after each run.
    void setStatusCallback(std::function<void()> callback);

    // Starts a run with a copy of the record; first waits for a run still going (and stops a failed one).
    // Throws std::system_error "thread constructor failed" when no thread can be made.
    void start(const OwnedLibrary& library, DownloadType type);
    // Stops the task unless it is idle, then waits for its thread.
    void stop();
    void pause();
    void resume();

    bool isIdle() const { return task->isIdle(); }
    bool isPaused() const { return task->isPaused(); }
    bool isInstalled() const { return task->isInstalled(); }
    DownloadType getDownloadType() const { return downloadType; }

    LibraryDownloaderStatus getStatus();

private:
    void join();

    std::function<void()> statusCallback;
    std::unique_ptr<Tasks::DownloadAndInstallLibrary> task;
    std::thread thread;
    std::mutex threadMutex;                // start, stop and the destructor may come from different threads
    std::atomic<bool> runPending{ false }; // a thread is made and its run has not returned yet
    DownloadType downloadType = DownloadType::full;
    std::uint64_t expectedSize = 0;
};
} // namespace qwcore

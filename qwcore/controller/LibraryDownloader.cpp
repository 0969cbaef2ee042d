/*
 * Runs the download-and-install task on a worker thread and turns its progress into a status
 * record. start gives the thread a copy of the record and raises runPending; the thread lowers it
 * once the task returns, then calls the status callback. stop uses that flag to tell a run that
 * has not reached the task from one that is over. pause, resume and getStatus go straight to the
 * task without touching the thread.
 */
#include "qwcore/controller/LibraryDownloader.h"

#include "qwcore/controller/LibraryStatusTexts.h"

#include <chrono>
#include <system_error>

namespace qwcore
{
LibraryDownloader::LibraryDownloader(Api::ClientInterface& client, const Http::ConnectionFactory& connections,
                                     AppData& settings, std::uint64_t expected)
    : task(std::make_unique<Tasks::DownloadAndInstallLibrary>(client, connections, settings)),
      expectedSize(expected)
{}

LibraryDownloader::LibraryDownloader(Api::ClientInterface& client, const Http::ConnectionFactory& connections,
                                     AppData& settings, std::uint64_t expected, Tasks::RetryWait retryWait)
    : task(std::make_unique<Tasks::DownloadAndInstallLibrary>(client, connections, settings, std::move(retryWait))),
      expectedSize(expected)
{}

LibraryDownloader::~LibraryDownloader() { stop(); }

void LibraryDownloader::setStatusCallback(std::function<void()> callback)
{
    std::lock_guard guard(threadMutex);
    statusCallback = std::move(callback);
}

void LibraryDownloader::start(const OwnedLibrary& library, DownloadType type)
{
    downloadType = type;
    // Done before the lock is taken: stop ends in join, which locks the same non-recursive mutex,
    // so stopping under the guard would deadlock.
    if (library.status.phase == Tasks::DownloadAndInstallLibrary::failed)
        stop();

    std::lock_guard guard(threadMutex);
    if (thread.joinable())
        thread.join();

    // Raised before the thread exists, so a stop arriving before the run reaches the task keeps
    // repeating instead of trusting an idle task.
    runPending = true;
    try
    {
        thread = std::thread([this, copy = library, type] {
            task->start(copy, type);
            runPending = false;
            if (statusCallback)
                statusCallback();
        });
    }
    catch (const std::system_error& error)
    {
        // No thread will lower the flag now, and a later stop would loop on it for ever.
        runPending = false;
        throw std::system_error(error.code(), "thread constructor failed");
    }
}

void LibraryDownloader::stop()
{
    // A run whose thread has not reached the task yet would take no notice of a stop given now, so the
    // stop is repeated until the run has taken it.
    while (runPending)
    {
        if (!task->isIdle() && task->getRunState() != Tasks::DownloadAndInstallLibrary::stopping)
            task->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!task->isIdle())
        task->stop();
    join();
}

void LibraryDownloader::join()
{
    std::lock_guard guard(threadMutex);
    if (thread.joinable())
        thread.join();
}

void LibraryDownloader::pause() { task->pause(); }

void LibraryDownloader::resume() { task->resume(); }

LibraryDownloaderStatus LibraryDownloader::getStatus()
{
    return makeLibraryStatus(task->getDownloadProgress(), task->getInstallProgress(), expectedSize, task->getRunState(),
                             task->getPhase(), task->isTransferIdleOrCloudFront());
}
} // namespace qwcore

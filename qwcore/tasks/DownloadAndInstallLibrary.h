#pragma once

#include "qwcore/api/ClientInterface.h"
#include "qwcore/api/DownloadType.h"
#include "qwcore/core/AppData.h"
#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/library/OwnedLibrary.h"
#include "qwcore/tasks/FileStatusMap.h"
#include "qwcore/tasks/InstallProgress.h"
#include "qwcore/tasks/TaskOutcome.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qwcore::Tasks
{
// How a requester waits between two timed-out attempts; tests pass one that only records the wait.
using RetryWait = std::function<void(std::chrono::seconds)>;
void sleepFor(std::chrono::seconds duration);

// Tells the store how one library's download moves on. The replies are not looked at: a lost report
// changes nothing for the download.
class DownloadStateReporter
{
public:
    explicit DownloadStateReporter(Api::ClientInterface& client) : client(client) {}

    void setMapId(std::uint64_t id) { mapId = id; }
    std::uint64_t getMapId() const { return mapId; }
    void startLibraryDownload(DownloadType type);
    void pauseLibraryDownload();
    void resumeLibraryDownload();
    void startLibraryInstall();
    void finishLibraryInstall(const juce::String& installLocation);

private:
    Api::ClientInterface& client;
    std::uint64_t mapId = 0;
};

// The store requests of a run that are tried again after a time-out: up to `attempts` times, waiting
// `retryPause` only after a time-out and never after the last attempt.
inline constexpr int libraryRequestAttempts = 5;
inline constexpr std::chrono::seconds libraryRequestRetryPause{ 15 };

// Asks the store for a library of the free Kiln line (or one without a download map id).
class KilnLibraryRequester
{
public:
    explicit KilnLibraryRequester(Api::ClientInterface& client, RetryWait wait = sleepFor)
        : client(client),
          wait(std::move(wait))
    {}
    OutcomeType run(std::uint64_t productId);
    std::optional<Api::RequestLibraryResponse> reply;

private:
    Api::ClientInterface& client;
    RetryWait wait;
};

// Fetches a library's payload: its files with their parts and the delivery network's cookies.
class LibraryPayloadRequester
{
public:
    explicit LibraryPayloadRequester(Api::ClientInterface& client, RetryWait wait = sleepFor)
        : client(client),
          wait(std::move(wait))
    {}
    OutcomeType run(std::uint64_t downloadMapId);
    std::optional<Api::LibraryPayloadResponse> reply;

private:
    Api::ClientInterface& client;
    RetryWait wait;
};

// Carries one owned library from the store to an installed folder: reports the start, asks for the
// library when it is a Kiln one or has no map id, fetches the payload, checks the install location,
// transfers the files and installs them. `start` blocks its thread for the whole run; pause, resume,
// stop and the getters come from other threads.
class DownloadAndInstallLibrary
{
public:
    enum RunState : std::int32_t
    {
        idle = 0,
        running = 1,
        paused = 2,
        stopping = 4
    };

    enum Phase : std::int32_t
    {
        none = 0,
        starting = 1,
        requestingLibrary = 2,
        fetchingPayload = 3,
        assessingLocation = 4,
        downloading = 5,
        installing = 6,
        installed = 7,
        failed = 8
    };

    DownloadAndInstallLibrary(Api::ClientInterface& client, const Http::ConnectionFactory& connections,
                              AppData& settings);
    // With the wait between timed-out store requests replaced.
    DownloadAndInstallLibrary(Api::ClientInterface& client, const Http::ConnectionFactory& connections,
                              AppData& settings, RetryWait retryWait);
    ~DownloadAndInstallLibrary();
    DownloadAndInstallLibrary(const DownloadAndInstallLibrary&) = delete;
    DownloadAndInstallLibrary& operator=(const DownloadAndInstallLibrary&) = delete;

    // Runs the whole road on the calling thread; the run state is idle again when it returns.
    void start(const OwnedLibrary& library, DownloadType type);
    void pause();
    void resume();
    void stop();

    RunState getRunState() const;
    Phase getPhase() const;
    bool isIdle() const { return getRunState() == idle; }
    bool isPaused() const { return getRunState() == paused; }
    bool isInstalled() const { return getPhase() == installed; }
    // Whether the idle-sleep lock is held right now.
    bool isPreventingSleep() const;

    DownloadProgress getDownloadProgress();
    InstallProgress getInstallProgress();
    bool isTransferIdleOrCloudFront() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

// "Est Download Time: " with days, hours and minutes left at that speed, "Est Download Time: Less than a
// minute" under a minute; empty below 1 Mbit/s or with nothing left.
juce::String estimateDownloadTime(std::uint64_t bytesTotal, std::uint64_t bytesDone, double megabitsPerSecond);
} // namespace qwcore::Tasks

#pragma once

#include "qwcore/api/ClientInterface.h"
#include "qwcore/api/DownloadType.h"
#include "qwcore/controller/LibraryDownloader.h"
#include "qwcore/core/AppData.h"
#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/OwnedLibrary.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qwcore
{
// The answer to setting a library's install location: status 1 success, 0 refused with a text to show.
struct SetInstallLocationResponse
{
    std::string message;
    std::int32_t status = 0;
};

// Resets one installed library through the store and gives the record the store sends back.
class LibraryResetter
{
public:
    LibraryResetter(Api::ClientInterface& client, std::string logPrefix);

    // Throws std::runtime_error with the store's message when it refuses, and "There was a problem, please
    // refresh libraries" when its list lacks the library.
    void run(const OwnedLibrary& library, bool fullReset);
    const std::optional<OwnedLibrary>& getResult() const { return result; }

private:
    void log(const std::string& message) const;

    Api::ClientInterface& client;
    std::string logPrefix;
    std::optional<OwnedLibrary> result;
};

// One owned library on this machine: its record, with the install location chosen here and the live
// status, and the downloader that runs its download-and-install task. Every library operation of the
// screens lands here; operations asked for at a wrong moment throw std::logic_error with a text to show.
// Callable from several threads: the record is guarded by a lock of its own.
class LibraryController
{
public:
    LibraryController(const OwnedLibrary& library, Api::ClientInterface& client,
                      const Http::ConnectionFactory& connections, AppData& settings, juce::File settingsFolder = {});
    // With the wait between timed-out store requests of every run replaced.
    LibraryController(const OwnedLibrary& library, Api::ClientInterface& client,
                      const Http::ConnectionFactory& connections, AppData& settings, juce::File settingsFolder,
                      Tasks::RetryWait retryWait);
    ~LibraryController();
    LibraryController(const LibraryController&) = delete;
    LibraryController& operator=(const LibraryController&) = delete;

    // Stops the current downloader's task and puts a new downloader in its place.
    void createDownloader();
    // Refreshes the record's status and installed flag from the downloader (or the installed status).
    void updateStatus();

    OwnedLibrary getLibrary() const;
    LibraryDownloaderStatus getStatus() const;
    std::uint64_t getLibraryVersionId() const;
    const std::string& getLogPrefix() const { return logPrefix; }

    // Takes a fresh record from the store, keeping the install location chosen here; a running download
    // keeps its record unless the store's installed flag differs from the task's.
    void updateLibrary(const OwnedLibrary& fresh);
    SetInstallLocationResponse setInstallLocation(const juce::File& folder);
    // Throws std::logic_error "You must set install location before starting download" without a location.
    void startDownload(DownloadType type);
    void pauseDownload();
    void resumeDownload();
    // Records that the library, with its content, now lies in the new folder (moves no files); the
    // relocator's exceptions (among them content that is not there) leave the install location as it was.
    void relocate(const VACore::Filesystem::Path& newFolder);
    void repair(const VACore::Filesystem::Path& folder, bool fullRepair);
    void reset(bool fullReset);

private:
    void relocate(const VACore::Filesystem::Path& newFolder, bool contentMustExist);
    void log(const std::string& message) const;
    void checkContent(const VACore::Filesystem::Path& folder);
    void replaceRecord(OwnedLibrary fresh);
    std::shared_ptr<LibraryDownloader> currentDownloader() const;

    OwnedLibrary library;
    Api::ClientInterface& client;
    const Http::ConnectionFactory& connectionFactory;
    AppData& settings;
    juce::File settingsFolder;
    Tasks::RetryWait retryWait;
    std::string logPrefix;
    mutable std::recursive_mutex libraryMutex; // the record, the status among it
    mutable std::mutex downloaderMutex;        // which downloader is in place
    std::shared_ptr<LibraryDownloader> downloader;
};
} // namespace qwcore

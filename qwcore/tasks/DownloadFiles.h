#pragma once

#include "qwcore/api/ClientInterface.h"
#include "qwcore/core/Stopwatch.h"
#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/tasks/Checksum.h"
#include "qwcore/tasks/Download.h"
#include "qwcore/tasks/DownloadParts.h"
#include "qwcore/tasks/DownloadPercentageNotifier.h"
#include "qwcore/tasks/FileStatusMap.h"
#include "qwcore/tasks/Merge.h"
#include "qwcore/tasks/TaskOutcome.h"

#include "vacore/Filesystem/Path.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace qwcore::Tasks
{
// Brings every queued file of one library into the library's folder as a complete, checked file: a download
// loop fetches each file's missing parts (one part transfer per file), a merge loop joins the parts of each
// downloaded file and checks the result against the file's checksum before the parts are removed, and a
// progress loop keeps the file table's counters current. Part files that lie beside a "checksum.config"
// marker are trusted as they are, until a merge shows one of them bad.
class DownloadFiles
{
public:
    // A file whose merge or check fails this many times in one run ends the run with an error: fetching its
    // parts again cannot help when they are good and the whole still differs from its checksum.
    static constexpr int maxMergeAttempts = 3;

    // cdn: 1 S3, 2 CloudFront.
    DownloadFiles(Api::ClientInterface& client, const Http::ConnectionFactory& connections, std::int32_t cdn);
    ~DownloadFiles();
    DownloadFiles(const DownloadFiles&) = delete;
    DownloadFiles& operator=(const DownloadFiles&) = delete;

    // Queues the file, replacing one with the same id.
    void add(const File& file);
    void setCookies(Download::CookieMap cookies);
    // The parts are kept as they are and each is checked on its own; nothing is merged.
    void setDownloadPartsOnly(bool partsOnly);

    // Runs until every file is merged (none, or the last file's outcome), a stop ends it (stopped) or an
    // error does (error); blocks the caller. Throws std::system_error when a thread cannot be made.
    TaskOutcome start(std::uint64_t downloadMapId, const VACore::Filesystem::Path& folder);

    // From any thread at any time: a pause holds the running part transfer, merge or check and every one
    // that starts while it lasts; a stop ends the run even between two of them.
    void pause();
    void resume();
    void stop();

    DownloadProgress getProgress() { return fileTable.getProgress(); }
    bool isTransferIdleOrCloudFront() const;
    bool isPaused() const { return paused; }
    bool isStopped() const { return stopped; }
    bool allMerged() const { return fileTable.allMerged(); }
    double getSpeed() const { return fileTable.getSpeed(); }

private:
    TaskOutcome downloadLoop();
    TaskOutcome downloadNextFile();
    TaskOutcome downloadFileParts(const File& file);
    bool createDownloader(const File& file);
    void mergeLoop();
    void mergeNextFile();
    void mergeFile(const File& file);
    TaskOutcome mergeParts(const File& file);
    bool promoteTrustedPart(const File& file);
    std::optional<bool> verifyFile(const File& file);
    std::optional<bool> verifyParts(const File& file);
    std::optional<bool> verifyAgainst(std::uint32_t fileId, const VACore::Filesystem::Path& path,
                                      const std::string& expected);
    void removeParts(const File& file);
    void resetFile(const File& file);
    void progressLoop();
    void loadTrustedParts(const VACore::Filesystem::Path& folder);
    bool isTrustedPart(const VACore::Filesystem::Path& path) const;
    void distrustParts(const File& file);
    void setSpeedFrom(std::uint64_t bytesTransferred);

    Api::ClientInterface& client;
    const Http::ConnectionFactory& connections;
    std::int32_t cdn;
    FileStatusMap fileTable;
    DownloadPercentageNotifier percentageNotifier;
    std::unique_ptr<DownloadParts> partTransfer;
    mutable std::mutex partTransferMutex;
    std::unique_ptr<Merge> merge;
    std::mutex mergeMutex;
    std::unique_ptr<Checksum> checksum;
    std::mutex checksumMutex;
    std::uint64_t downloadMapId = 0;
    std::atomic<bool> stopped{ false };
    std::atomic<bool> paused{ false };
    std::atomic<std::int32_t> downloadingFileId{ 0 };
    std::atomic<std::int32_t> mergingFileId{ 0 };
    std::atomic<std::int32_t> checkingFileId{ 0 };
    std::atomic<std::uint64_t> bytesTransferredBefore{ 0 };
    Stopwatch stopwatch;
    std::mutex stopwatchMutex; // the stopwatch is driven from several threads
    Download::CookieMap cookies;
    mutable std::mutex trustedPartsLock;
    std::unordered_set<std::string> trustedParts;
    bool downloadPartsOnly = false;

    std::atomic<bool> stopRequested{ false };  // by stop, as against a stop that a failure brought about
    std::atomic<bool> failed{ false };         // the merge loop gave up on a file
    std::map<std::uint32_t, int> failedMerges; // merge loop only
};
} // namespace qwcore::Tasks

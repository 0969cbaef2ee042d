#pragma once

#include "qwcore/api/logservice/AuthJob.h"
#include "qwcore/api/logservice/CheckEnabledJob.h"
#include "qwcore/api/logservice/FileListJob.h"
#include "qwcore/api/logservice/FileUploadJob.h"
#include "qwcore/api/logservice/ThreadPoolHandler.h"
#include "qwcore/api/logservice/ZipJob.h"
#include "vacore/Filesystem/Path.h"

#include <cstdint>
#include <ctime>
#include <memory>

namespace qwcore
{
class AppData;

// "<person id>_<local time as %Y-%m-%d-%H-%M-%S>.zip".
juce::String logZipName(std::uint64_t personId, std::time_t when);

// Sends the log files to the log service once per run, after a login, when crash-report consent is given
// and the log folder changed since the last upload: token exchange, enabled check, listing, zipping and
// upload, each job queuing the next. Only the log and the two times in the settings show the outcome.
class LogUploader
{
public:
    LogUploader(AppData& settings, VACore::Filesystem::Path logFolder, std::unique_ptr<ThreadPoolHandlerBase> runner);
    ~LogUploader();
    LogUploader(const LogUploader&) = delete;
    LogUploader& operator=(const LogUploader&) = delete;

    void start(std::uint64_t personId);

    std::unique_ptr<AuthJob> createAuthJob(std::uint64_t personId);
    std::unique_ptr<CheckEnabledJob> createCheckJob(std::uint64_t personId, const juce::String& accessToken);
    std::unique_ptr<FileListJob> createFileListJob(std::uint64_t personId, std::int64_t logFolderTime,
                                                   const juce::String& accessToken);
    std::unique_ptr<ZipJob> createZipJob(juce::Array<VACore::Filesystem::Path> files, std::int64_t logFolderTime,
                                         std::int64_t newestFileTime, const juce::String& accessToken);
    std::unique_ptr<FileUploadJob> createUploadJob(const VACore::Filesystem::Path& zip, std::int64_t logFolderTime,
                                                   std::int64_t newestFileTime, const juce::String& accessToken);

    // The zip of the current chain; empty until the listing found files.
    const VACore::Filesystem::Path& getZipPath() const { return zipPath; }

private:
    std::int64_t logFolderTime() const;
    void removeZip();

    bool started = false;
    AppData& settings;
    VACore::Filesystem::Path logFolder;
    VACore::Filesystem::Path zipPath;
    std::unique_ptr<ThreadPoolHandlerBase> runner;
};
} // namespace qwcore

/*
 * Runs the log upload as a chain of pool jobs. start checks consent and the folder's time, then
 * queues the first job; each job's callback, on the pool's thread, creates and queues the next one
 * or ends the chain by returning. The person id, access token and times travel along in the lambda
 * captures, while the zip's path is kept in the object. The settings receive new times after a
 * successful upload, so a chain that ends early leaves them as they were.
 */
#include "qwcore/api/logservice/LogUploader.h"

#include "qwcore/core/AppData.h"

#include "vacore/Log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qwcore
{
namespace
{
// A folder of our own in the shared temporary folder: a predictable name there could be a link someone
// else laid, which the zip would then be written through.
VACore::Filesystem::Path makePrivateFolder()
{
    const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    // mkdtemp replaces the six X characters in place with a unique suffix and creates the folder
    // for this user alone, so it needs a writable buffer, and pattern holds the real path
    // afterwards.
    std::string pattern = temp.getChildFile("veltraneaudio-logs-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        spdlog::error("Unable to create a folder for the log zip in {}: {}", temp.getFullPathName(),
                      std::strerror(errno));
        // An empty path tells the caller that no folder was made, and the chain ends there.
        return {};
    }
    return VACore::Filesystem::Path(pattern);
}
} // namespace

juce::String logZipName(std::uint64_t personId, std::time_t when)
{
    std::tm local{};
    // localtime_r fills the caller's own struct; this runs on a pool thread, where localtime's
    // shared buffer could be overwritten by another thread.
    localtime_r(&when, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    return juce::String(std::to_string(personId)) + "_" + juce::String(stamp) + ".zip";
}

LogUploader::LogUploader(AppData& settingsObject, VACore::Filesystem::Path folder,
                         std::unique_ptr<ThreadPoolHandlerBase> jobRunner)
    : settings(settingsObject),
      logFolder(std::move(folder)),
      runner(std::move(jobRunner))
{}

LogUploader::~LogUploader()
{
    // The jobs' callbacks capture this object and use its settings, zip path and runner, so the
    // jobs are stopped before the zip is removed and the runner destroyed.
    runner->removeAllJobs(true, 1000);
    removeZip();
    runner.reset();
}

std::int64_t LogUploader::logFolderTime() const { return logFolder->getLastModificationTime().toMilliseconds(); }

void LogUploader::start(std::uint64_t personId)
{
    // The flag is set only once a job has been queued. A call that stops at the consent or time
    // check leaves it false, so a later call can still start the chain.
    if (started)
        return;
    std::int32_t consent = -1;
    std::int64_t recorded = -1;
    {
        auto guard = settings.lock();
        consent = settings.crashReportConsent;
        recorded = settings.logDirectoryModified;
    }
    if (consent != 1)
        return;
    // An equal time means nothing new: with 5000 recorded, a folder at 5000 is left alone and one
    // at 6000 starts the chain.
    if (!logFolder.isDirectory() || logFolderTime() <= recorded)
        return;
    runner->addJob(createAuthJob(personId).release(), true);
    started = true;
}

std::unique_ptr<AuthJob> LogUploader::createAuthJob(std::uint64_t personId)
{
    juce::String token;
    {
        auto guard = settings.lock();
        token = settings.loginToken;
    }
    return std::make_unique<AuthJob>(token, personId, settings.useStagingServer(),
                                     [this, personId](AuthJob& job, std::optional<juce::String> accessToken) {
                                         // A stopped job must not queue a successor, as the
                                         // uploader may be in its destructor. The later callbacks
                                         // make the same check.
                                         if (job.shouldExit() || !accessToken)
                                             return;
                                         runner->addJob(createCheckJob(personId, *accessToken).release(), true);
                                     });
}

std::unique_ptr<CheckEnabledJob> LogUploader::createCheckJob(std::uint64_t personId, const juce::String& accessToken)
{
    return std::make_unique<CheckEnabledJob>(
        settings.useStagingServer(), accessToken, [this, personId, accessToken](CheckEnabledJob& job, bool enabled) {
            if (job.shouldExit() || !enabled)
                return;
            // The folder's time is read before the files are listed and zipped. A change to the
            // folder during those steps then gives it a later time than the one recorded, so the
            // next run looks again.
            runner->addJob(createFileListJob(personId, logFolderTime(), accessToken).release(), true);
        });
}

std::unique_ptr<FileListJob> LogUploader::createFileListJob(std::uint64_t personId, std::int64_t folderTime,
                                                            const juce::String& accessToken)
{
    // The newest file time of the last successful upload; the listing takes files changed after
    // it, so those already sent are not sent again.
    std::int64_t since = -1;
    {
        auto guard = settings.lock();
        since = settings.latestFileModified;
    }
    return std::make_unique<FileListJob>(
        logFolder, since,
        [this, personId, folderTime, accessToken](FileListJob& job, juce::Array<VACore::Filesystem::Path> files,
                                                  std::int64_t newest) {
            if (job.shouldExit() || files.isEmpty())
                return;
            const auto folder = makePrivateFolder();
            if (folder.getFullPathName().isEmpty())
                return;
            // Must be set before createZipJob is called, which takes the zip's destination from
            // this member.
            zipPath = folder.getChildFile(logZipName(personId, std::time(nullptr)));
            runner->addJob(createZipJob(std::move(files), folderTime, newest, accessToken).release(), true);
        });
}

std::unique_ptr<ZipJob> LogUploader::createZipJob(juce::Array<VACore::Filesystem::Path> files, std::int64_t folderTime,
                                                  std::int64_t newestFileTime, const juce::String& accessToken)
{
    return std::make_unique<ZipJob>(
        std::move(files), zipPath,
        [this, folderTime, newestFileTime, accessToken](ZipJob& job, juce::String error, VACore::Filesystem::Path zip) {
            if (job.shouldExit())
                return juce::ThreadPoolJob::jobHasFinished;
            // After an error no upload is queued, and the times in the settings stay unchanged.
            // Whatever was written remains until the destructor calls removeZip.
            if (error.isNotEmpty())
                spdlog::error("{}", error);
            else
                runner->addJob(createUploadJob(zip, folderTime, newestFileTime, accessToken).release(), true);
            return juce::ThreadPoolJob::jobHasFinished;
        });
}

std::unique_ptr<FileUploadJob> LogUploader::createUploadJob(const VACore::Filesystem::Path& zip,
                                                            std::int64_t folderTime, std::int64_t newestFileTime,
                                                            const juce::String& accessToken)
{
    // Runs after a 200 only. Both times are stored under one lock, so a reader holding it never
    // sees one new and one old; the lock is released before the files are deleted.
    return std::make_unique<FileUploadJob>(zip, accessToken, settings, [this, folderTime, newestFileTime] {
        {
            auto guard = settings.lock();
            settings.logDirectoryModified = folderTime;
            settings.latestFileModified = newestFileTime;
        }
        removeZip();
    });
}

// Can run twice, after the upload and again in the destructor, because zipPath is not cleared. The
// second call finds nothing left, and the results of both deletions are ignored. The zip goes
// first, since rmdir removes only an empty folder.
void LogUploader::removeZip()
{
    if (zipPath.getFullPathName().isEmpty())
        return;
    zipPath.deleteFile();
    // The private folder held only the zip.
    ::rmdir(zipPath.getParentDirectory().text().c_str());
}
} // namespace qwcore

/*
 * Carries one update from the store's record to the trigger that installs it. run moves the state
 * from idle through downloading and, for an archive, unzipping to readyToInstall; install then
 * goes on to installing. A failing stage throws and leaves the state where it was, so a failed run
 * cannot be repeated on the same job. The record's digest decides whether the package is accepted,
 * and a tree digest taken right after unpacking lets install notice later changes.
 */
#include "qwcore/selfupdate/SelfUpdate.h"

#include "qwcore/http/ConnectionFactory.h"
#include "qwcore/http/Http.h"
#include "qwcore/selfupdate/TreeDigest.h"
#include "qwcore/tasks/Checksum.h"
#include "qwcore/tasks/Download.h"
#include "qwcore/tasks/Unzip.h"
#include "vacore/Filesystem/CheckedJoin.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <stdexcept>

namespace qwcore
{
using VACore::Filesystem::Path;

namespace
{
const char* notReady = "The QW update is not ready to install";
const char* downloadFailed = "Unable to download Update - See logs";
const char* unzipFailed = "Unable to unzip Update - See logs";
const char* applyFailed = "An error occurred attempting to apply the update";

// Cuts the last extension alone: "VeltraneAudio-2.0-Mac.zip" gives "VeltraneAudio-2.0-Mac". A name
// without one comes back unchanged, which unzip has to refuse.
Path withoutExtension(const Path& file) { return Path(file->getSiblingFile(file->getFileNameWithoutExtension())); }

std::string fileDigest(const Path& file)
{
    std::ifstream in(file.fsPath(), std::ios::binary);
    Tasks::Checksum checksum;
    checksum.calculate(in);
    return checksum.getChecksum();
}

// Only an address the client can authenticate may deliver the program that replaces this one.
bool isSecureAddress(const std::string& url) { return juce::String(url).startsWithIgnoreCase("https://"); }
} // namespace

// Construction already deletes files: a job made while another job's package lies in the same
// folder removes that package if its name matches the pattern.
SelfUpdate::SelfUpdate(const AppUpdate& update, const Path& downloadFile, std::shared_ptr<SelfUpdateTrigger> trigger)
    : update(update),
      downloadFile(downloadFile),
      unzipFolder(withoutExtension(downloadFile)),
      trigger(std::move(trigger))
{
    removeOldUpdateFiles();
}

// A progress callback that has just locked the flag keeps it alive, so the flag must read false;
// an expired weak pointer alone would not stop that callback.
SelfUpdate::~SelfUpdate() { *aliveFlag = false; }

void SelfUpdate::removeOldUpdateFiles()
{
    // The delete call stands to the left of && below, so one failure does not keep the remaining
    // entries from being tried. Failures are logged and the job is still made.
    bool allRemoved = true;
    for (const auto& old : downloadFile.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false,
                                                                            "VeltraneAudio*Mac*"))
        allRemoved = old.deleteRecursively() && allRemoved;
    if (!allRemoved)
        spdlog::error("Unable to delet all old update files - Some may be left over");
}

void SelfUpdate::run()
{
    // Taken in one step, so that two callers cannot both start the job.
    std::int32_t expected = idle;
    if (!state.compare_exchange_strong(expected, downloading))
        throw std::logic_error(notReady);
    download();
    if (update.compressed)
        unzip();
    markReadyToInstall();
}

void SelfUpdate::download()
{
    setState(downloading);
    if (onDownloadStarted)
        onDownloadStarted();
    // Checked before the folder is created or a request is made, so a refused address leaves
    // nothing on disk.
    if (!isSecureAddress(update.downloadFromUrl))
    {
        spdlog::error("self update: refusing to download from an address that is not https: {}",
                      update.downloadFromUrl);
        throw std::runtime_error(downloadFailed);
    }

    Http::ConnectionFactory connections(&makeHttp);
    Tasks::Download task(connections);
    const std::weak_ptr<std::atomic<bool>> alive = aliveFlag;
    const auto total = static_cast<std::int64_t>(update.fileSize);
    task.onProgress = [this, alive, total](std::uint64_t bytesOnDisk, std::uint64_t) {
        const auto flag = alive.lock();
        if (flag && *flag && onDownloadProgress)
            onDownloadProgress(static_cast<std::int64_t>(bytesOnDisk), total);
    };

    const auto folder = downloadFile.getParentDirectory();
    if (!folder.isDirectory() && !folder->createDirectory())
    {
        spdlog::error("self update: unable to create {}", folder.text());
        throw std::runtime_error(downloadFailed);
    }

    // Mismatches on attempts 1 and 2 go round again; one on attempt 3 equals downloadAttempts and
    // throws. Each round first removes the file, so no bytes of an earlier attempt remain.
    for (int attempt = 1;; ++attempt)
    {
        if (!downloadFile.deleteRecursively())
        {
            spdlog::error("self update: unable to remove {}", downloadFile.text());
            throw std::runtime_error(downloadFailed);
        }
        // The outcome is not looked at: whatever arrived, the digest decides.
        task.download(update.downloadFromUrl, downloadFile, update.fileSize, "self update: ");
        // Compared as exact text, so the record must spell its digest in the same letter case as
        // getChecksum does.
        const auto digest = fileDigest(downloadFile);
        if (digest == update.fileChecksum)
            break;
        spdlog::error("self update: digest {} of the download does not match {} (attempt {} of {})", digest,
                      update.fileChecksum, attempt, downloadAttempts);
        downloadFile.deleteRecursively();
        if (attempt == downloadAttempts)
            throw std::runtime_error(downloadFailed);
    }

    if (onDownloadFinished)
        onDownloadFinished();
}

void SelfUpdate::unzip()
{
    setState(unzipping);
    if (onUnzipStarted)
        onUnzipStarted();

    // A package without an extension would be unpacked over itself.
    if (unzipFolder == downloadFile)
    {
        spdlog::error("self update: the package {} has no extension to name its folder by", downloadFile.text());
        throw std::runtime_error(unzipFailed);
    }
    // Resolved before anything is unpacked, so a bad name in the record fails without writing a
    // file.
    const auto application = newApplication();

    totalUnzipBytes = Tasks::UnzipInfo(downloadFile).uncompressedSize;
    // The constructor's clean-up covers only names that match its pattern, and this name comes
    // from the caller. Files left here would mix with the package and enter the tree digest.
    if (!unzipFolder.deleteRecursively())
    {
        spdlog::error("self update: unable to remove {}", unzipFolder.text());
        throw std::runtime_error(unzipFailed);
    }

    CurrentUserClientHolder holder;
    holder.onBytesUnzipped = [this](std::int64_t bytes) {
        if (onUnzipProgress)
            onUnzipProgress(bytes, totalUnzipBytes);
    };
    if (Tasks::unzip(holder, downloadFile, unzipFolder).outcome != OutcomeType::completed)
        throw std::runtime_error(unzipFailed);

    unpackedDigest = treeDigest(application.fsPath());
    // An empty digest means a missing or unreadable application. It must not be kept: if the tree
    // were still unreadable at install, treeDigest would be empty again and the two would compare
    // equal.
    if (unpackedDigest.empty())
    {
        spdlog::error("self update: the package holds no readable {}", update.fileNameInArchive);
        throw std::runtime_error(unzipFailed);
    }

    if (onUnzipFinished)
        onUnzipFinished();
}

Path SelfUpdate::newApplication() const
{
    if (!update.compressed)
        return downloadFile;
    try
    {
        return VACore::Filesystem::joinName(unzipFolder, update.fileNameInArchive);
    }
    catch (const VACore::Filesystem::UnsafePathError&)
    {
        spdlog::error("self update: the application's name in the package is not a plain name: {}",
                      update.fileNameInArchive);
        throw std::runtime_error(unzipFailed);
    }
}

void SelfUpdate::install()
{
    if (!isReadyToInstall())
        throw std::logic_error(notReady);
    const auto application = newApplication();

    // What the privileged helper installs must still be what was checked: the package against the store's
    // digest, or the unpacked application against the digest taken when it was unpacked.
    const bool unchanged = update.compressed ? treeDigest(application.fsPath()) == unpackedDigest
                                             : fileDigest(application) == update.fileChecksum;
    if (!unchanged)
    {
        spdlog::error("self update: {} has changed since it was checked", application.text());
        throw std::logic_error(applyFailed);
    }

    // The state changes only once the trigger has returned. Set earlier, it would block another
    // try after the trigger throws.
    trigger->install(application);
    setState(installing);
}

bool SelfUpdate::removeDownloadedArchive()
{
    if (!update.compressed)
        return true;
    return downloadFile.deleteRecursively();
}

void SelfUpdate::markReadyToInstall()
{
    // Set before the callback, so that a callback which calls install passes its state check.
    setState(readyToInstall);
    if (onReadyToInstall)
        onReadyToInstall();
}
} // namespace qwcore

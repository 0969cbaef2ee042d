/*
 * Takes one owned library through download, repair, relocation and reset. The controller keeps the
 * library's record and a downloader that it replaces after a reset; the downloader's status
 * callback copies progress back into the record. One mutex guards the record and another the
 * downloader pointer; where both are held, the record's is taken first. Stopping a downloader must
 * happen with neither held, because its last callback needs them. Repair joins the other
 * operations in a fixed order: check the content, reset, relocate, start the download.
 */
#include "qwcore/controller/LibraryController.h"

#include "orvane/foundation/Trash.h"
#include "qwcore/catalogue/LibraryRelocator.h"
#include "qwcore/controller/ContentCheck.h"
#include "qwcore/core/Utilities.h"
#include "qwcore/library/PropertiesRegistry.h"
#include "qwcore/library/StoreNames.h"
#include "vacore/Filesystem/CheckedJoin.h"
#include "vacore/Log.h"

#include <set>
#include <stdexcept>

namespace qwcore
{
namespace
{
// Both searches in checkContent() use these patterns, so a folder becomes suspect by the same kind
// of file that can clear it. "*.z*" takes in "a.zip" and "a.z01" alike.
constexpr const char* contentPatterns = "*.z*;*.upreset";
constexpr int findFiles = 2; // the file search's "files only"
} // namespace

LibraryResetter::LibraryResetter(Api::ClientInterface& storeClient, std::string prefix)
    : client(storeClient),
      logPrefix(std::move(prefix))
{}

void LibraryResetter::log(const std::string& message) const { spdlog::info("{} {}", logPrefix, message); }

// Returns normally only when result holds the store's new record; each failure is logged and
// thrown, with result left unset. Nothing on disk is touched.
void LibraryResetter::run(const OwnedLibrary& library, bool fullReset)
{
    log(fullReset ? "resetting entire library" : "resetting library to latest version");
    const auto reply = client.resetLibrary(library.download_library_map_id, fullReset);
    if (!reply.isSuccess())
    {
        log(reply.getErrorMessage());
        throw std::runtime_error(reply.getErrorMessage());
    }
    for (const auto& candidate : reply.getLibraries())
    {
        if (candidate.download_library_map_id != library.download_library_map_id)
            continue;
        result = candidate;
        // Cleared whatever the store says. With the flag still set, updateStatus() would report
        // the library as complete and never ask the new downloader.
        result->is_installed = false;
        log("resetting succeeded");
        return;
    }
    log("resetting failed because although the API response indicated success, it did not include the updated "
        "library data");
    throw std::runtime_error("There was a problem, please refresh libraries");
}

LibraryController::LibraryController(const OwnedLibrary& record, Api::ClientInterface& storeClient,
                                     const Http::ConnectionFactory& connections, AppData& appSettings,
                                     juce::File folder)
    : LibraryController(record, storeClient, connections, appSettings, std::move(folder), Tasks::sleepFor)
{}

LibraryController::LibraryController(const OwnedLibrary& record, Api::ClientInterface& storeClient,
                                     const Http::ConnectionFactory& connections, AppData& appSettings,
                                     juce::File folder, Tasks::RetryWait wait)
    : library(record),
      client(storeClient),
      connectionFactory(connections),
      settings(appSettings),
      settingsFolder(std::move(folder)),
      retryWait(std::move(wait)),
      logPrefix("map " + std::to_string(record.download_library_map_id) + ": ")
{
    // The downloader must exist before updateStatus(), which reads it for a library that is not
    // installed.
    createDownloader();
    updateStatus();
}

LibraryController::~LibraryController()
{
    log("controller shutting down");
    std::shared_ptr<LibraryDownloader> last;
    {
        // Only the pointer is copied under the lock. stop() waits for a run whose callback goes
        // through updateStatus() and needs this same mutex, so stopping inside this block could
        // deadlock.
        std::lock_guard guard(downloaderMutex);
        last = downloader;
    }
    // Joined before the members go: the run's last status callback reaches into this controller.
    if (last)
        last->stop();
}

void LibraryController::log(const std::string& message) const { spdlog::info("{} {}", logPrefix, message); }

// Stops the old downloader, then builds a new one sized from the current record, so a caller that
// changes the record must do so first. Callers must not hold libraryMutex.
void LibraryController::createDownloader()
{
    std::shared_ptr<LibraryDownloader> old;
    {
        std::lock_guard guard(downloaderMutex);
        old = downloader;
    }
    // Stopped without holding a lock: the run's last status callback takes the record's lock.
    if (old)
        old->stop();

    std::uint64_t expected = 0;
    {
        std::lock_guard guard(libraryMutex);
        expected = library.getBytesToDownload();
    }
    auto fresh = std::make_shared<LibraryDownloader>(client, connectionFactory, settings, expected, retryWait);
    fresh->setStatusCallback([this] { updateStatus(); });
    // The new downloader is published only once its callback is set, so no other thread can start
    // one that does not report back.
    std::lock_guard guard(downloaderMutex);
    downloader = std::move(fresh);
}

// Returns a shared pointer, so a caller can finish with its downloader even if a reset replaces it
// meanwhile.
std::shared_ptr<LibraryDownloader> LibraryController::currentDownloader() const
{
    std::lock_guard guard(downloaderMutex);
    return downloader;
}

// Installed is a one-way state here: once the flag is set, the downloader is no longer asked and
// the status stays complete until the record is replaced.
void LibraryController::updateStatus()
{
    std::lock_guard guard(libraryMutex);
    if (library.is_installed)
    {
        library.status.setInstalled(library.getBytesToDownload());
        return;
    }
    // Takes downloaderMutex while libraryMutex is held. Code that needs both must keep this order,
    // or two threads can block each other.
    const auto current = currentDownloader();
    library.is_installed = current->isInstalled();
    library.status = current->getStatus();
}

// Hands out a copy, so the caller works on a snapshot that may be out of date by the time it is
// used.
OwnedLibrary LibraryController::getLibrary() const
{
    std::lock_guard guard(libraryMutex);
    return library;
}

LibraryDownloaderStatus LibraryController::getStatus() const
{
    std::lock_guard guard(libraryMutex);
    return library.status;
}

std::uint64_t LibraryController::getLibraryVersionId() const
{
    std::lock_guard guard(libraryMutex);
    return library.library_version_id;
}

// Takes over everything but the install location, which is the folder set on this controller. The
// location in the fresh record is ignored.
void LibraryController::replaceRecord(OwnedLibrary fresh)
{
    std::lock_guard guard(libraryMutex);
    const auto location = library.installLocation;
    library = std::move(fresh);
    library.installLocation = location;
}

// While the downloader is busy, a fresh record that agrees with it on "installed" is dropped so as
// not to disturb the run. If the run is unfinished but the record says installed, the run is
// stopped and the record taken over.
void LibraryController::updateLibrary(const OwnedLibrary& fresh)
{
    const auto current = currentDownloader();
    if (!current->isIdle())
    {
        if (fresh.is_installed == current->isInstalled())
            return;
        current->stop();
    }
    replaceRecord(fresh);
    updateStatus();
}

// The second value is 1 for success and 0 for a refusal, with the reason in the first. The lock
// spans the checks and the change, so the record cannot become installed in between.
SetInstallLocationResponse LibraryController::setInstallLocation(const juce::File& folder)
{
    std::lock_guard guard(libraryMutex);
    if (library.is_installed)
        return { "You can only set install location if the library is not yet installed.", 0 };
    if (!currentDownloader()->isIdle())
        return { "You can only set install location before starting the download.", 0 };
    library.installLocation = folder;
    return { "", 1 };
}

// The record is copied under the lock and the downloader started after it is released, since the
// status callback takes that lock too. An empty install location throws before anything is logged
// or started.
void LibraryController::startDownload(DownloadType type)
{
    OwnedLibrary copy;
    {
        std::lock_guard guard(libraryMutex);
        if (library.installLocation.getFullPathName().isEmpty())
            throw std::logic_error("You must set install location before starting download");
        copy = library;
    }
    if (type == DownloadType::full)
        log("starting download of " + copy.title_without_version_number.toStdString() + " to "
            + copy.getInstallPath().getFullPathName().toStdString());
    else
        log(std::string(type == DownloadType::fullRepair ? "starting full repair of " : "starting repair of ")
            + copy.title_without_version_number.toStdString() + " at "
            + copy.getInstallPath().getFullPathName().toStdString());
    log("requires disk space of " + formatBytes(copy.getBytesRequiredOnDisk()));
    currentDownloader()->start(copy, type);
}

void LibraryController::pauseDownload() { currentDownloader()->pause(); }

void LibraryController::resumeDownload() { currentDownloader()->resume(); }

void LibraryController::relocate(const VACore::Filesystem::Path& newFolder) { relocate(newFolder, true); }

// The relocator works on a snapshot with no lock held. If it throws, the stored location stays as
// it was. The warnings are worked out again afterwards, under the lock, because they are written
// into the record.
void LibraryController::relocate(const VACore::Filesystem::Path& newFolder, bool contentMustExist)
{
    LibraryRelocator relocator(client, juce::String(logPrefix));
    relocator.relocate(getLibrary(), newFolder, contentMustExist);
    std::lock_guard guard(libraryMutex);
    library.installLocation = newFolder.getFile();
    updateLibraryWarnings(library);
}

// Accepts an idle or paused downloader and refuses a running one. The content check comes before
// the reset, so if it throws, no reset has been asked of the store.
void LibraryController::repair(const VACore::Filesystem::Path& folder, bool fullRepair)
{
    auto current = currentDownloader();
    if (!current->isIdle() && !current->isPaused())
        throw std::logic_error("You can't repair the library while it's downloading");
    log("repairing library at " + folder.text());

    if (getLibrary().orvane_plugin_id > 0)
        checkContent(folder);
    if (getLibrary().is_installed)
        reset(true);

    current = currentDownloader(); // a reset puts a new downloader in place
    // A paused run would otherwise still be there when startDownload() begins the repair.
    if (current->isPaused())
        current->stop();
    relocate(folder, false); // the repair brings the content there
    startDownload(fullRepair ? DownloadType::fullRepair : DownloadType::repair);
}

// Moves to the trash each content folder in which no matching file can be read. It first collects
// the folders that directly hold matching files, then strikes out those with a readable file in or
// below them, and trashes the rest. A folder without matching files is never considered.
void LibraryController::checkContent(const VACore::Filesystem::Path& folder)
{
    const auto record = getLibrary();
    const auto reply = client.getOrvaneSettings(record.download_library_map_id);
    if (!reply.isSuccess())
    {
        spdlog::error("Unable to update content keys for {}", record.title_without_version_number);
        throw std::logic_error("Unable to repair - Could not obtain content keys - Please try again later");
    }
    // The content folders come from the store: one that would leave the repair folder refuses the whole
    // repair before anything is looked at, so that no folder outside the library can reach the trash.
    for (const auto& setting : reply.getSettings())
    {
        if (!isSafeStoreRelativePath(setting.path))
        {
            spdlog::error("{} Unsafe content folder \"{}\" for {}", logPrefix, setting.path, setting.key);
            throw std::logic_error(
                "Unable to repair - The store gave the content folder \"" + setting.path
                + "\", which is not inside the library folder - Please contact Veltrane customer support");
        }
    }
    {
        std::lock_guard guard(libraryMutex);
        // The key "samples" is recorded here like the others, although its folder is left out of
        // the search below.
        for (const auto& setting : reply.getSettings())
            library.contentKeys.addIfNotAlreadyThere(juce::String(setting.key));
    }

    std::set<juce::String> candidates;
    for (const auto& setting : reply.getSettings())
    {
        if (setting.key == "samples")
            continue;
        const auto contentFolder = VACore::Filesystem::joinRelativePath(folder, setting.path);
        // The search goes into subfolders, but only the folder directly holding a file is noted.
        // The set keeps it once, however many files match.
        for (const auto& found : contentFolder.findChildFiles(findFiles, true, contentPatterns))
            candidates.insert(found.getParentDirectory().getFullPathName());
    }

    auto suspects = candidates;
    for (const auto& candidate : candidates)
    {
        const VACore::Filesystem::Path candidateFolder(juce::File{ candidate });
        for (const auto& found : candidateFolder.findChildFiles(findFiles, true, contentPatterns))
        {
            if (!isReadableContentFile(found.getFile()))
                continue;
            // Clears the folder and its parents below the repair folder, since trashing a parent
            // would take the readable file with it. With /lib as the repair folder, a good file in
            // /lib/P/User clears /lib/P/User and /lib/P, and the walk ends at /lib. If /lib is
            // itself a candidate, its own recursive search clears it.
            for (auto clear = candidateFolder.getFile();
                 clear == candidateFolder.getFile() || clear.isAChildOf(folder.getFile());
                 clear = clear.getParentDirectory())
            {
                suspects.erase(clear.getFullPathName());
                // The root is its own parent, so without this a candidate at the root would loop
                // for ever.
                if (clear == clear.getParentDirectory())
                    break;
            }
            // One readable file settles the folder, so the others need not be parsed.
            break;
        }
    }

    for (const auto& suspect : suspects)
    {
        log("All files in " + suspect.toStdString() + " cannot be parsed, moving to trash.");
        // A failed move is only logged: the repair goes on with the folder still in place.
        if (!::Orvane::moveToTrash(juce::File(suspect)))
            spdlog::error("{} {}", logPrefix, "Unable to move " + suspect.toStdString() + " to the trash");
    }
}

// The checks all come before the store is asked, so a refusal changes nothing. Only a full reset
// needs one to be remaining; a reset to the latest version does not.
void LibraryController::reset(bool fullReset)
{
    const auto record = getLibrary();
    if (!record.is_installed)
        throw std::logic_error("You can only reset libraries that are already installed");
    if (!currentDownloader()->isIdle())
        throw std::logic_error("You can't reset a library while it's being downloaded");
    if (fullReset && !record.is_resettable)
        throw std::logic_error("You don't have any resets remaining for this library - please contact Veltrane "
                               "customer support for further resets.");

    LibraryResetter resetter(client, logPrefix);
    resetter.run(record, fullReset);
    // run() has thrown unless the result is set, so it can be read here. The record goes in first
    // because createDownloader() takes the download size from it, and updateStatus() then reads
    // the new downloader.
    replaceRecord(*resetter.getResult());
    createDownloader();
    updateStatus();
}
} // namespace qwcore

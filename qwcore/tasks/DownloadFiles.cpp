/*
 * Fetches the files of a table as parts, joins the parts into whole files and checks the result.
 * start runs three loops side by side: one transfers parts, one merges or verifies files whose
 * parts have arrived, one copies progress into the table. The loops meet only in fileTable and in
 * a few flags; a file that fails its merge or check has its flags cleared there and so goes back
 * to the download loop. Each worker object (transfer, merge, checksum) sits behind its own mutex,
 * so that pause, resume and stop can reach it from other threads while it runs.
 */
#include "qwcore/tasks/DownloadFiles.h"

#include "qwcore/core/Md5Checksum.h"
#include "qwcore/core/Utilities.h"
#include "qwcore/tasks/Nap.h"
#include "qwcore/tasks/RegularFile.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace qwcore::Tasks
{
namespace
{
// Only the presence of this file counts for loadTrustedParts; its content is not read there.
const juce::String markerName = "checksum.config";

void logFile(std::uint32_t id, const std::string& text) { spdlog::info("file {}: {}", id, text); }

// A missing file is logged as 0 bytes, just like an empty one.
std::string lengthText(const VACore::Filesystem::Path& path)
{
    return std::to_string(regularFileLength(path).value_or(0));
}

// The parts with distinct files, by ascending id: the order the parts are fetched in and joined in,
// whatever order the store listed them in.
std::vector<Part> distinctParts(const File& file)
{
    auto byId = file.parts;
    // Sorting comes before dropping duplicates, so of the parts that share a target the one with
    // the lowest id stays. Listed as 3, 1, 2 with 3 and 1 sharing a target, the result is 1, 2.
    // The stable sort keeps the listed order among equal ids.
    std::stable_sort(byId.begin(), byId.end(), [](const Part& a, const Part& b) { return a.id < b.id; });
    std::vector<Part> result;
    for (const auto& part : byId)
        if (std::none_of(result.begin(), result.end(), [&](const Part& kept) { return kept.target == part.target; }))
            result.push_back(part);
    return result;
}

// A store name that would leave the folder gives an empty target: such a file is never written.
bool hasSafeTargets(const File& file)
{
    return !file.target.getFullPathName().isEmpty()
           && std::none_of(file.parts.begin(), file.parts.end(),
                           [](const Part& part) { return part.target.getFullPathName().isEmpty(); });
}
} // namespace

DownloadFiles::DownloadFiles(Api::ClientInterface& storeClient, const Http::ConnectionFactory& factory,
                             std::int32_t cdnSetting)
    : client(storeClient),
      connections(factory),
      cdn(cdnSetting),
      percentageNotifier(storeClient)
{}

DownloadFiles::~DownloadFiles() = default;

void DownloadFiles::add(const File& file) { fileTable.put(file); }

// Handed to a transfer when createDownloader sets it up, so the cookies have to be here before
// start.
void DownloadFiles::setCookies(Download::CookieMap newCookies) { cookies = std::move(newCookies); }

// With true, files are never joined: mergeNextFile checks each part against its own checksum, and
// removeParts leaves the parts on disk.
void DownloadFiles::setDownloadPartsOnly(bool partsOnly) { downloadPartsOnly = partsOnly; }

// Blocks until all three loops have ended. The flags and failure counts are reset and the trusted
// parts loaded before any loop starts, because the loops read them at once.
TaskOutcome DownloadFiles::start(std::uint64_t mapId, const VACore::Filesystem::Path& folder)
{
    downloadMapId = mapId;
    stopped = false;
    stopRequested = false;
    failed = false;
    failedMerges.clear();
    loadTrustedParts(folder);

    // Without a launch policy the loop may run on its own thread or only inside get() below. Both
    // work, because the other two loops are already running by the time get() is called.
    auto downloading = std::async([this] { return downloadLoop(); });
    std::thread merging, reporting;
    try
    {
        merging = std::thread([this] { mergeLoop(); });
        reporting = std::thread([this] { progressLoop(); });
    }
    catch (...)
    {
        // Destroying a joinable std::thread ends the process, so a failed thread start must first
        // end the loops and join the one that did start. stop comes first, or the join would wait
        // for merges that may never happen.
        stop();
        if (merging.joinable())
            merging.join();
        downloading.wait();
        throw;
    }
    const auto result = downloading.get();
    merging.join();
    reporting.join();

    // A file that used up its merge attempts ends the download loop through the stopped flag,
    // without an error result; failed carries that news here.
    if (result == TaskOutcome::error || failed)
        return TaskOutcome::error;
    // The stopped flag cannot tell a caller's stop from an internal one, since the loops set it
    // too; stopRequested is set in stop alone. A stop that arrives after the last file was merged
    // does not turn the finished run into a stopped one.
    if (stopRequested && !fileTable.allMerged())
        return TaskOutcome::stopped;
    // This is the result of the last download round. A successful run can therefore end with none
    // as well as completed: none when the download loop was already idle and waiting for the last
    // merge.
    return result;
}

void DownloadFiles::loadTrustedParts(const VACore::Filesystem::Path& folder)
{
    auto marker = folder.getChildFile(markerName);
    // An earlier run may have renamed the marker to its hidden name, so that one is tried second.
    if (!marker.existsAsFile())
        marker = folder.getChildFile("." + markerName);
    // Without a marker no part found on disk gains trust, whatever its length.
    if (!marker.exists())
        return;
    // Hidden from now on, so that the next run finds it only under that name.
    if (!marker.getFileName().startsWith("."))
    {
        const auto hidden = folder.getChildFile("." + marker.getFileName());
        if (!marker.moveFileTo(hidden))
            spdlog::warn("{} could not be renamed to {}", marker.text(), hidden.text());
    }
    // Only parts lying directly in the folder at this moment become trusted. Parts fetched later
    // in the run are not added, so their files go through a merge with its checksum.
    const auto found = folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.part");
    std::lock_guard guard(trustedPartsLock);
    trustedParts.max_load_factor(1.0f);
    for (const auto& part : found)
        trustedParts.insert(part.text());
}

bool DownloadFiles::isTrustedPart(const VACore::Filesystem::Path& path) const
{
    // The download and merge threads both ask here while resetFile may erase entries, hence the
    // lock. Paths are compared as text, so two spellings of one path do not match.
    std::lock_guard guard(trustedPartsLock);
    return trustedParts.count(path.text()) != 0;
}

void DownloadFiles::distrustParts(const File& file)
{
    std::lock_guard guard(trustedPartsLock);
    for (const auto& part : file.parts)
        trustedParts.erase(part.target.text());
}

// ---------------------------------------------------------------------------------------------- download

TaskOutcome DownloadFiles::downloadLoop()
{
    bytesTransferredBefore = 0;
    {
        std::lock_guard guard(stopwatchMutex);
        stopwatch.start();
    }
    auto result = TaskOutcome::none;
    // The loop goes on after the last part has arrived, because a failed merge can send a file
    // back for download until every file is merged.
    while (!stopped && !fileTable.allMerged())
    {
        result = downloadNextFile();
        if (result == TaskOutcome::error)
            break;
        napOneMillisecond();
    }
    fileTable.setSpeed(0.0);
    // Ends the merge and progress loops as well; they would otherwise wait for files that will not
    // come, and start would hang in its joins.
    if (result == TaskOutcome::error)
        stopped = true;
    return result;
}

TaskOutcome DownloadFiles::downloadNextFile()
{
    const auto file = fileTable.nextToDownload();
    if (!file)
    {
        // Nothing to fetch right now is no end of the run: the speed drops to zero and the loop
        // asks again after the nap.
        fileTable.setSpeed(0.0);
        return TaskOutcome::none;
    }
    // One such file ends the whole run with an error; it is not merely skipped.
    if (!hasSafeTargets(*file))
    {
        spdlog::error("file {}: {}", file->id, "the file or one of its parts has no place inside the library folder");
        return TaskOutcome::error;
    }
    const auto target = file->target.text();
    // Length alone decides here that no transfer is needed. The content is compared with its
    // checksum later, when mergeNextFile takes the file, and a mismatch brings it back.
    if (regularFileLength(file->target) == file->size)
    {
        logFile(file->id, target + " exists so no need to download it");
        fileTable.setDownloaded(file->id, true);
        fileTable.setVerified(file->id, true);
        return TaskOutcome::completed;
    }

    logFile(file->id, "downloading parts for " + target);
    const auto outcome = downloadFileParts(*file);
    switch (outcome)
    {
    case TaskOutcome::none: break;
    case TaskOutcome::completed:
        logFile(file->id, "finished downloading parts for " + target);
        fileTable.setDownloaded(file->id, true);
        fileTable.setVerified(file->id, true);
        break;
    case TaskOutcome::stopped:
        logFile(file->id, "stopped downloading parts for " + target);
        stopped = true;
        break;
    // The table's flags stay as they were and the loop does not break, so a time-out does not end
    // the run.
    case TaskOutcome::timeout: logFile(file->id, "Timeout downloading parts for " + target); break;
    case TaskOutcome::error: logFile(file->id, "error downloading parts for " + target); break;
    default: logFile(file->id, "Unknown error downloading parts for " + target); break;
    }
    return outcome;
}

TaskOutcome DownloadFiles::downloadFileParts(const File& file)
{
    if (!createDownloader(file))
        return TaskOutcome::completed;
    DownloadParts* transfer = nullptr;
    {
        std::lock_guard guard(partTransferMutex);
        transfer = partTransfer.get();
    }
    // Runs without the mutex, or pause and stop would block until the transfer was over. The raw
    // pointer stays valid because only the downloading thread replaces or resets partTransfer.
    const auto outcome = transfer->start(downloadMapId);
    // Keeps the bytes of finished transfers in the speed calculation, as the next DownloadParts
    // object is a new one.
    bytesTransferredBefore += transfer->getBytesTransferred();
    std::lock_guard guard(partTransferMutex);
    partTransfer.reset();
    downloadingFileId = 0;
    return outcome;
}

bool DownloadFiles::createDownloader(const File& file)
{
    // Held for the whole set-up. pause and stop set their flag before they take this mutex, so
    // either the flag is seen at the end of this method or they find the new transfer and tell it
    // themselves.
    std::lock_guard guard(partTransferMutex);
    partTransfer = std::make_unique<DownloadParts>(client, connections, cdn);
    bool anyToFetch = false;
    for (const auto& part : file.parts)
    {
        // Both conditions are needed: a part of full length that is not trusted is still given to
        // the transfer.
        if (regularFileLength(part.target) == part.size && isTrustedPart(part.target))
        {
            spdlog::info("part {}: {}", part.id, "Part exists, no download required");
            continue;
        }
        partTransfer->add(part);
        anyToFetch = true;
    }
    if (!anyToFetch)
        return false;

    partTransfer->setCookies(cookies);
    partTransfer->setCloudFrontHost(file.cloudFrontHost);
    partTransfer->onDownloadProgress = [this](std::uint64_t partsBytesDownloaded, std::uint64_t bytesTransferred) {
        // The id is stored signed and cast back here; the round trip gives the same value for ids
        // above the signed range too.
        fileTable.setBytesDownloaded(static_cast<std::uint32_t>(downloadingFileId.load()), partsBytesDownloaded);
        setSpeedFrom(bytesTransferred);
        try
        {
            percentageNotifier.update(fileTable.sumBytesDownloaded());
        }
        catch (const std::system_error& error)
        {
            // The next whole-percent step reports again.
            spdlog::warn("map {}: the download percentage was not reported: {}", downloadMapId, error.what());
        }
    };
    partTransfer->onVerifyProgress = [this](std::uint64_t partsBytesVerified) {
        fileTable.setBytesVerified(static_cast<std::uint32_t>(downloadingFileId.load()), partsBytesVerified);
    };
    downloadingFileId = static_cast<std::int32_t>(file.id);
    percentageNotifier.reset(downloadMapId, fileTable.sumSizes());
    // A pause or stop that came while no part transfer ran reaches this one.
    if (paused)
        partTransfer->pause();
    if (stopped)
        partTransfer->stop();
    return true;
}

void DownloadFiles::setSpeedFrom(std::uint64_t bytesTransferred)
{
    std::int64_t elapsed = 0;
    {
        std::lock_guard guard(stopwatchMutex);
        elapsed = stopwatch.getElapsedMilliseconds();
    }
    // The speed spans several transfers: 3,000,000 bytes from earlier ones and 1,000,000 from this
    // one after 4,000 ms are passed on as 4,000,000 bytes in 4,000 ms. A negative time is raised
    // to 0, since the cast would turn it into a huge number.
    fileTable.setSpeed(toMegabitsPerSecond(bytesTransferred + bytesTransferredBefore,
                                           static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0))));
}

// ---------------------------------------------------------------------------------------------- merge

void DownloadFiles::mergeLoop()
{
    while (!stopped && !fileTable.allMerged())
    {
        mergeNextFile();
        napOneMillisecond();
    }
}

void DownloadFiles::mergeNextFile()
{
    const auto file = fileTable.nextToMerge();
    if (!file)
        return;
    const auto target = file->target.text();
    // A target that already has the full length is not built again but verified further down.
    const bool needsMerge = !downloadPartsOnly && regularFileLength(file->target) != file->size;
    if (needsMerge)
    {
        // A lone trusted part that is as long as the file already is the file, so it is moved
        // instead of copied. This path accepts the result by its length and computes no checksum.
        const bool oneTrustedPart = file->parts.size() == 1
                                    && regularFileLength(file->parts.front().target) == file->size
                                    && isTrustedPart(file->parts.front().target);
        if (oneTrustedPart)
        {
            if (promoteTrustedPart(*file))
            {
                removeParts(*file);
                return;
            }
            logFile(file->id, "moving the trusted part to " + target + " failed, merging instead");
        }
        mergeFile(*file);
        return;
    }

    logFile(file->id, target + " exists so no need to merge it");
    logFile(file->id, "verifying " + target);
    // No value means the check did not run to its end, which must not count as a failure:
    // resetFile would drop the file and use up one of its attempts.
    const auto verdict = downloadPartsOnly ? verifyParts(*file) : verifyFile(*file);
    if (!verdict)
    {
        stopped = true; // a stop came: no verdict, nothing changed
        return;
    }
    if (*verdict)
    {
        logFile(file->id, "verify succeeded " + target);
        removeParts(*file);
        return;
    }
    logFile(file->id, "verify failed " + target);
    logFile(file->id, "num parts to redownload - " + std::to_string(file->parts.size()));
    resetFile(*file);
}

bool DownloadFiles::promoteTrustedPart(const File& file)
{
    // Never into a folder or through a link that lies where the file belongs.
    if (holdsOtherThanRegularFile(file.target))
        return false;
    const auto& part = file.parts.front();
    logFile(file.id, "moving trusted part " + part.target.text() + " to " + file.target.text());
    return part.target.moveFileTo(file.target) && regularFileLength(file.target) == file.size;
}

void DownloadFiles::mergeFile(const File& file)
{
    logFile(file.id, "merging parts into " + file.target.text());
    // Completed marks the file as merged, stopped keeps the parts for a later run, and everything
    // else sends the file back to the download loop.
    switch (mergeParts(file))
    {
    case TaskOutcome::completed:
        logFile(file.id, "merging complete, removing parts");
        removeParts(file);
        break;
    case TaskOutcome::stopped:
        logFile(file.id, "merging stopped");
        stopped = true;
        break;
    default:
        logFile(file.id, "merging failed, starting again");
        resetFile(file);
        break;
    }
}

TaskOutcome DownloadFiles::mergeParts(const File& file)
{
    if (file.parts.empty())
    {
        logFile(file.id, "merging with empty part list");
        return TaskOutcome::error;
    }
    const auto parts = distinctParts(file);
    std::vector<VACore::Filesystem::Path> paths;
    for (const auto& part : parts)
    {
        // A missing or short part would make a short file.
        if (regularFileLength(part.target) != part.size)
        {
            spdlog::info("part {}: {}", part.id,
                         "missing or short before merging: " + lengthText(part.target) + " of "
                             + std::to_string(part.size) + " bytes");
            return TaskOutcome::error;
        }
        paths.push_back(part.target);
    }

    Merge* running = nullptr;
    {
        // As in createDownloader, the flags are read under the mutex that pause and stop take
        // after setting them, so no request falls between creating the merge and running it. The
        // merge itself runs unlocked.
        std::lock_guard guard(mergeMutex);
        merge = std::make_unique<Merge>();
        mergingFileId = static_cast<std::int32_t>(file.id);
        if (paused)
            merge->pause();
        if (stopped)
            merge->stop();
        running = merge.get();
    }
    const auto outcome = running->merge(paths, file.target);
    std::string actual;
    if (outcome == TaskOutcome::completed)
        actual = running->getChecksum();
    bool good = outcome == TaskOutcome::completed && actual == file.checksum;
    // A mismatch with the merge's own checksum is not final: the written file is read back from
    // disk, and its MD5 decides.
    if (outcome == TaskOutcome::completed && !good)
    {
        Md5Checksum whole;
        whole.updateFromFile(file.target);
        good = !whole.readFailed() && whole.getHex() == file.checksum;
    }
    good = good && regularFileLength(file.target) == file.size;

    logFile(file.id, "finished merge to " + file.target.text());
    logFile(file.id, "expect filesize " + std::to_string(file.size));
    logFile(file.id, "actual filesize " + lengthText(file.target));
    logFile(file.id, "merged bytes    " + std::to_string(running->getBytesMerged()));
    logFile(file.id, "expect checksum " + file.checksum);
    // This is the checksum from the merge, not the one from reading the file back, so a merge can
    // succeed although the two logged values differ. It is empty when the merge did not complete.
    logFile(file.id, "actual checksum " + actual);
    {
        std::lock_guard guard(mergeMutex);
        merge.reset();
        mergingFileId = 0;
    }
    if (outcome == TaskOutcome::stopped)
        return TaskOutcome::stopped;
    return good ? TaskOutcome::completed : TaskOutcome::error;
}

std::optional<bool> DownloadFiles::verifyFile(const File& file)
{
    return verifyAgainst(file.id, file.target, file.checksum);
}

std::optional<bool> DownloadFiles::verifyParts(const File& file)
{
    // Without a merge each part stands for itself: the whole file's checksum fits no single part of several.
    bool allGood = true;
    // The loop goes on after a bad part, so one pass removes all bad ones. With three parts of
    // which the second is short, the second is removed, the third is still checked, and the answer
    // is false.
    for (const auto& part : distinctParts(file))
    {
        // Starts as false so that a part of the wrong length fails without being read.
        std::optional<bool> verdict = false;
        if (regularFileLength(part.target) == part.size)
            verdict = verifyAgainst(file.id, part.target, part.checksum);
        if (!verdict)
            return std::nullopt;
        if (!*verdict)
        {
            spdlog::info("part {}: {}", part.id, "failed its check, removing it");
            removeRegularFile(part.target);
            allGood = false;
        }
    }
    return allGood;
}

std::optional<bool> DownloadFiles::verifyAgainst(std::uint32_t fileId, const VACore::Filesystem::Path& path,
                                                 const std::string& expected)
{
    std::ifstream in(path.fsPath(), std::ios::binary);
    Checksum* running = nullptr;
    {
        std::lock_guard guard(checksumMutex);
        checksum = std::make_unique<Checksum>();
        checkingFileId = static_cast<std::int32_t>(fileId);
        // Between two blocks the check holds while the transfer is paused, also for a pause that came
        // before the check began.
        checksum->onProgress = [this](std::uint64_t) {
            // Testing stopped as well lets a stop during a pause end the wait; otherwise the merge
            // thread would stay here and start could not join it.
            while (paused && !stopped)
                napOneMillisecond();
        };
        running = checksum.get();
    }
    // Runs outside the mutex so that stop can reach the checksum and progressLoop can read its
    // count.
    running->calculate(in);
    std::optional<bool> verdict;
    if (running->isFinished())
    {
        const auto actual = running->getChecksum();
        logFile(fileId, "expected checksum " + expected);
        logFile(fileId, "actual checksum " + actual);
        verdict = actual == expected;
    }
    std::lock_guard guard(checksumMutex);
    checksum.reset();
    checkingFileId = 0;
    return verdict;
}

// Marking the file as merged is what lets the loops end, as they run until allMerged. A part that
// cannot be removed is only logged and does not hold the file back.
void DownloadFiles::removeParts(const File& file)
{
    if (!downloadPartsOnly)
        for (const auto& part : distinctParts(file))
            if (!removeRegularFile(part.target))
                spdlog::warn("part {}: {}", part.id, part.target.text() + " could not be removed");
    fileTable.setMerged(file.id, true);
}

void DownloadFiles::resetFile(const File& file)
{
    // A bad trusted part must be checked like any other, or the file would fail the same way without end.
    distrustParts(file);
    if (!downloadPartsOnly)
    {
        // The conditional yields a temporary whose life the reference extends. With no part or
        // several it is a default path, which partWasMoved keeps from being used.
        const auto& onlyPart = file.parts.size() == 1 ? file.parts.front().target : VACore::Filesystem::Path();
        // Example: an earlier run turned the only part into the file, and now the file fails its
        // check. The part's path is empty and the file is there, so it moves back, no longer
        // trusted, and the transfer gets it again. The last operand asks whether a length exists,
        // so a file of 0 bytes counts too.
        const bool partWasMoved = file.parts.size() == 1 && !onlyPart.exists() && regularFileLength(file.target);
        // A single part became the file: it goes back to be checked again rather than fetched again.
        if (partWasMoved && file.target.moveFileTo(onlyPart))
            logFile(file.id, "the part is back at " + onlyPart.text() + " to be checked again");
        else if (!removeRegularFile(file.target))
            spdlog::error("file {}: {}", file.id, file.target.text() + " is not a file this transfer can remove");
    }
    fileTable.setDownloaded(file.id, false);
    fileTable.setVerified(file.id, false);

    // A file's first failure creates its entry at 0 and raises it to 1. With a limit of 3, two
    // failures would send the file back and the third would end the whole run, not just this file.
    // Only the merge thread touches the map while the loops run.
    if (++failedMerges[file.id] >= maxMergeAttempts)
    {
        spdlog::error("file {}: {}", file.id,
                      "giving up after " + std::to_string(maxMergeAttempts) + " failed merges or checks");
        failed = true;
        stopped = true;
    }
}

// ---------------------------------------------------------------------------------------------- progress

void DownloadFiles::progressLoop()
{
    while (!stopped && !fileTable.allMerged())
    {
        {
            std::lock_guard guard(partTransferMutex);
            fileTable.setWaiting(partTransfer && partTransfer->isWaiting());
        }
        {
            std::lock_guard guard(mergeMutex);
            if (merge)
                fileTable.setBytesMerged(static_cast<std::uint32_t>(mergingFileId.load()), merge->getBytesMerged());
        }
        {
            // Checking is reported through the same field as merging. The merge thread does one or
            // the other at a time, so the two never overwrite each other within a round.
            std::lock_guard guard(checksumMutex);
            if (checksum)
                fileTable.setBytesMerged(static_cast<std::uint32_t>(checkingFileId.load()),
                                         checksum->getBytesProcessed());
        }
        napOneMillisecond();
    }
}

// ---------------------------------------------------------------------------------------------- control

void DownloadFiles::pause()
{
    // Set first, so that every worker made from now on starts paused.
    paused = true;
    {
        std::lock_guard guard(partTransferMutex);
        if (partTransfer)
            partTransfer->pause();
        // Taken while the transfer mutex is held; code that took these two in the opposite order
        // could deadlock with this.
        std::lock_guard stopwatchGuard(stopwatchMutex);
        stopwatch.stop();
    }
    // A running checksum is not told anything here: its progress callback watches the paused flag
    // itself.
    std::lock_guard guard(mergeMutex);
    if (merge)
        merge->pause();
}

void DownloadFiles::resume()
{
    paused = false;
    // Transfers that finished before the pause no longer count towards the speed.
    bytesTransferredBefore = 0;
    {
        std::lock_guard guard(stopwatchMutex);
        stopwatch.start();
    }
    {
        std::lock_guard guard(partTransferMutex);
        if (partTransfer)
            partTransfer->resume();
    }
    std::lock_guard guard(mergeMutex);
    if (merge)
        merge->resume();
}

void DownloadFiles::stop()
{
    // Set first, so that the loops end and no worker made from now on runs.
    stopRequested = true;
    stopped = true;
    {
        std::lock_guard guard(stopwatchMutex);
        stopwatch.stop();
    }
    {
        std::lock_guard guard(partTransferMutex);
        if (partTransfer)
            partTransfer->stop();
    }
    {
        std::lock_guard guard(mergeMutex);
        if (merge)
            merge->stop();
    }
    std::lock_guard guard(checksumMutex);
    if (checksum)
        checksum->stop();
}

bool DownloadFiles::isTransferIdleOrCloudFront() const
{
    // True also when there is no transfer at all; false means that one exists and uses another
    // network.
    std::lock_guard guard(partTransferMutex);
    return !partTransfer || partTransfer->getCdn() == DownloadParts::cloudFront;
}
} // namespace qwcore::Tasks

/*
 * Keeps the table of a library's files with their flags and byte counters, guarded by one mutex.
 * makeFile builds an entry from a library record and from what is already on disk; the setters go
 * through change and the totals through sum, which take the lock. nextToDownload and nextToMerge
 * derive the next piece of work from the flags, so setting a flag back to false puts a file in
 * line again.
 */
#include "qwcore/tasks/FileStatusMap.h"

#include "qwcore/library/StoreNames.h"
#include "qwcore/tasks/RegularFile.h"

#include <algorithm>
#include <filesystem>

namespace qwcore::Tasks
{
namespace
{
VACore::Filesystem::Path childOf(const VACore::Filesystem::Path& folder, const std::string& name)
{
    return VACore::Filesystem::Path(
        joinStoreName(static_cast<juce::File>(folder), juce::String::fromUTF8(name.c_str())));
}
} // namespace

// Progress is taken from file lengths alone, without reading contents, so the flags set here say
// nothing about checksums.
File makeFile(const LibraryFile& record, const VACore::Filesystem::Path& downloadFolder)
{
    File file;
    file.id = record.file_id;
    file.checksum = record.checksum;
    file.size = record.getTotalPartBytes();
    file.target = childOf(downloadFolder, record.getTemporaryFilename());
    file.cloudFrontHost = record.cloudfront_hostname;

    // When the whole file is there at full length its parts may be gone, so they are marked as
    // done instead of being looked up. merged is not set here.
    const bool mergedFileComplete = regularFileLength(file.target) == file.size;
    if (mergedFileComplete)
    {
        file.bytesVerified = file.bytesDownloaded = file.size;
        file.verified = file.downloaded = true;
    }

    for (const auto& source : record.parts)
    {
        Part part;
        part.id = source.part_id;
        part.key = source.amazon_key;
        part.checksum = source.checksum;
        part.size = source.bytes;
        part.target = childOf(downloadFolder, source.getTemporaryFilename());
        if (mergedFileComplete)
        {
            part.bytesDownloaded = part.bytesVerified = part.size;
            part.downloaded = part.verified = true;
        }
        else if (const auto length = regularFileLength(part.target))
        {
            // A part of 1000 bytes with 400 on disk starts with 400 bytes downloaded and stays
            // open; a file longer than the part also counts as not downloaded.
            part.bytesDownloaded = *length;
            part.downloaded = *length == part.size;
        }
        file.parts.push_back(std::move(part));
    }
    return file;
}

// Runs the given change on one entry with the lock held, so others see all of its assignments or
// none. An unknown id is ignored without a sign to the caller.
template <typename Change>
void FileStatusMap::change(std::uint32_t id, Change&& apply)
{
    std::lock_guard guard(mutex);
    if (const auto it = files.find(id); it != files.end())
        apply(it->second);
}

template <typename Figure>
std::uint64_t FileStatusMap::sum(Figure&& figure) const
{
    std::lock_guard guard(mutex);
    std::uint64_t total = 0;
    for (const auto& [id, file] : files)
        total += figure(file);
    return total;
}

void FileStatusMap::put(const File& file)
{
    std::lock_guard guard(mutex);
    // Replaces the whole entry, so flags and counters of an earlier file with the same id are
    // lost.
    files.insert_or_assign(file.id, file);
}

void FileStatusMap::setBytesVerified(std::uint32_t id, std::uint64_t bytes)
{
    change(id, [&](File& file) { file.bytesVerified = bytes; });
}

void FileStatusMap::setBytesDownloaded(std::uint32_t id, std::uint64_t bytes)
{
    change(id, [&](File& file) { file.bytesDownloaded = bytes; });
}

void FileStatusMap::setBytesMerged(std::uint32_t id, std::uint64_t bytes)
{
    change(id, [&](File& file) { file.bytesMerged = bytes; });
}

void FileStatusMap::setVerified(std::uint32_t id, bool flag)
{
    change(id, [&](File& file) {
        file.verified = flag;
        for (auto& part : file.parts)
            part.verified = flag;
        // Clearing the flag leaves the byte counter as it was; a caller that starts a file over
        // has to set the counter itself. The same holds for downloaded and merged.
        if (flag)
            file.bytesVerified = file.size;
    });
}

void FileStatusMap::setDownloaded(std::uint32_t id, bool flag)
{
    change(id, [&](File& file) {
        file.downloaded = flag;
        // The parts follow the disk and not the flag: after one bad part was removed and the file
        // set back to false, the intact parts stay downloaded and only the missing one is open.
        for (auto& part : file.parts)
            part.downloaded = regularFileLength(part.target) == part.size;
        if (flag)
            file.bytesDownloaded = file.size;
    });
}

void FileStatusMap::setMerged(std::uint32_t id, bool flag)
{
    change(id, [&](File& file) {
        file.merged = flag;
        if (flag)
            file.bytesMerged = file.size;
    });
}

void FileStatusMap::setSpeed(double megabitsPerSecond)
{
    std::lock_guard guard(mutex);
    speed = megabitsPerSecond;
}

double FileStatusMap::getSpeed() const
{
    std::lock_guard guard(mutex);
    return speed;
}

void FileStatusMap::setWaiting(bool flag)
{
    std::lock_guard guard(mutex);
    waiting = flag;
}

bool FileStatusMap::isWaiting() const
{
    std::lock_guard guard(mutex);
    return waiting;
}

// Returns a copy, so the caller can work on it without the lock, but later changes to the table do
// not show in it. Empty when every file is downloaded.
std::optional<File> FileStatusMap::nextToDownload() const
{
    std::lock_guard guard(mutex);
    for (const auto& [id, file] : files)
        if (!file.downloaded)
            return file;
    return std::nullopt;
}

std::optional<File> FileStatusMap::nextToMerge() const
{
    std::lock_guard guard(mutex);
    // A file qualifies only between the two flags, so one set back to not downloaded leaves this
    // line until its parts are there again.
    for (const auto& [id, file] : files)
        if (file.downloaded && !file.merged)
            return file;
    return std::nullopt;
}

bool FileStatusMap::allMerged() const
{
    std::lock_guard guard(mutex);
    // True for an empty table, so a run without files counts as finished.
    return std::all_of(files.begin(), files.end(), [](const auto& entry) { return entry.second.merged; });
}

std::uint64_t FileStatusMap::sumBytesVerified() const
{
    return sum([](const File& file) { return file.bytesVerified; });
}

std::uint64_t FileStatusMap::sumBytesDownloaded() const
{
    return sum([](const File& file) { return file.bytesDownloaded; });
}

std::uint64_t FileStatusMap::sumBytesMerged() const
{
    return sum([](const File& file) { return file.bytesMerged; });
}

std::uint64_t FileStatusMap::sumSizes() const
{
    return sum([](const File& file) { return file.size; });
}

std::uint64_t FileStatusMap::count() const
{
    std::lock_guard guard(mutex);
    return files.size();
}

std::uint64_t FileStatusMap::countDownloaded() const
{
    return sum([](const File& file) { return file.downloaded ? 1 : 0; });
}

std::uint64_t FileStatusMap::countMerged() const
{
    return sum([](const File& file) { return file.merged ? 1 : 0; });
}

DownloadProgress FileStatusMap::getProgress()
{
    // Each figure takes the lock for itself before the lock below is taken, so the figures can
    // stem from slightly different moments while the workers go on.
    const DownloadProgress progress{ sumBytesDownloaded(), sumBytesVerified(), sumBytesMerged(),
                                     sumSizes(),           getSpeed(),         count(),
                                     countDownloaded(),    countMerged() };
    std::lock_guard guard(mutex);
    lastProgress = progress;
    return progress;
}
} // namespace qwcore::Tasks

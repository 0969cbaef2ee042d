#pragma once

#include "qwcore/library/LibraryFile.h"
#include "qwcore/tasks/PartStatusMap.h"

#include "vacore/Filesystem/Path.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qwcore::Tasks
{
// One library file as the transfer tracks it.
struct File
{
    std::uint64_t bytesVerified = 0;
    std::uint64_t bytesDownloaded = 0;
    std::uint64_t bytesMerged = 0; // by the merge of the parts and the check of the merged file
    std::string checksum;          // MD5 of the whole file, lower-case hexadecimal
    std::uint64_t size = 0;        // the sum of its parts' sizes
    std::uint32_t id = 0;
    bool verified = false;
    bool downloaded = false;
    bool merged = false;
    std::vector<Part> parts; // in the store's order
    VACore::Filesystem::Path target;
    std::string cloudFrontHost;
};

// The record of a store file with what already lies in the download folder: a merged file of the full size
// counts as downloaded and verified with all its parts; otherwise each part file on disk counts with its
// length, and as downloaded when that length is the part's size. Names that would leave the folder give
// empty targets.
File makeFile(const LibraryFile& record, const VACore::Filesystem::Path& downloadFolder);

// The transfer summary the status display reads.
struct DownloadProgress
{
    std::uint64_t bytesDownloaded = 0;
    std::uint64_t bytesVerified = 0;
    std::uint64_t bytesMerged = 0;
    std::uint64_t bytesTotal = 0;
    double speed = 0.0; // Mbit/s
    std::uint64_t fileCount = 0;
    std::uint64_t filesDownloaded = 0;
    std::uint64_t filesMerged = 0;
};

// The files of a library transfer, by ascending id. Every operation holds the table's lock for its whole run
// (getProgress takes it once per figure) and hands out copies; setters for an id that is not in the table
// change nothing.
class FileStatusMap
{
public:
    // Inserts, or replaces the entry with the same id.
    void put(const File& file);

    void setBytesVerified(std::uint32_t id, std::uint64_t bytes);
    void setBytesDownloaded(std::uint32_t id, std::uint64_t bytes);
    void setBytesMerged(std::uint32_t id, std::uint64_t bytes);
    // Also marks every part of the file; true sets bytesVerified to the size.
    void setVerified(std::uint32_t id, bool flag);
    // Whatever the flag, the parts are marked again from the disk (downloaded when the part file has the
    // part's size); true sets bytesDownloaded to the size.
    void setDownloaded(std::uint32_t id, bool flag);
    // True sets bytesMerged to the size.
    void setMerged(std::uint32_t id, bool flag);

    void setSpeed(double megabitsPerSecond);
    double getSpeed() const;
    // Whether the part transfer is in one of its waits after a failure.
    void setWaiting(bool flag);
    bool isWaiting() const;

    std::optional<File> nextToDownload() const;
    std::optional<File> nextToMerge() const;
    // True for an empty table.
    bool allMerged() const;

    std::uint64_t sumBytesVerified() const;
    std::uint64_t sumBytesDownloaded() const;
    std::uint64_t sumBytesMerged() const;
    std::uint64_t sumSizes() const;
    std::uint64_t count() const;
    std::uint64_t countDownloaded() const;
    std::uint64_t countMerged() const;

    // A fresh summary, also kept as the last one. Its figures are taken one after another, so a counter
    // may move between two of them.
    DownloadProgress getProgress();

private:
    template <typename Change>
    void change(std::uint32_t id, Change&& apply);
    template <typename Figure>
    std::uint64_t sum(Figure&& figure) const;

    mutable std::mutex mutex;
    double speed = 0.0;
    bool waiting = false;
    std::map<std::uint32_t, File> files;
    DownloadProgress lastProgress;
};
} // namespace qwcore::Tasks

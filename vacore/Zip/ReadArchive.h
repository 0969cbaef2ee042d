#pragma once

#include "vacore/Filesystem/Path.h"
#include "vacore/PrivilegedHelper/SafeFiles.h"
#include "vacore/Sentry/Sentry.h"
#include "vacore/Zip/Archive.h"
#include "vacore/Zip/ContainedPath.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VACore::Zip
{
// libarchive status values this layer acts on.
namespace Status
{
inline constexpr int ok = ARCHIVE_OK;         // 0
inline constexpr int eof = ARCHIVE_EOF;       // 1
inline constexpr int warn = ARCHIVE_WARN;     // -20
inline constexpr int failed = ARCHIVE_FAILED; // -25
inline constexpr int fatal = ARCHIVE_FATAL;   // -30
inline constexpr int stopWalk = 100;          // a callback's "stop here, no error"
} // namespace Status

// The index of the first position at which a and b differ, scanning the positions of a; the length of a
// when a is a prefix of b or equal to it.
int findEndOfIntersect(const juce::String& a, const juce::String& b);

// Copies the reader's current entry data to the writer block by block; adds each block's size to *counter
// when one is given. 0 at the end of the entry, otherwise the failing status.
int unzipData(archive* reader, archive* writer, int64_t* counter);

// A corrupt archive entry is reported to the crash service through this sender, by default the process's
// crash-report wrapper. Tests install a recording one; an empty function restores the default.
using CrashMessageSender = std::function<void(const Orvane::Sentry::Message&)>;
void setCrashMessageSender(CrashMessageSender sender);

// One archive file, read with every format and filter libarchive knows, and extracted under a folder.
class ReadArchive : public Archive
{
public:
    explicit ReadArchive(const VACore::Filesystem::Path& archiveFile);
    // Reads an archive that is already open (the path only names it in texts).
    ReadArchive(const VACore::Filesystem::Path& archiveFile, PrivilegedHelper::SafeFiles::Fd opened);
    ~ReadArchive() override;

    // Closes the reader, opens the archive again and returns libarchive's status. A failed opening is
    // kept as the open result.
    int resetArchive();
    juce::Result getOpenResult() const { return openResult; }
    const VACore::Filesystem::Path& getArchiveFile() const { return archiveFile; }

    // Sum of the entries' sizes; 0 when the archive cannot be opened.
    int64_t getUncompressedSize();

    // Calls back for every entry header: 0 goes on, Status::stopWalk ends with 0, anything else ends the
    // walk and is returned. A header read error or a failed opening returns its status.
    int forEachEntry(const std::function<int(archive_entry*)>& callback);

    // The text every entry name begins with, compared character by character ("Lib/a1", "Lib/a2" give
    // "Lib/a"); empty when the archive cannot be read.
    juce::String getUnzipRoot();
    // The same, cut back to whole path components ("Lib/a1", "Lib/a2" give "Lib"): the folder or file that
    // holds everything the archive writes.
    juce::String getUnzipFolderRoot();

    // Extracts every entry under destination, adding whole entries' byte counts to *counter. The entries
    // are written into a staging folder inside the destination (mode 0700; files without set-ID bits,
    // nothing writable by others, no ACLs) and moved into place only when all were written; a failure
    // leaves the destination as it was. The destination is reached through the descriptor walker under the
    // confinement (created when missing); inside the user's own folders everything is written with the
    // user's ids, elsewhere as this process (then nothing is writable by the group either). Items of
    // another user in the way are never replaced. Staging folders an interrupted extraction left in the
    // destination are removed first. The bytes written are capped at the
    // archive's declared size plus a margin and at the free space less a reserve. A set *stop ends the
    // extraction with a failure before the next entry.
    juce::Result unzip(const VACore::Filesystem::Path& destination, std::atomic<long long>* counter,
                       const std::atomic<bool>* stop = nullptr,
                       const PrivilegedHelper::SafeFiles::Confinement* confinement = nullptr);

    // Free space kept back from extraction (the same as a root copy keeps), and the allowance over the
    // declared size.
    static constexpr int64_t reserveBytes = PrivilegedHelper::SafeFiles::reservedFreeBytes;
    // The free space an extraction of that many bytes demands before it begins.
    static constexpr int64_t spaceNeededFor(int64_t declared)
    {
        return declared > std::numeric_limits<int64_t>::max() - reserveBytes ? std::numeric_limits<int64_t>::max()
                                                                             : declared + reserveBytes;
    }
    static int64_t marginFor(int64_t declared) { return (1LL << 20) + declared / 16; }

private:
    struct Extraction;
    int handleEntry(Extraction& x, archive_entry* entry);
    int writeData(Extraction& x, int fd, int64_t& entryBytes);
    bool checkStatus(Extraction& x, archive_entry* entry, bool forceLog);

    struct FileSource;

    VACore::Filesystem::Path archiveFile;
    juce::Result openResult = juce::Result::ok();
    std::unique_ptr<FileSource> source;
};
} // namespace VACore::Zip

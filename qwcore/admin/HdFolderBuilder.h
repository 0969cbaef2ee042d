#pragma once

#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qwcore
{
// Prepares one library's folder on a delivery drive: its downloaded part files under names that carry the
// library's download map id ("1234-a.part"), and "checksum.config", which tells the installer to skip
// the checksum. Staff only; the core hands it out and the admin page runs `build` on a thread of its own.
class HdFolderBuilder
{
public:
    enum CopyOrRename : std::int32_t
    {
        copy = 1,   // copy the part files of `source` into `destination`
        rename = 2, // rename the part files already in `destination`; `source` is not used
    };

    HdFolderBuilder(std::uint64_t mapId, VACore::Filesystem::Path source, VACore::Filesystem::Path destination,
                    CopyOrRename mode);

    // Runs the job on the calling thread. True when every part file was handled; false after a folder that is
    // not a directory or a cancel.
    bool build();
    // Stops a running build before its next file; callable from any thread.
    void cancel() { cancelled = true; }

    // Every message; called on the building thread. May stay empty.
    std::function<void(const juce::String& message)> logCallback;
    // After each file: its number counted from 1 and the number of files.
    std::function<void(int fileNumber, std::size_t fileCount)> progressCallback;

private:
    void log(const juce::String& message) const;

    VACore::Filesystem::Path source;
    VACore::Filesystem::Path destination;
    VACore::Filesystem::Path namePrefix; // its text is a prefix, not a folder
    CopyOrRename mode;
    std::atomic<bool> cancelled{ false };
};
} // namespace qwcore

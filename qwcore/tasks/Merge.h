#pragma once

#include "qwcore/tasks/TaskOutcome.h"

#include "vacore/Filesystem/Path.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qwcore::Tasks
{
// Joins the parts of one library file into the file, computing its MD5 digest on the way. The merge runs
// on the caller's thread; pause, resume and stop come from other threads. One object merges one file
// (about 128 KiB: make it on the heap).
class Merge
{
public:
    // Completed, stopped or error. Nothing is touched when a part is missing, or when something other than
    // a regular file lies at the destination; a part that cannot be read to its end, or a destination that
    // cannot be written in full, is an error. The parts are not removed (a single part is moved). A stop
    // that came before the call ends it at once.
    TaskOutcome merge(const std::vector<VACore::Filesystem::Path>& parts, const VACore::Filesystem::Path& destination);

    // The digest of the last completed merge. Throws std::runtime_error "Merge is in progress" while a
    // merge runs and "Merge has not finished yet" before any merge has ended.
    std::string getChecksum() const;

    std::uint64_t getBytesMerged() const { return bytesMerged; }
    bool isFinished() const { return finished; }
    bool isRunning() const { return running; }

    void pause() { paused = true; }
    void resume() { paused = false; }
    void stop()
    {
        paused = false;
        stopped = true;
    }
    void blockWhilePaused() const;

private:
    TaskOutcome join(const std::vector<VACore::Filesystem::Path>& parts, const VACore::Filesystem::Path& destination);
    TaskOutcome joinMany(const std::vector<VACore::Filesystem::Path>& parts,
                         const VACore::Filesystem::Path& destination);
    TaskOutcome moveOne(const VACore::Filesystem::Path& part, const VACore::Filesystem::Path& destination);

    std::string checksum;
    std::atomic<bool> finished{ false };
    std::atomic<bool> running{ false };
    std::atomic<bool> paused{ false };
    std::atomic<bool> stopped{ false };
    std::atomic<std::uint64_t> bytesMerged{ 0 };
    std::array<char, 131072> buffer{};
};
} // namespace qwcore::Tasks

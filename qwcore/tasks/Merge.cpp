/*
 * Builds one file out of its parts and takes the MD5 digest of the bytes as it goes. merge checks
 * that the parts exist, join clears the destination, and then a single part is moved while any
 * other number is copied block by block. Other threads steer this through the atomic flags and
 * follow it through bytesMerged. Nothing here clears a stop, so a stopped object refuses later
 * merges too.
 */
#include "qwcore/tasks/Merge.h"

#include "qwcore/core/Md5Checksum.h"
#include "qwcore/tasks/Nap.h"
#include "qwcore/tasks/RegularFile.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace qwcore::Tasks
{
namespace
{
constexpr std::size_t outputBufferSize = 16384;

bool exists(const VACore::Filesystem::Path& path)
{
    // With the error_code overload, a path that cannot be queried counts as missing instead of
    // throwing.
    std::error_code error;
    const auto status = std::filesystem::status(path.fsPath(), error);
    return !error && std::filesystem::exists(status);
}
} // namespace

TaskOutcome Merge::merge(const std::vector<VACore::Filesystem::Path>& parts,
                         const VACore::Filesystem::Path& destination)
{
    running = true;
    finished = false;
    bytesMerged = 0;

    auto result = TaskOutcome::error;
    if (stopped)
        result = TaskOutcome::stopped;
    else if (std::all_of(parts.begin(), parts.end(), exists))
        result = join(parts, destination);
    else
        spdlog::error("merge into {}: a part is missing", destination.text());

    // Set before running is cleared, so getChecksum never finds both flags down at the end of a
    // merge. The checksum was stored earlier still, so a reader that sees running as false may
    // read it.
    finished = true;
    running = false;
    return result;
}

TaskOutcome Merge::join(const std::vector<VACore::Filesystem::Path>& parts, const VACore::Filesystem::Path& destination)
{
    if (destination.getFullPathName().isEmpty() || holdsOtherThanRegularFile(destination))
    {
        spdlog::error("merge into {}: something other than a file is in the way", destination.text());
        return TaskOutcome::error;
    }
    if (!removeRegularFile(destination))
    {
        spdlog::error("merge into {}: the earlier file cannot be removed", destination.text());
        return TaskOutcome::error;
    }
    // An empty list also goes to joinMany, which then creates an empty file and completes with the
    // digest of no bytes.
    return parts.size() == 1 ? moveOne(parts.front(), destination) : joinMany(parts, destination);
}

// The digest is read back from the destination after the move. Pause and stop are not looked at
// here, and bytesMerged jumps from 0 to the full length at the end.
TaskOutcome Merge::moveOne(const VACore::Filesystem::Path& part, const VACore::Filesystem::Path& destination)
{
    if (!part.moveFileTo(destination))
    {
        spdlog::error("merge into {}: the part cannot be moved there", destination.text());
        return TaskOutcome::error;
    }
    Md5Checksum digest;
    digest.updateFromFile(destination);
    const auto length = regularFileLength(destination);
    if (digest.readFailed() || !length)
    {
        spdlog::error("merge into {}: the moved part cannot be read", destination.text());
        return TaskOutcome::error;
    }
    checksum = digest.getHex();
    bytesMerged = *length;
    return TaskOutcome::completed;
}

TaskOutcome Merge::joinMany(const std::vector<VACore::Filesystem::Path>& parts,
                            const VACore::Filesystem::Path& destination)
{
    Md5Checksum digest;
    // Declared before the stream, so it is destroyed after it: the stream may still flush from
    // this buffer in its destructor. The buffer is handed over before open because a later call
    // may have no effect.
    std::vector<char> outputBuffer(outputBufferSize);
    std::ofstream out;
    out.rdbuf()->pubsetbuf(outputBuffer.data(), static_cast<std::streamsize>(outputBuffer.size()));
    out.open(destination.fsPath(), std::ios::binary | std::ios::trunc);
    if (!out.is_open())
    {
        spdlog::error("merge into {}: the file cannot be created", destination.text());
        return TaskOutcome::error;
    }

    for (const auto& part : parts)
    {
        if (stopped)
            break;
        std::ifstream in(part.fsPath(), std::ios::binary);
        if (!in.is_open())
        {
            spdlog::error("merge into {}: part {} cannot be opened", destination.text(), part.text());
            return TaskOutcome::error;
        }
        // A part of 300000 bytes comes in reads of 131072, 131072 and 37856; the last one hits the
        // end and leaves the loop once written. A part of exactly 131072 bytes needs a second
        // read, which returns 0 at the end.
        while (!stopped)
        {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto count = in.gcount();
            // A read that fails short of the end would leave the part short in the file.
            if (in.bad() || (count == 0 && !in.eof()))
            {
                spdlog::error("merge into {}: part {} cannot be read to its end", destination.text(), part.text());
                return TaskOutcome::error;
            }
            if (count == 0)
                break;
            // stop also lifts the pause, so a paused merge wakes up, writes the block it already
            // holds and then leaves the loop.
            blockWhilePaused();
            digest.update(buffer.data(), static_cast<std::size_t>(count));
            out.write(buffer.data(), count);
            if (!out)
            {
                spdlog::error("merge into {}: the file cannot be written", destination.text());
                return TaskOutcome::error;
            }
            bytesMerged += static_cast<std::uint64_t>(count);
            if (in.eof())
                break;
        }
    }

    if (stopped)
    {
        out.close(); // the partial file stays for the caller
        return TaskOutcome::stopped;
    }
    // Closing flushes the last buffered bytes, so a full disk may show only here; the checksum is
    // stored after this test.
    out.close();
    if (out.fail())
    {
        spdlog::error("merge into {}: the file cannot be written", destination.text());
        return TaskOutcome::error;
    }
    checksum = digest.getHex();
    return TaskOutcome::completed;
}

std::string Merge::getChecksum() const
{
    if (running)
        throw std::runtime_error("Merge is in progress");
    if (!finished)
        throw std::runtime_error("Merge has not finished yet");
    return checksum;
}

void Merge::blockWhilePaused() const
{
    while (paused)
        napOneMillisecond();
}
} // namespace qwcore::Tasks

#pragma once

#include "vacore/Filesystem/Path.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qwcore::Tasks
{
// One part of a library file as the transfer tracks it.
struct Part
{
    std::uint64_t bytesDownloaded = 0;
    std::uint64_t bytesVerified = 0;
    std::string checksum; // MD5, lower-case hexadecimal
    std::uint64_t size = 0;
    bool verified = false;
    bool downloaded = false;
    std::uint32_t id = 0;
    VACore::Filesystem::Path target;
    std::string key; // the object key on the content delivery network
};

// The parts of the file being transferred, by ascending id. Every operation holds the table's lock for its
// whole run and hands out copies; setters for an id that is not in the table change nothing.
class PartStatusMap
{
public:
    // Inserts, or replaces the entry with the same id (flags and counters included).
    void add(const Part& part);
    void add(const std::vector<Part>& parts);

    std::optional<Part> nextToDownload() const;
    std::optional<Part> nextToVerify() const;
    // True for an empty table.
    bool allVerified() const;

    void setBytesDownloaded(std::uint64_t id, std::uint64_t bytes);
    void setBytesVerified(std::uint64_t id, std::uint64_t bytes);
    // Setting the flag also sets that counter to the part's size.
    void setDownloaded(std::uint64_t id, bool flag);
    void setVerified(std::uint64_t id, bool flag);
    // The part is to be transferred again: flags and counters cleared.
    void reset(std::uint64_t id);

    std::uint64_t sumBytesDownloaded() const;
    std::uint64_t sumBytesVerified() const;

private:
    template <typename Change>
    void change(std::uint64_t id, Change&& apply);

    mutable std::mutex mutex;
    std::map<std::uint64_t, Part> parts;
};
} // namespace qwcore::Tasks

/*
 * Tracks each part through download and verification in a map ordered by id. A part is handed out
 * by nextToDownload until setDownloaded marks it, then by nextToVerify until setVerified does, and
 * reset sends it back to the start. One mutex covers the flags and counters, so the sums are
 * consistent snapshots.
 */
#include "qwcore/tasks/PartStatusMap.h"

#include <algorithm>
#include <numeric>

namespace qwcore::Tasks
{
// The callback runs with the lock held and the mutex is not recursive, so it must not call the
// table's public methods.
template <typename Change>
void PartStatusMap::change(std::uint64_t id, Change&& apply)
{
    std::lock_guard guard(mutex);
    if (const auto it = parts.find(id); it != parts.end())
        apply(it->second);
}

void PartStatusMap::add(const Part& part)
{
    std::lock_guard guard(mutex);
    parts.insert_or_assign(part.id, part);
}

// One lock spans the whole list, so no reader sees half of it; of two parts with the same id the
// later one stays.
void PartStatusMap::add(const std::vector<Part>& list)
{
    std::lock_guard guard(mutex);
    for (const auto& part : list)
        parts.insert_or_assign(part.id, part);
}

// Handing out a part does not mark it: a second call returns the same lowest id until
// setDownloaded is called.
std::optional<Part> PartStatusMap::nextToDownload() const
{
    std::lock_guard guard(mutex);
    for (const auto& [id, part] : parts)
        if (!part.downloaded)
            return part;
    return std::nullopt;
}

std::optional<Part> PartStatusMap::nextToVerify() const
{
    std::lock_guard guard(mutex);
    for (const auto& [id, part] : parts)
        if (part.downloaded && !part.verified)
            return part;
    return std::nullopt;
}

bool PartStatusMap::allVerified() const
{
    std::lock_guard guard(mutex);
    return std::all_of(parts.begin(), parts.end(), [](const auto& entry) { return entry.second.verified; });
}

void PartStatusMap::setBytesDownloaded(std::uint64_t id, std::uint64_t bytes)
{
    change(id, [&](Part& part) { part.bytesDownloaded = bytes; });
}

void PartStatusMap::setBytesVerified(std::uint64_t id, std::uint64_t bytes)
{
    change(id, [&](Part& part) { part.bytesVerified = bytes; });
}

// Clearing the flag leaves the byte counter as it was; only reset takes it back to 0.
void PartStatusMap::setDownloaded(std::uint64_t id, bool flag)
{
    change(id, [&](Part& part) {
        part.downloaded = flag;
        if (flag)
            part.bytesDownloaded = part.size;
    });
}

void PartStatusMap::setVerified(std::uint64_t id, bool flag)
{
    change(id, [&](Part& part) {
        part.verified = flag;
        if (flag)
            part.bytesVerified = part.size;
    });
}

void PartStatusMap::reset(std::uint64_t id)
{
    change(id, [](Part& part) {
        part.downloaded = false;
        part.verified = false;
        part.bytesDownloaded = 0;
        part.bytesVerified = 0;
    });
}

std::uint64_t PartStatusMap::sumBytesDownloaded() const
{
    std::lock_guard guard(mutex);
    // The typed zero makes the sum 64 bits wide; a plain 0 would add up in an int.
    return std::accumulate(parts.begin(), parts.end(), std::uint64_t{ 0 },
                           [](std::uint64_t sum, const auto& entry) { return sum + entry.second.bytesDownloaded; });
}

std::uint64_t PartStatusMap::sumBytesVerified() const
{
    std::lock_guard guard(mutex);
    return std::accumulate(parts.begin(), parts.end(), std::uint64_t{ 0 },
                           [](std::uint64_t sum, const auto& entry) { return sum + entry.second.bytesVerified; });
}
} // namespace qwcore::Tasks

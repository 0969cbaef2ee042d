/*
 * Turns byte counts into whole percentages and reports a changed one to the store from a thread of
 * its own. reset sets the map and total that later updates use; update compares the previous count
 * with the new one and keeps each report thread in a list until it is joined, by a later update or
 * the destructor.
 */
#include "qwcore/tasks/DownloadPercentageNotifier.h"

#include <spdlog/spdlog.h>

#include <limits>
#include <thread>

namespace qwcore::Tasks
{
DownloadPercentageNotifier::DownloadPercentageNotifier(Api::ClientInterface& storeClient) : client(storeClient) {}

DownloadPercentageNotifier::~DownloadPercentageNotifier()
{
    const std::lock_guard<std::mutex> lock(reportsLock);
    for (auto& report : reports)
        report.thread.join();
}

void DownloadPercentageNotifier::reset(std::uint64_t newMapId, std::uint64_t newTotalBytes)
{
    mapId = newMapId;
    totalBytes = newTotalBytes;
    lastBytes = 0;
}

std::uint64_t DownloadPercentageNotifier::wholePercent(std::uint64_t bytes, std::uint64_t total)
{
    if (bytes == total || total == 0)
        return 100;
    // Exact integer floor: no rounding can put 37.99... % into 38.
    const auto percent = static_cast<unsigned __int128>(bytes) * 100 / total;
    // A huge count over a tiny total would not fit 64 bits, so the result is capped instead of
    // wrapping.
    return percent > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                               : static_cast<std::uint64_t>(percent);
}

void DownloadPercentageNotifier::update(std::uint64_t bytes)
{
    // The exchange gives each caller the count just before its own. With a total of 200, going
    // from 74 to 75 stays at 37 and sends nothing; 76 gives 38 and is reported.
    const auto previous = lastBytes.exchange(bytes);
    const std::uint64_t total = totalBytes;
    const auto before = wholePercent(previous, total);
    const auto now = wholePercent(bytes, total);
    if (before == now)
        return;
    // Shared with the thread, which sets it last, so a join after seeing it true hardly waits.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([&storeClient = client, id = mapId.load(), now, done] {
        try
        {
            storeClient.updateLibraryDownloadPercentage(id, now);
        }
        catch (const std::exception& error)
        {
            spdlog::error("map {}: the download percentage could not be reported: {}", id, error.what());
        }
        *done = true;
    });
    const std::lock_guard<std::mutex> lock(reportsLock);
    // Reports that have ended are joined here, so the list stays as short as the reports under way.
    for (auto it = reports.begin(); it != reports.end();)
    {
        if (*it->done)
        {
            it->thread.join();
            it = reports.erase(it);
        }
        else
            ++it;
    }
    reports.push_back({ std::move(thread), std::move(done) });
}
} // namespace qwcore::Tasks

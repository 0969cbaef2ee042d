#pragma once

#include "qwcore/api/ClientInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qwcore::Tasks
{
// Tells the store a library's download percentage, in whole percent, each time the whole percentage
// changes. Each report goes out from a thread of its own, so the transfer never waits for the store; the
// notifier waits for its reports still under way when it goes, so none outlives it or its client.
class DownloadPercentageNotifier
{
public:
    explicit DownloadPercentageNotifier(Api::ClientInterface& client);
    ~DownloadPercentageNotifier();
    DownloadPercentageNotifier(const DownloadPercentageNotifier&) = delete;
    DownloadPercentageNotifier& operator=(const DownloadPercentageNotifier&) = delete;

    void reset(std::uint64_t mapId, std::uint64_t totalBytes);
    // Throws std::system_error when no thread can be made for the report.
    void update(std::uint64_t bytes);

    // Whole percent of the total: 100 when the bytes reach a total of 0, so there is never a division by
    // zero; above 100 when the bytes exceed the total.
    static std::uint64_t wholePercent(std::uint64_t bytes, std::uint64_t totalBytes);

private:
    struct Report
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Api::ClientInterface& client;
    std::mutex reportsLock;
    std::vector<Report> reports;
    std::atomic<std::uint64_t> lastBytes{ 0 };
    std::atomic<std::uint64_t> totalBytes{ 0 };
    std::atomic<std::uint64_t> mapId{ 0 };
};
} // namespace qwcore::Tasks

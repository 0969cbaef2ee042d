#pragma once

#include "qwcore/api/ClientInterface.h"

#include <atomic>
#include <cstdint>

namespace qwcore::Tasks
{
// Tells the store a library's download percentage, in whole percent, each time the whole percentage
// changes. Each report goes out from a detached thread, so the transfer never waits for the store; the
// client must outlive those threads (the core service keeps it for the life of the process).
class DownloadPercentageNotifier
{
public:
    explicit DownloadPercentageNotifier(Api::ClientInterface& client);

    void reset(std::uint64_t mapId, std::uint64_t totalBytes);
    // Throws std::system_error when no thread can be made for the report.
    void update(std::uint64_t bytes);

    // Whole percent of the total: 100 when the bytes reach a total of 0, so there is never a division by
    // zero; above 100 when the bytes exceed the total.
    static std::uint64_t wholePercent(std::uint64_t bytes, std::uint64_t totalBytes);

private:
    Api::ClientInterface& client;
    std::atomic<std::uint64_t> lastBytes{0};
    std::atomic<std::uint64_t> totalBytes{0};
    std::atomic<std::uint64_t> mapId{0};
};
} // namespace qwcore::Tasks

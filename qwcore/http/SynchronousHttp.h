#pragma once

#include "qwcore/http/HttpInterface.h"

#include <atomic>
#include <cstdint>

namespace qwcore::Http
{
// One blocking request on a borrowed connection, with a stall time-out (a transfer that keeps moving is
// never cut), a stop from another thread or from the caller's transfer-abort scope (within about a tenth of a
// second), and the started signal on the caller's thread.
class SynchronousHttp
{
public:
    explicit SynchronousHttp(HttpInterface& connection) : connection(&connection) {}

    // Blocks until the request ends. A request that receives no body bytes for the time-out ends as
    // timeout. The started callback must not be empty (std::bad_function_call when it is due); an
    // exception the connection raises before the start (a malformed proxy address) is passed on.
    Outcome start(const Request& request, HttpInterface::DataCallback onData, HttpInterface::StartedCallback onStarted);
    // Ends a running start as stopped, unless it has already timed out.
    void stop();
    // Applies from the next stall interval of a running start.
    void setTimeout(std::int64_t milliseconds) { timeoutMs = milliseconds; }
    // A request whose connection (TCP, tunnel, TLS) is not made this long after the start ends as timeout,
    // whatever the stall time-out; 0 (the default) leaves the connection set-up to the stall time-out.
    void setConnectTimeout(std::int64_t milliseconds) { connectTimeoutMs = milliseconds; }
    std::uint64_t bytesTransferred() { return connection->bytesTransferred(); }

private:
    std::atomic<bool> timedOut{ false };
    std::atomic<bool> stopped{ false };
    std::atomic<std::int64_t> timeoutMs{ 5000 };
    std::atomic<std::int64_t> connectTimeoutMs{ 0 };
    HttpInterface* connection;
};
} // namespace qwcore::Http

#pragma once

#include "qwcore/core/Client.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace VACore::PrivilegedHelper
{
// The client of the privileged helper's service: each request goes to the helper's socket as one frame
// and its reply is awaited up to the time-out.
//
// The connection is made when the first request is sent, and again for a request after it was dropped. It
// is dropped whenever a request does not end with its reply (time-out, broken or malformed stream), so that
// a late reply can never be taken for the answer to a later request. One request is on the wire at a time;
// a second thread waits for the first one's turn within its own time-out.
class XPCClient final : public Client
{
public:
    // The helper's socket from the system places; the name is kept for the log.
    explicit XPCClient(std::string serviceName);
    XPCClient(std::string serviceName, std::filesystem::path socketPath);
    ~XPCClient() override;

    XPCClient(const XPCClient&) = delete;
    XPCClient& operator=(const XPCClient&) = delete;

    std::optional<json> sendMessage(const json& request, int timeoutMilliseconds) override;

private:
    enum class Io
    {
        done,
        timedOut,
        broken
    };
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    bool connect(const Deadline& deadline);
    void disconnect();
    Io writeFrame(const std::string& frame, const Deadline& deadline);
    Io readReply(std::optional<json>& reply, const Deadline& deadline);

    std::string serviceName;
    std::filesystem::path socketPath;
    std::timed_mutex requestLock; // one request on the connection at a time
    int connection = -1;
};

// A client of its own for one piece of work, for the helper's service "QuarrowHelper".
std::unique_ptr<Client> createPrivilegedClient();
} // namespace VACore::PrivilegedHelper

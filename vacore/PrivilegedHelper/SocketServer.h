#pragma once

#include "platform/PeerCheck.h"
#include "vacore/Filesystem/Path.h"
#include "vacore/PrivilegedHelper/Server.h"
#include "vacore/PrivilegedHelper/SocketTransport.h"

#include <filesystem>
#include <optional>
#include <string>

namespace VACore::PrivilegedHelper
{
// Host and port of the crash-report proxy as the application sends it ("host:port").
struct ProxyAddress
{
    std::string host;
    int port = 0;
};
// The host is the text before the last ":" (all of it without one); the port is the integer at the start of
// what is left once every "host:" is removed, 0 when there is none. Nothing for the empty text.
std::optional<ProxyAddress> parseProxyAddress(const std::string& text);

// The helper's transport: serves the command table over a Unix-domain socket to authorised clients, one
// request at a time in arrival order, and ends after answering "shutdown". Adds "crashReportInit".
class SocketServer : public Server
{
public:
    struct Endpoint
    {
        std::filesystem::path socketPath; // bound when no socket is passed in
        std::optional<int> passedSocket;  // a listening socket handed over by systemd
    };

    SocketServer(Endpoint endpoint, platform::AuthorisedClients clients, const VACore::Filesystem::Path& logFile);
    ~SocketServer() override;

    // 0 after "shutdown" has been answered (or after a termination request), 1 when the service cannot be
    // created or its socket fails.
    int run() override;
    // Starts the application "installUpdate" installed, as the user who asked for it, and stops listening.
    void shutdown() override;

    // Ends serving before the next request (the system is about to stop the helper). Async-signal-safe.
    void terminate();

private:
    Endpoint endpoint;
    platform::AuthorisedClients clients;
    std::optional<ListeningSocket> listening;
    int terminationFd; // eventfd: a termination request stays pending until serving notices it
};
} // namespace VACore::PrivilegedHelper

#pragma once

#include "platform/Authority.h"
#include "platform/PeerCheck.h"
#include "vacore/Filesystem/Path.h"
#include "vacore/PrivilegedHelper/Server.h"
#include "vacore/PrivilegedHelper/SocketTransport.h"

#include <filesystem>
#include <map>
#include <memory>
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

// The helper's transport: serves the command table over a Unix-domain socket (SocketTransport), one request
// at a time, and ends after answering "shutdown". Adds "crashReportInit".
//
// Authorisation (requiredAction): a request of a peer other than root (or this process's user) is handled
// only when polkit says that the requesting process holds the request's action:
// - no action: "version", "crashReportInit", "shutdown"; "zipStatus", "zipBytesUnzipped",
//   "zipErrorMessage", "zipFileName" and "zipStop" (a user reaches only the tasks he started);
// - updateAction: "installUpdate";
// - writeAction: everything else (extraction, copies, moves, removals, mode changes, unknown commands).
// "shutdown" from a uid other than root ends the helper only while no other uid has a connection open or
// an extraction running ({"result": false} otherwise). "crashReportInit" takes a proxy only from root, and
// a user's consent only while no other uid is served.
class SocketServer : public Server
{
public:
    struct Endpoint
    {
        std::filesystem::path socketPath; // bound when no socket is passed in
        std::optional<int> passedSocket;  // a listening socket handed over by systemd
    };

    // With the polkit authority of the system bus.
    SocketServer(Endpoint endpoint, platform::AuthorisedClients clients, const VACore::Filesystem::Path& logFile);
    SocketServer(Endpoint endpoint, platform::AuthorisedClients clients, const VACore::Filesystem::Path& logFile,
                 std::shared_ptr<platform::Authority> authority);
    ~SocketServer() override;

    // 0 after "shutdown" has been answered (or after a termination request), 1 when the service cannot be
    // created or its socket fails.
    int run() override;
    // Starts the application "installUpdate" installed, as the user who asked for it, and stops listening.
    void shutdown() override;

    // Ends serving before the next request (the system is about to stop the helper). Async-signal-safe.
    void terminate();

    // The polkit action the request needs from a sender that is neither root nor this process's user.
    std::optional<std::string> requiredAction(const json& request, const platform::PeerCredentials& peer);

private:
    json handleFrom(const json& request, const platform::PeerCredentials& peer);

    Endpoint endpoint;
    platform::AuthorisedClients clients;
    std::shared_ptr<platform::Authority> authority;
    // Whether a uid other than this one has a connection open or an extraction running.
    bool othersAreServed(uid_t uid);

    SocketTransport* serving = nullptr; // while run() serves
    std::optional<ListeningSocket> listening;
    int terminationFd; // eventfd: a termination request stays pending until serving notices it
};
} // namespace VACore::PrivilegedHelper

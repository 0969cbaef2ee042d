#pragma once

#include "platform/PeerCheck.h"
#include "vacore/PrivilegedHelper/WireFormat.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace VACore::PrivilegedHelper
{
// The helper's listening socket: bound here, or handed over by systemd.
class ListeningSocket
{
public:
    // Binds a Unix-domain stream socket at `path` that any local user may connect to (the peer check decides
    // who is served). A missing folder is created. A socket file left by an earlier run that nobody listens
    // on any more is replaced; any other file at the path, or a socket someone still listens on, is an error.
    static std::optional<ListeningSocket> bind(const std::filesystem::path& path, std::string& error);
    // A socket that is already listening (socket activation). Its path belongs to whoever bound it.
    static ListeningSocket adopt(int fd);

    ListeningSocket(ListeningSocket&& other) noexcept;
    ListeningSocket& operator=(ListeningSocket&& other) noexcept;
    ~ListeningSocket();

    int fd() const { return descriptor; }
    // Stops listening; a socket file bound here is removed when it is still the one bound.
    void close();

private:
    ListeningSocket() = default;

    int descriptor = -1;
    std::filesystem::path boundPath;
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
};

// Serves requests arriving on a listening socket: every new connection is checked against the authorised
// clients before anything is read from it (a refused one is closed without a reply and logged); each frame is
// decoded, turned into a JSON request and handed to the handler, and the reply goes back as one frame. All
// requests are handled on the calling thread, one after another in the order they arrived; a connection's
// next request is taken only after the reply to its previous one has been written. A frame over the limit,
// or one that does not decode, closes that connection only.
class SocketTransport
{
public:
    using RequestHandler = std::function<json(const json& request, const platform::PeerCredentials& peer)>;

    // `wakeupFd`: an eventfd that interrupt() writes to and serve() watches, owned by the caller so that it can
    // outlive this object; -1 makes one of the transport's own.
    SocketTransport(int listeningFd, const platform::AuthorisedClients& clients, RequestHandler handler,
                    int wakeupFd = -1);
    ~SocketTransport();

    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    enum class End
    {
        stopRequested, // a request asked for it
        interrupted,   // interrupt() was called
        failed         // the listening socket failed
    };

    // Serves until `stopAfterReply` answers true right after a request has been handled; that request's
    // reply is written out first (waiting up to `flushTimeoutMs` for a slow reader), and nothing else is
    // served afterwards.
    End serve(const std::function<bool()>& stopAfterReply, int flushTimeoutMs = 2000);

    // Makes serve() return before it takes the next request. Safe from any thread and from a signal handler.
    void interrupt();
    static void interrupt(int wakeupFd);

private:
    struct Connection;
    class Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace VACore::PrivilegedHelper

#pragma once

#include "platform/Authority.h"
#include "platform/PeerCheck.h"
#include "vacore/PrivilegedHelper/WireFormat.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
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
    // Binds a Unix-domain stream socket at `path` that any local user may connect to (the transport decides
    // who is served): mode 0666, given by a umask at bind time (of the binding thread only), never by a
    // chmod of the path. The socket's folder is created when missing (0755) and must be one nobody else can
    // change (platform::prepareProtectedFolder: owned by root or this user, not writable by others, and so
    // the folders above it); otherwise nothing is bound. A socket file left by an earlier run that nobody
    // listens on any more is replaced; any other file at the path, or a socket someone still listens on, is
    // an error.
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

// The polkit action a request needs from its sender, or nothing for a request anyone may send.
using TransportActionFor =
    std::function<std::optional<std::string>(const json& request, const platform::PeerCredentials& peer)>;

struct TransportAuthorisation
{
    // Empty: every request needs the action "any".
    TransportActionFor actionFor;
    // Asked with user interaction allowed. Without one, every request that needs an action is refused as
    // "unavailable" (fail closed).
    std::shared_ptr<platform::Authority> authority;
};

struct TransportLimits
{
    std::size_t acceptsPerRound = 16;          // new connections taken per round
    std::size_t connectionsPerUid = 16;        // open connections of one uid
    std::size_t connections = 512;             // open connections of all
    std::size_t pendingBytesPerUid = 4u << 20; // received and not yet handled, of one uid
    std::size_t pendingBytes = 64u << 20;      // received and not yet handled, of all
    // Of `connections`, the places only a uid without a connection may take.
    std::size_t placesForNewUids = 64;
    // What a connection may always hold of a message it is receiving, whatever its uid holds elsewhere.
    std::size_t alwaysReadable = 16u << 10;
    // A connection of a uid polkit has authorised gives way to another uid only after completing no request
    // for this long.
    std::chrono::milliseconds idleBeforeEviction{ 10000 };
    std::chrono::milliseconds refusalLogInterval{ 10000 };
};

// Serves requests arriving on a listening socket.
//
// Connections: at most `Limits::acceptsPerRound` new connections are taken per round, so that a client that
// connects in a loop cannot keep the transport accepting; each is checked before anything is read from it:
// the per-uid and total connection caps, then the authorised clients (a first filter that keeps stray
// programs out; nothing relies on it), then, for a peer other than root or this process's user, its polkit
// subject (pid, start time, uid). The last `Limits::placesForNewUids` places are kept for uids that have no
// connection yet. Where there is no place, the new connection takes that of another uid that counts for
// less: a uid polkit has never granted an action to holds its connections only while no other uid needs
// one (they give way to an authorised uid, and to one that would then still hold fewer than it), whether or
// not they are in use; a connection of an authorised uid gives way only when it has completed no request
// for `Limits::idleBeforeEviction` and its uid holds more than the newcomer would. So a uid's only
// connection is never closed for another uid that has none, and root and this process's user count as
// authorised. A refused connection is closed without a reply. Refusals are logged at a bounded rate: the
// first one of a uid in an interval in full, the rest of that interval as one line with their count.
//
// Requests: each frame is decoded and turned into a JSON request. A request that needs a polkit action
// (`Authorisation::actionFor`) from a peer other than root or this process's user is first put to the
// authority, on a thread of its own, while the transport serves everyone else; a refusal is answered with
// refusalReply() (Authorisation.h), and a client that goes away withdraws its question. Handlers run on the
// calling thread, one after another. The memory held for bytes received for requests not yet handled (a
// connection's buffer, given back after each message) is capped per uid and in all
// (`Limits::pendingBytesPerUid`, `Limits::pendingBytes`): beyond its uid's share a connection is not read
// from until room is made, except the uid's connection whose unfinished message was begun first (so its
// messages complete one after another) and a connection holding less than `Limits::alwaysReadable` (so a
// small request is always read); when the whole budget is taken, a uid holding less than half of what the
// largest holder holds makes room by closing that holder's oldest connection with an unfinished message.
// Every connection with a request waiting gets one turn per round, in the order its request became ready.
// A connection's next request is taken only after the reply to its previous one has been written. A frame
// over the limit, or one that does not decode, closes that connection only.
class SocketTransport
{
public:
    using RequestHandler = std::function<json(const json& request, const platform::PeerCredentials& peer)>;
    using ActionFor = TransportActionFor;
    using Authorisation = TransportAuthorisation;
    using Limits = TransportLimits;

    // `wakeupFd`: an eventfd that interrupt() writes to and serve() watches, owned by the caller so that it can
    // outlive this object; -1 makes one of the transport's own.
    SocketTransport(int listeningFd, const platform::AuthorisedClients& clients, RequestHandler handler,
                    int wakeupFd = -1, Authorisation authorisation = {}, Limits limits = {});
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

    // Whether a uid other than this one has a connection open (for handlers, on the serving thread).
    bool hasConnectionsOfOtherUids(uid_t uid) const;

    // Makes serve() return before it takes the next request. Safe from any thread and from a signal handler.
    void interrupt();
    static void interrupt(int wakeupFd);

private:
    struct Connection;
    class Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace VACore::PrivilegedHelper

#include "vacore/PrivilegedHelper/SocketTransport.h"

#include "platform/FileDescriptor.h"
#include "platform/Text.h"
#include "platform/ProtectedFolder.h"
#include "vacore/PrivilegedHelper/Authorisation.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace VACore::PrivilegedHelper
{
namespace
{
using Clock = std::chrono::steady_clock;
using platform::errnoText;

bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
    return true;
}

// True when something accepts connections at the socket file.
bool someoneListens(const sockaddr_un& addr)
{
    const platform::FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        return true; // cannot tell: leave the file alone
    const int result = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    const int error = errno;
    return result == 0 || error == EAGAIN || error == EINPROGRESS;
}

// Binds with the socket file created as mode 0666 (every local user may connect). The mode comes from the
// umask in force at bind(); it is set on a thread that has its own file-system attributes (unshare
// CLONE_FS), so that no file another thread creates meanwhile gets it.
int bindOpenToAll(int fd, const sockaddr_un& addr)
{
    int result = -1;
    int error = 0;
    bool ownUmask = false;
    std::thread([&] {
        if (::unshare(CLONE_FS) != 0)
            return;
        ownUmask = true;
        ::umask(0111);
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
        error = errno;
    }).join();
    if (!ownUmask)
    {
        // No thread of its own: the process's umask, for the one call.
        const mode_t previous = ::umask(0111);
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
        error = errno;
        ::umask(previous);
    }
    errno = error;
    return result;
}

bool isExempt(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

std::string requestName(const json& request)
{
    const auto it = request.is_object() ? request.find("request") : request.end();
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string("(no request)");
}

// Refusal lines at a bounded rate: per uid, the first refusal of an interval is logged in full, the others
// of that interval are counted and logged as one line when it ends.
class RefusalLog
{
public:
    explicit RefusalLog(std::chrono::milliseconds interval) : interval(interval) {}

    template <typename Line>
    void refuse(uid_t uid, Line&& logLine)
    {
        const auto now = Clock::now();
        const auto found = windows.find(uid);
        if (found != windows.end() && now - found->second.start < interval)
        {
            ++found->second.more;
            return;
        }
        if (found != windows.end())
            summarise(uid, found->second);
        windows[uid] = Window{ now, 0 };
        logLine();
    }

    // Logs the counts of the intervals that have ended; when the next one ends, if any does.
    std::optional<Clock::time_point> flush(Clock::time_point now)
    {
        std::optional<Clock::time_point> next;
        for (auto it = windows.begin(); it != windows.end();)
        {
            const auto end = it->second.start + interval;
            if (now >= end)
            {
                summarise(it->first, it->second);
                it = windows.erase(it);
                continue;
            }
            if (!next || end < *next)
                next = end;
            ++it;
        }
        return next;
    }

private:
    struct Window
    {
        Clock::time_point start;
        std::size_t more = 0;
    };

    void summarise(uid_t uid, const Window& window) const
    {
        if (window.more > 0)
            spdlog::error("Refused {} more connections or requests of uid {} within {} ms", window.more, uid,
                          interval.count());
    }

    std::chrono::milliseconds interval;
    std::unordered_map<uid_t, Window> windows;
};

// The authorisation questions in progress, each on a thread of its own; their answers are collected on the
// serving thread, woken through an eventfd.
class AuthorisationChecks
{
public:
    struct Answer
    {
        std::uint64_t connection;
        platform::AuthorisationResult result;
    };

    AuthorisationChecks() : event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (event < 0)
            throw std::runtime_error("eventfd: " + errnoText(errno));
    }

    ~AuthorisationChecks()
    {
        for (auto& [id, check] : checks)
            check.cancel->cancel();
        for (auto& [id, check] : checks)
            check.thread.join();
        ::close(event);
    }

    int fd() const { return event; }

    void start(std::uint64_t connection, const platform::AuthorisationSubject& subject, const std::string& action,
               std::shared_ptr<platform::Authority> authority)
    {
        auto cancel = std::make_shared<platform::CancelFlag>();
        auto& check = checks[connection];
        check.cancel = cancel;
        check.thread = std::thread([this, connection, subject, action, authority, cancel] {
            platform::AuthorisationResult result;
            try
            {
                result = authority->check(subject, action, true, *cancel);
            }
            catch (const std::exception& e)
            {
                result = { platform::AuthorisationAnswer::unavailable, e.what() };
            }
            {
                std::lock_guard lock(mutex);
                answers.push_back({ connection, std::move(result) });
            }
            const std::uint64_t one = 1;
            (void)!::write(event, &one, sizeof one);
        });
    }

    // Withdraws the question of a connection that has gone; its answer is collected and dropped later.
    void withdraw(std::uint64_t connection)
    {
        if (const auto found = checks.find(connection); found != checks.end())
            found->second.cancel->cancel();
    }

    std::vector<Answer> collect()
    {
        std::uint64_t count = 0;
        (void)!::read(event, &count, sizeof count);
        std::vector<Answer> done;
        {
            std::lock_guard lock(mutex);
            done.swap(answers);
        }
        for (const auto& answer : done)
            if (const auto found = checks.find(answer.connection); found != checks.end())
            {
                found->second.thread.join();
                checks.erase(found);
            }
        return done;
    }

private:
    struct Check
    {
        std::shared_ptr<platform::CancelFlag> cancel;
        std::thread thread;
    };

    int event;
    std::map<std::uint64_t, Check> checks;
    std::mutex mutex;
    std::vector<Answer> answers;
};
} // namespace

// ---------------------------------------------------------------------------------------------------------------

std::optional<ListeningSocket> ListeningSocket::bind(const std::filesystem::path& path, std::string& error)
{
    sockaddr_un addr{};
    if (path.empty() || !fillAddress(path, addr))
    {
        error = "socket path is empty or too long: " + path.string();
        return std::nullopt;
    }
    std::error_code ec;
    const auto folder = std::filesystem::absolute(path, ec).parent_path();
    if (const auto problem = platform::prepareProtectedFolder(folder); !problem.empty())
    {
        error = "unsafe socket folder: " + problem;
        return std::nullopt;
    }

    ListeningSocket socket;
    socket.descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.descriptor < 0)
    {
        error = "socket: " + errnoText(errno);
        return std::nullopt;
    }
    auto bindOnce = [&] { return bindOpenToAll(socket.descriptor, addr) == 0; };
    if (!bindOnce())
    {
        const int bindError = errno;
        struct stat st = {};
        if (bindError != EADDRINUSE || ::lstat(path.c_str(), &st) != 0)
        {
            error = "cannot bind " + path.string() + ": " + errnoText(bindError);
            return std::nullopt;
        }
        if (!S_ISSOCK(st.st_mode))
        {
            error = path.string() + " exists and is not a socket";
            return std::nullopt;
        }
        if (someoneListens(addr))
        {
            error = "another service is listening on " + path.string();
            return std::nullopt;
        }
        // The socket of a helper that has ended.
        if (::unlink(path.c_str()) != 0 || !bindOnce())
        {
            error = "cannot replace the stale socket " + path.string() + ": " + errnoText(errno);
            return std::nullopt;
        }
    }
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || ::listen(socket.descriptor, SOMAXCONN) != 0)
    {
        error = "cannot listen on " + path.string() + ": " + errnoText(errno);
        ::unlink(path.c_str());
        return std::nullopt;
    }
    socket.boundPath = path;
    socket.boundDevice = st.st_dev;
    socket.boundInode = st.st_ino;
    return socket;
}

ListeningSocket ListeningSocket::adopt(int fd)
{
    ListeningSocket socket;
    socket.descriptor = fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return socket;
}

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept { *this = std::move(other); }

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept
{
    if (this != &other)
    {
        close();
        descriptor = std::exchange(other.descriptor, -1);
        boundPath = std::exchange(other.boundPath, {});
        boundDevice = other.boundDevice;
        boundInode = other.boundInode;
    }
    return *this;
}

ListeningSocket::~ListeningSocket() { close(); }

void ListeningSocket::close()
{
    if (descriptor < 0)
        return;
    ::close(descriptor);
    descriptor = -1;
    struct stat st = {};
    if (!boundPath.empty() && ::lstat(boundPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == boundDevice
        && st.st_ino == boundInode)
        ::unlink(boundPath.c_str());
    boundPath.clear();
}

// ---------------------------------------------------------------------------------------------------------------

struct SocketTransport::Connection
{
    std::uint64_t serial = 0;
    int fd = -1;
    platform::PeerCredentials peer;
    std::optional<platform::AuthorisationSubject> subject; // for a peer that is not exempt
    FrameReader reader;
    std::string out;
    std::size_t written = 0;
    bool queued = false;
    // A decoded request that waits for its authorisation (`authorising`) or, once granted, for its turn.
    std::optional<json> held;
    std::string heldAction;
    bool authorising = false;
    std::chrono::steady_clock::time_point lastCompleted;                  // accepted, or last request answered
    std::optional<std::chrono::steady_clock::time_point> unfinishedSince; // a message begun and not complete

    bool replyPending() const { return written < out.size(); }
    // Nothing more is read while a request of this connection is anywhere between its arrival and its reply.
    bool busy() const { return replyPending() || queued || reader.hasFrame() || held.has_value(); }
};

class SocketTransport::Impl
{
public:
    Impl(int listeningFd, const platform::AuthorisedClients& clients, RequestHandler handler, int wakeupFd,
         Authorisation authorisation, Limits limits)
        : listener(listeningFd),
          clients(clients),
          handler(std::move(handler)),
          authorisation(std::move(authorisation)),
          limits(limits),
          refusals(limits.refusalLogInterval),
          ownsWakeup(wakeupFd < 0),
          wakeup(wakeupFd >= 0 ? wakeupFd : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (wakeup < 0)
            throw std::runtime_error("eventfd: " + errnoText(errno));
    }

    ~Impl()
    {
        for (auto& c : connections)
            if (c->fd >= 0)
                ::close(c->fd);
        if (ownsWakeup)
            ::close(wakeup);
    }

    End serve(const std::function<bool()>& stopAfterReply, int flushTimeoutMs);
    void interrupt() { SocketTransport::interrupt(wakeup); }
    bool othersConnected(uid_t uid) const
    {
        return std::any_of(connections.begin(), connections.end(),
                           [uid](const auto& c) { return c->fd >= 0 && c->peer.uid != uid; });
    }

private:
    // Memory held for bytes received and not yet handled, by uid and in all.
    struct Buffered
    {
        std::unordered_map<uid_t, std::size_t> byUid;
        std::size_t total = 0;
        std::size_t largest = 0; // of one uid
        // Of each uid, the connection whose unfinished message was begun first.
        std::unordered_map<uid_t, const Connection*> oldestUnfinished;
    };
    Buffered buffered() const;
    // How much may be read from the connection now (0: it waits).
    std::size_t readAllowance(const Connection& c, const Buffered& b) const;
    // The budget is full: the oldest connection holding an unfinished frame of the uid holding the most is
    // closed. True when one was.
    bool evictLargestHolder(const Buffered& b);
    // There is no place for another connection of a uid holding `open`: the connection of another uid that
    // counts for less, whose place the new one may take; nullptr for none.
    Connection* givingWayTo(uid_t uid, std::size_t open);
    bool hasPlaceFor(std::size_t open) const;
    bool isAuthorised(uid_t uid) const { return isExempt(uid) || authorised.count(uid) != 0; }
    void noteUnfinished(Connection& c);
    void acceptSome();
    bool admit(int fd);
    std::size_t readFrom(Connection& c, std::size_t allowance); // bytes kept
    bool flush(Connection& c);
    // Takes the connection's next request: handles it, or puts it to the authority. True when serving has to
    // stop after it.
    bool handleOne(Connection& c, const std::function<bool()>& stopAfterReply);
    void askAuthority(Connection& c, json request, const std::string& action);
    void answered(const AuthorisationChecks::Answer& answer);
    void refuseRequest(Connection& c, const platform::AuthorisationResult& result);
    bool reply(Connection& c, const json& message);
    void queueIfReady(Connection& c);
    void drop(Connection& c);
    void removeDropped();
    void flushBeforeStop(Connection& c, int timeoutMs);

    int listener;
    const platform::AuthorisedClients& clients;
    RequestHandler handler;
    Authorisation authorisation;
    Limits limits;
    RefusalLog refusals;
    std::vector<std::unique_ptr<Connection>> connections;
    std::unordered_map<uid_t, std::size_t> perUid;
    std::unordered_set<uid_t> authorised; // uids polkit has granted an action to
    std::uint64_t nextSerial = 1;
    std::deque<Connection*> ready; // connections with a request to take, in the order the requests became ready
    bool ownsWakeup;
    int wakeup; // eventfd written by interrupt()
    // Last, so that it goes first: its threads end (their questions withdrawn) while everything they report
    // to still exists.
    AuthorisationChecks checks;
};

SocketTransport::SocketTransport(int listeningFd, const platform::AuthorisedClients& clients, RequestHandler handler,
                                 int wakeupFd, Authorisation authorisation, Limits limits)
    : impl(std::make_unique<Impl>(listeningFd, clients, std::move(handler), wakeupFd, std::move(authorisation), limits))
{}

SocketTransport::~SocketTransport() = default;

SocketTransport::End SocketTransport::serve(const std::function<bool()>& stopAfterReply, int flushTimeoutMs)
{
    return impl->serve(stopAfterReply, flushTimeoutMs);
}

void SocketTransport::interrupt() { impl->interrupt(); }

bool SocketTransport::hasConnectionsOfOtherUids(uid_t uid) const { return impl->othersConnected(uid); }

void SocketTransport::interrupt(int wakeupFd)
{
    const std::uint64_t one = 1;
    (void)!::write(wakeupFd, &one, sizeof(one));
}

void SocketTransport::Impl::acceptSome()
{
    // A bounded number per round: a client connecting in a loop refills the backlog as fast as it is taken.
    for (std::size_t taken = 0; taken < limits.acceptsPerRound; ++taken)
    {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
        {
            if (errno == EMFILE || errno == ENFILE)
            {
                spdlog::error("Cannot accept a connection: {}", errnoText(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return; // EAGAIN: nothing more waiting; other errors concern that one connection
        }
        if (!admit(fd))
            ::close(fd);
    }
}

bool SocketTransport::Impl::admit(int fd)
{
    const auto peer = platform::peerCredentials(fd);
    if (!peer)
    {
        spdlog::error("Refused connection: cannot read the peer's credentials: {}", errnoText(errno));
        return false;
    }
    auto& open = perUid[peer->uid];
    const bool userFull = open >= limits.connectionsPerUid;
    // Where there is no place, the new connection takes that of one that gives way (once it is admitted).
    Connection* givingWay = userFull || hasPlaceFor(open) ? nullptr : givingWayTo(peer->uid, open);
    if (userFull || (!hasPlaceFor(open) && givingWay == nullptr))
    {
        if (open == 0)
            perUid.erase(peer->uid);
        refusals.refuse(peer->uid, [&] {
            spdlog::error(
                "Refused connection from pid {} uid {}: {}", peer->pid, peer->uid,
                userFull ? "this user has " + std::to_string(limits.connectionsPerUid) + " connections open already"
                         : "the helper has " + std::to_string(limits.connections) + " connections open already");
        });
        return false;
    }
    const auto verdict = clients.check(*peer);
    if (!verdict.authorised)
    {
        if (open == 0)
            perUid.erase(peer->uid);
        refusals.refuse(peer->uid, [&] {
            spdlog::error("Refused connection from pid {} uid {} ({}): {}", peer->pid, peer->uid,
                          verdict.executable.empty() ? "unknown program" : verdict.executable, verdict.reason);
        });
        return false;
    }
    std::optional<platform::AuthorisationSubject> subject;
    if (!isExempt(peer->uid))
    {
        std::string why;
        subject = platform::peerSubject(fd, peer->pid, peer->uid, why);
        if (!subject)
        {
            if (open == 0)
                perUid.erase(peer->uid);
            refusals.refuse(peer->uid, [&] {
                spdlog::error("Refused connection from pid {} uid {} ({}): {}", peer->pid, peer->uid,
                              verdict.executable, why);
            });
            return false;
        }
    }
    if (givingWay != nullptr)
    {
        const auto holder = givingWay->peer.uid;
        refusals.refuse(holder, [&] {
            spdlog::error("Closed a connection of pid {} uid {} to make room for uid {}", givingWay->peer.pid, holder,
                          peer->uid);
        });
        drop(*givingWay);
        removeDropped();
    }
    spdlog::info("Configuring message event handler for helper");
    auto c = std::make_unique<Connection>();
    c->serial = nextSerial++;
    c->fd = fd;
    c->peer = *peer;
    c->subject = subject;
    c->lastCompleted = Clock::now();
    connections.push_back(std::move(c));
    ++open;
    return true;
}

void SocketTransport::Impl::drop(Connection& c)
{
    if (c.fd >= 0)
        ::close(c.fd);
    c.fd = -1;
}

void SocketTransport::Impl::removeDropped()
{
    std::erase_if(ready, [](Connection* c) { return c->fd < 0; });
    std::erase_if(connections, [this](const std::unique_ptr<Connection>& c) {
        if (c->fd >= 0)
            return false;
        if (c->authorising)
            checks.withdraw(c->serial);
        if (const auto count = perUid.find(c->peer.uid); count != perUid.end() && --count->second == 0)
            perUid.erase(count);
        return true;
    });
}

SocketTransport::Impl::Buffered SocketTransport::Impl::buffered() const
{
    Buffered b;
    for (const auto& c : connections)
        if (c->fd >= 0)
        {
            const auto n = c->reader.footprint();
            b.total += n;
            b.largest = std::max(b.largest, b.byUid[c->peer.uid] += n);
            if (c->unfinishedSince)
            {
                auto& oldest = b.oldestUnfinished[c->peer.uid];
                if (oldest == nullptr || *c->unfinishedSince < *oldest->unfinishedSince)
                    oldest = c.get();
            }
        }
    return b;
}

std::size_t SocketTransport::Impl::readAllowance(const Connection& c, const Buffered& b) const
{
    // A small request is always read, whatever the rest of its uid's connections hold: a uid's large
    // messages never keep it from being heard on another connection.
    const auto footprint = c.reader.footprint();
    if (footprint < limits.alwaysReadable)
        return limits.alwaysReadable - footprint;
    const auto found = b.byUid.find(c.peer.uid);
    const std::size_t mine = found != b.byUid.end() ? found->second : 0;
    if (mine >= limits.pendingBytesPerUid)
    {
        // Its share is taken: the message it began first is still received, so that its messages complete
        // one after another instead of all waiting for room that only their completion makes.
        const auto oldest = b.oldestUnfinished.find(c.peer.uid);
        if (oldest == b.oldestUnfinished.end() || oldest->second != &c || b.total >= limits.pendingBytes)
            return 0;
        return std::min(c.reader.missing(), limits.pendingBytes - b.total);
    }
    const std::size_t own = limits.pendingBytesPerUid - mine;
    if (b.total < limits.pendingBytes)
        return std::min(own, limits.pendingBytes - b.total);
    // The whole budget is taken: a uid holding less than half of what the largest holder holds may make
    // room (see evictLargestHolder); the others wait.
    return mine < b.largest / 2 ? own : 0;
}

bool SocketTransport::Impl::evictLargestHolder(const Buffered& b)
{
    uid_t holder = 0;
    std::size_t most = 0;
    for (const auto& [uid, bytes] : b.byUid)
        if (bytes > most)
        {
            most = bytes;
            holder = uid;
        }
    Connection* oldest = nullptr;
    for (const auto& c : connections)
        if (c->fd >= 0 && c->peer.uid == holder && c->reader.buffered() > 0 && !c->reader.hasFrame()
            && (oldest == nullptr || c->lastCompleted < oldest->lastCompleted))
            oldest = c.get();
    if (oldest == nullptr)
        return false;
    refusals.refuse(holder, [&] {
        spdlog::error(
            "Closed a connection of pid {} uid {}: its unfinished messages hold more than their share of {} bytes",
            oldest->peer.pid, holder, limits.pendingBytes);
    });
    drop(*oldest);
    return true;
}

bool SocketTransport::Impl::hasPlaceFor(std::size_t open) const
{
    // The last places are kept for uids that have no connection yet.
    const auto kept = open == 0 ? 0 : std::min(limits.placesForNewUids, limits.connections - 1);
    return connections.size() < limits.connections - kept;
}

SocketTransport::Connection* SocketTransport::Impl::givingWayTo(uid_t uid, std::size_t open)
{
    // A uid polkit has never authorised holds its connections only while nobody else needs one: its
    // connections give way to an authorised uid, and to one that would then still hold fewer than it. An
    // authorised uid's connection gives way only when it has completed no request for the idle time and its
    // uid holds more than the newcomer would. Among those, the one of the uid holding the most goes, the
    // connection waiting for nothing first, then the longest unused.
    const bool newcomerAuthorised = isAuthorised(uid);
    const auto now = Clock::now();
    Connection* victim = nullptr;
    auto rank = [&](const Connection& c) {
        const auto held = perUid.at(c.peer.uid);
        const bool idle = !c.authorising && !c.queued && !c.replyPending();
        return std::tuple(!isAuthorised(c.peer.uid), held, idle, now - c.lastCompleted);
    };
    for (const auto& c : connections)
    {
        if (c->fd < 0 || c->peer.uid == uid)
            continue;
        const auto held = perUid.at(c->peer.uid);
        const bool givesWay = isAuthorised(c->peer.uid)
                                  ? held > open + 1 && !c->authorising && !c->queued && !c->replyPending()
                                        && now - c->lastCompleted >= limits.idleBeforeEviction
                                  : newcomerAuthorised || held > open + 1;
        if (givesWay && (victim == nullptr || rank(*c) > rank(*victim)))
            victim = c.get();
    }
    return victim;
}

void SocketTransport::Impl::noteUnfinished(Connection& c)
{
    if (c.fd < 0 || c.reader.buffered() == 0 || c.reader.hasFrame())
        c.unfinishedSince.reset();
    else if (!c.unfinishedSince)
        c.unfinishedSince = Clock::now();
}

std::size_t SocketTransport::Impl::readFrom(Connection& c, std::size_t allowance)
{
    char buffer[65536];
    const auto n = ::recv(c.fd, buffer, std::min(sizeof(buffer), allowance), 0);
    if (n == 0)
    {
        // The client has gone (it closed its end); whatever it still sent is not served.
        spdlog::error("XPC_ERROR_CONNECTION_INVALID");
        drop(c);
        return 0;
    }
    if (n < 0)
    {
        if (errno != EAGAIN && errno != EINTR)
        {
            const int error = errno;
            spdlog::error("XPC_TYPE_ERROR");
            spdlog::error("{}", errnoText(error));
            drop(c);
        }
        return 0;
    }
    c.reader.append(buffer, static_cast<std::size_t>(n));
    if (c.reader.failed())
    {
        spdlog::error("Message from pid {} exceeds {} bytes; closing the connection", c.peer.pid, maxFrameBodySize);
        drop(c);
        return 0;
    }
    return static_cast<std::size_t>(n);
}

bool SocketTransport::Impl::flush(Connection& c)
{
    while (c.replyPending())
    {
        const auto n = ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return true;
            const int error = errno;
            spdlog::error("XPC_ERROR_CONNECTION_INVALID");
            spdlog::error("{}", errnoText(error));
            drop(c);
            return false;
        }
        c.written += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.written = 0;
    return true;
}

void SocketTransport::Impl::queueIfReady(Connection& c)
{
    if (c.fd < 0 || c.queued || c.replyPending() || c.authorising)
        return;
    if (c.held || c.reader.hasFrame())
    {
        c.queued = true;
        ready.push_back(&c);
    }
}

bool SocketTransport::Impl::reply(Connection& c, const json& message)
{
    try
    {
        Dictionary out;
        MessageToXPCDictionary(message, out);
        c.out = encodeFrame(out);
        c.written = 0;
    }
    catch (const std::exception& e)
    {
        // The client would wait for a reply that cannot be sent; closing tells it at once.
        spdlog::error("Cannot send the reply: {}; closing the connection", e.what());
        drop(c);
        return false;
    }
    flush(c);
    return true;
}

bool SocketTransport::Impl::handleOne(Connection& c, const std::function<bool()>& stopAfterReply)
{
    json request;
    if (c.held)
    {
        // Its sender has been authorised for it.
        request = std::move(*c.held);
        c.held.reset();
    }
    else
    {
        const auto body = c.reader.next();
        if (!body)
            return false;
        std::string why;
        const auto dictionary = decodeDictionary(*body, &why);
        if (!dictionary)
        {
            spdlog::error("Malformed message from pid {}: {}; closing the connection", c.peer.pid, why);
            drop(c);
            return false;
        }
        request = XPCDictionaryToMessage(*dictionary);
        if (!isExempt(c.peer.uid))
        {
            std::optional<std::string> action = std::string("any");
            if (authorisation.actionFor)
                action = authorisation.actionFor(request, c.peer);
            if (action)
            {
                askAuthority(c, std::move(request), *action);
                return false;
            }
        }
    }

    json answer;
    try
    {
        answer = handler(request, c.peer);
    }
    catch (const std::exception& e)
    {
        spdlog::error("Request failed: {}", e.what());
        answer = json{ { "result", false }, { "value", e.what() } };
    }

    const bool stop = stopAfterReply && stopAfterReply();
    c.lastCompleted = Clock::now();
    reply(c, answer);
    return stop;
}

void SocketTransport::Impl::askAuthority(Connection& c, json request, const std::string& action)
{
    c.held = std::move(request);
    c.heldAction = action;
    if (!authorisation.authority || !c.subject)
    {
        refuseRequest(c, { platform::AuthorisationAnswer::unavailable,
                           authorisation.authority ? "the requesting process is unknown" : "none is configured" });
        return;
    }
    c.authorising = true;
    checks.start(c.serial, *c.subject, action, authorisation.authority);
}

void SocketTransport::Impl::answered(const AuthorisationChecks::Answer& answer)
{
    const auto found = std::find_if(connections.begin(), connections.end(),
                                    [&](const auto& c) { return c->serial == answer.connection; });
    if (found == connections.end() || (*found)->fd < 0)
        return; // the client has gone; its question was withdrawn
    auto& c = **found;
    c.authorising = false;
    if (answer.result.answer == platform::AuthorisationAnswer::granted)
    {
        authorised.insert(c.peer.uid);
        spdlog::info("Authorised {} for pid {} uid {}: {}", c.heldAction, c.peer.pid, c.peer.uid, requestName(*c.held));
        queueIfReady(c);
        return;
    }
    refuseRequest(c, answer.result);
}

void SocketTransport::Impl::refuseRequest(Connection& c, const platform::AuthorisationResult& result)
{
    const auto name = c.held ? requestName(*c.held) : std::string("(no request)");
    refusals.refuse(c.peer.uid, [&] {
        spdlog::error("Refused {} from pid {} uid {}: {} {} ({})", name, c.peer.pid, c.peer.uid, c.heldAction,
                      platform::answerName(result.answer), result.detail);
    });
    c.held.reset();
    c.authorising = false;
    reply(c, refusalReply(result, c.heldAction));
}

void SocketTransport::Impl::flushBeforeStop(Connection& c, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (c.fd >= 0 && c.replyPending())
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            spdlog::error("The last reply could not be delivered in time");
            return;
        }
        pollfd p{ c.fd, POLLOUT, 0 };
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return;
        flush(c);
    }
}

SocketTransport::End SocketTransport::Impl::serve(const std::function<bool()>& stopAfterReply, int flushTimeoutMs)
{
    constexpr std::size_t fixedFds = 3; // wakeup, authorisation answers, listener
    std::vector<pollfd> fds;
    for (;;)
    {
        fds.clear();
        fds.push_back({ wakeup, POLLIN, 0 });
        fds.push_back({ checks.fd(), POLLIN, 0 });
        fds.push_back({ listener, POLLIN, 0 });
        auto budget = buffered();
        for (auto& c : connections)
        {
            short events = 0;
            if (c->replyPending())
                events |= POLLOUT;
            else if (!c->busy() && readAllowance(*c, budget) > 0)
                events |= POLLIN; // the next request is read only once the previous one is answered
            fds.push_back({ c->fd, events, 0 });
        }

        // Without waiting while requests are ready; otherwise until the next count of refusals is due.
        int timeoutMs = -1;
        const auto now = Clock::now();
        if (const auto due = refusals.flush(now))
            timeoutMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*due - now).count() + 1);
        if (!ready.empty())
            timeoutMs = 0;

        if (::poll(fds.data(), fds.size(), timeoutMs) < 0)
        {
            if (errno == EINTR)
                continue;
            spdlog::error("poll: {}", errnoText(errno));
            return End::failed;
        }
        if (fds[0].revents & POLLIN)
            return End::interrupted;

        // Connections accepted below are polled from the next round on.
        const std::size_t polled = connections.size();
        for (std::size_t i = 0; i < polled; ++i)
        {
            auto& c = *connections[i];
            const auto revents = fds[i + fixedFds].revents;
            if (c.fd < 0)
                continue; // closed to make room this round
            if (revents & POLLNVAL)
            {
                drop(c);
                continue;
            }
            if ((revents & POLLOUT) && !flush(c))
                continue;
            if (revents & (POLLIN | POLLHUP | POLLERR))
            {
                if (c.busy())
                {
                    // Only a hang-up can be reported here: the connection is not waiting to read.
                    if (revents & (POLLHUP | POLLERR))
                    {
                        spdlog::error("XPC_ERROR_CONNECTION_INVALID");
                        drop(c);
                    }
                    continue;
                }
                auto allowance = readAllowance(c, budget);
                if (allowance > 0 && budget.total >= limits.pendingBytes
                    && c.reader.footprint() >= limits.alwaysReadable)
                {
                    evictLargestHolder(budget);
                    budget = buffered();
                    allowance = budget.total < limits.pendingBytes ? readAllowance(c, budget) : 0;
                }
                if (allowance > 0)
                {
                    const auto before = c.reader.footprint();
                    readFrom(c, allowance);
                    const auto after = c.fd >= 0 ? c.reader.footprint() : before;
                    if (after > before)
                    {
                        budget.total += after - before;
                        budget.largest = std::max(budget.largest, budget.byUid[c.peer.uid] += after - before);
                    }
                    noteUnfinished(c);
                    const auto oldest = budget.oldestUnfinished.find(c.peer.uid);
                    if (c.unfinishedSince
                        && (oldest == budget.oldestUnfinished.end() || oldest->second->fd < 0
                            || !oldest->second->unfinishedSince
                            || *c.unfinishedSince < *oldest->second->unfinishedSince))
                        budget.oldestUnfinished[c.peer.uid] = &c;
                    else if (!c.unfinishedSince && oldest != budget.oldestUnfinished.end() && oldest->second == &c)
                        budget.oldestUnfinished.erase(oldest);
                }
                else if (revents & (POLLHUP | POLLERR))
                    drop(c);
            }
            queueIfReady(c);
        }

        if (fds[1].revents & POLLIN)
            for (const auto& answer : checks.collect())
                answered(answer);
        // Before accepting: connections that have gone no longer count against their user's cap.
        removeDropped();

        if (fds[2].revents & (POLLERR | POLLNVAL))
        {
            spdlog::error("The listening socket failed");
            return End::failed;
        }
        if (fds[2].revents & POLLIN)
            acceptSome();

        // One turn for every connection that has a request ready, in the order they became ready; a
        // connection with more waits for the next round, behind the others.
        for (std::size_t turns = ready.size(); turns > 0 && !ready.empty(); --turns)
        {
            Connection* c = ready.front();
            ready.pop_front();
            c->queued = false;
            if (c->fd < 0)
                continue;
            if (handleOne(*c, stopAfterReply))
            {
                flushBeforeStop(*c, flushTimeoutMs);
                return End::stopRequested;
            }
            noteUnfinished(*c);
            queueIfReady(*c);
        }
        removeDropped();
    }
}
} // namespace VACore::PrivilegedHelper

#include "vacore/PrivilegedHelper/SocketTransport.h"

#include "platform/FileDescriptor.h"
#include "platform/Text.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace VACore::PrivilegedHelper
{
namespace
{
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
    if (path.has_parent_path() && !std::filesystem::exists(path.parent_path(), ec))
    {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
        {
            error = "cannot create " + path.parent_path().string() + ": " + ec.message();
            return std::nullopt;
        }
    }

    ListeningSocket socket;
    socket.descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.descriptor < 0)
    {
        error = "socket: " + errnoText(errno);
        return std::nullopt;
    }
    auto bindOnce = [&] { return ::bind(socket.descriptor, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0; };
    if (!bindOnce())
    {
        const int bindError = errno;
        struct stat st{};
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
    struct stat st{};
    if (::chmod(path.c_str(), 0666) != 0 || ::lstat(path.c_str(), &st) != 0
        || ::listen(socket.descriptor, SOMAXCONN) != 0)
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
    struct stat st{};
    if (!boundPath.empty() && ::lstat(boundPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == boundDevice
        && st.st_ino == boundInode)
        ::unlink(boundPath.c_str());
    boundPath.clear();
}

// ---------------------------------------------------------------------------------------------------------------

struct SocketTransport::Connection
{
    int fd = -1;
    platform::PeerCredentials peer;
    FrameReader reader;
    std::string out;
    std::size_t written = 0;
    bool queued = false;

    bool replyPending() const { return written < out.size(); }
};

class SocketTransport::Impl
{
public:
    Impl(int listeningFd, const platform::AuthorisedClients& clients, RequestHandler handler, int wakeupFd)
        : listener(listeningFd), clients(clients), handler(std::move(handler)), ownsWakeup(wakeupFd < 0),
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

private:
    void acceptAll();
    void readFrom(Connection& c);
    bool flush(Connection& c);
    // Handles the connection's next request; true when serving has to stop after it.
    bool handleOne(Connection& c, const std::function<bool()>& stopAfterReply);
    void queueIfReady(Connection& c);
    void drop(Connection& c);
    void removeDropped();
    void flushBeforeStop(Connection& c, int timeoutMs);

    int listener;
    const platform::AuthorisedClients& clients;
    RequestHandler handler;
    std::vector<std::unique_ptr<Connection>> connections;
    std::deque<Connection*> ready; // connections with a complete request, in the order the requests completed
    bool ownsWakeup;
    int wakeup; // eventfd written by interrupt()
};

SocketTransport::SocketTransport(int listeningFd, const platform::AuthorisedClients& clients, RequestHandler handler,
                                 int wakeupFd)
    : impl(std::make_unique<Impl>(listeningFd, clients, std::move(handler), wakeupFd))
{
}

SocketTransport::~SocketTransport() = default;

SocketTransport::End SocketTransport::serve(const std::function<bool()>& stopAfterReply, int flushTimeoutMs)
{
    return impl->serve(stopAfterReply, flushTimeoutMs);
}

void SocketTransport::interrupt() { impl->interrupt(); }

void SocketTransport::interrupt(int wakeupFd)
{
    const std::uint64_t one = 1;
    (void)!::write(wakeupFd, &one, sizeof(one));
}

void SocketTransport::Impl::acceptAll()
{
    for (;;)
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
        const auto peer = platform::peerCredentials(fd);
        if (!peer)
        {
            spdlog::error("Refused connection: cannot read the peer's credentials: {}", errnoText(errno));
            ::close(fd);
            continue;
        }
        const auto verdict = clients.check(*peer);
        if (!verdict.authorised)
        {
            spdlog::error("Refused connection from pid {} uid {} ({}): {}", peer->pid, peer->uid,
                          verdict.executable.empty() ? "unknown program" : verdict.executable, verdict.reason);
            ::close(fd);
            continue;
        }
        spdlog::info("Configuring message event handler for helper");
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->peer = *peer;
        connections.push_back(std::move(c));
    }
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
    std::erase_if(connections, [](const std::unique_ptr<Connection>& c) { return c->fd < 0; });
}

void SocketTransport::Impl::readFrom(Connection& c)
{
    char buffer[65536];
    const auto n = ::recv(c.fd, buffer, sizeof(buffer), 0);
    if (n == 0)
    {
        // The client has gone (it closed its end); whatever it still sent is not served.
        spdlog::error("XPC_ERROR_CONNECTION_INVALID");
        drop(c);
        return;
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
        return;
    }
    c.reader.append(buffer, static_cast<std::size_t>(n));
    if (c.reader.failed())
    {
        spdlog::error("Message from pid {} exceeds {} bytes; closing the connection", c.peer.pid, maxFrameBodySize);
        drop(c);
    }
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
    if (c.fd >= 0 && !c.queued && !c.replyPending() && c.reader.hasFrame())
    {
        c.queued = true;
        ready.push_back(&c);
    }
}

bool SocketTransport::Impl::handleOne(Connection& c, const std::function<bool()>& stopAfterReply)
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

    json reply;
    try
    {
        reply = handler(XPCDictionaryToMessage(*dictionary), c.peer);
    }
    catch (const std::exception& e)
    {
        spdlog::error("Request failed: {}", e.what());
        reply = json{{"result", false}, {"value", e.what()}};
    }

    const bool stop = stopAfterReply && stopAfterReply();
    try
    {
        Dictionary out;
        MessageToXPCDictionary(reply, out);
        c.out = encodeFrame(out);
        c.written = 0;
    }
    catch (const std::exception& e)
    {
        // The client would wait for a reply that cannot be sent; closing tells it at once.
        spdlog::error("Cannot send the reply: {}; closing the connection", e.what());
        drop(c);
        return stop;
    }
    flush(c);
    return stop;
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
        pollfd p{c.fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return;
        flush(c);
    }
}

SocketTransport::End SocketTransport::Impl::serve(const std::function<bool()>& stopAfterReply, int flushTimeoutMs)
{
    std::vector<pollfd> fds;
    for (;;)
    {
        fds.clear();
        fds.push_back({wakeup, POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        for (auto& c : connections)
        {
            short events = 0;
            if (c->replyPending())
                events |= POLLOUT;
            else if (!c->queued && !c->reader.hasFrame())
                events |= POLLIN; // the next request is read only once the previous one is answered
            fds.push_back({c->fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0)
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
            const auto revents = fds[i + 2].revents;
            if (revents & POLLNVAL)
            {
                drop(c);
                continue;
            }
            if ((revents & POLLOUT) && !flush(c))
                continue;
            if (revents & (POLLIN | POLLHUP | POLLERR))
            {
                if (c.replyPending() || c.queued || c.reader.hasFrame())
                {
                    // Only a hang-up can be reported here: the connection is not waiting to read.
                    if (revents & (POLLHUP | POLLERR))
                    {
                        spdlog::error("XPC_ERROR_CONNECTION_INVALID");
                        drop(c);
                    }
                    continue;
                }
                readFrom(c);
            }
            queueIfReady(c);
        }
        if (fds[1].revents & (POLLERR | POLLNVAL))
        {
            spdlog::error("The listening socket failed");
            return End::failed;
        }
        if (fds[1].revents & POLLIN)
            acceptAll();

        // Every request that has completed so far, one after another.
        while (!ready.empty())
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
            queueIfReady(*c);
        }
        removeDropped();
    }
}
} // namespace VACore::PrivilegedHelper

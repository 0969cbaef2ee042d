/*
 * Sends one request at a time to the helper over a Unix stream socket and waits for its single
 * reply frame. sendMessage encodes the request, takes the lock, connects if no connection is open,
 * then runs writeFrame and readReply against one common deadline. The socket is non-blocking, so
 * both try the transfer first and poll only when it would block. A time-out or broken stream
 * closes the connection, and the next request opens a new one.
 */
#include "qwcore/core/XPCClient.h"

#include "platform/FileDescriptor.h"
#include "platform/SystemPlaces.h"
#include "vacore/Log.h"
#include "vacore/PrivilegedHelper/HelperProgram.h"
#include "vacore/PrivilegedHelper/WireFormat.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

namespace VACore::PrivilegedHelper
{
namespace
{
using Clock = std::chrono::steady_clock;

// Milliseconds left for poll(): -1 without a deadline, 0 once it has passed.
int remaining(const std::optional<Clock::time_point>& deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // Capped at 2^30 ms, about 12 days, so that the cast to int cannot overflow. A rest below 1 ms
    // counts as 0.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool expired(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

void logTimeout(const json& request)
{
    try
    {
        // at() and get() throw when the request is no object or has no text id. Catching that here
        // keeps a time-out from turning into an exception in sendMessage.
        spdlog::error("Privileged helper: Request timed out - {}", request.at(requestId).get<std::string>());
    }
    catch (const json::exception&)
    {
        spdlog::error("Invalid JSON object when creating PrivilegedHelper message");
    }
}
} // namespace

XPCClient::XPCClient(std::string serviceName) : XPCClient(std::move(serviceName), platform::places::helperSocket()) {}

XPCClient::XPCClient(std::string serviceName, std::filesystem::path socketPath)
    : serviceName(std::move(serviceName)),
      socketPath(std::move(socketPath))
{}

XPCClient::~XPCClient() { disconnect(); }

std::unique_ptr<Client> createPrivilegedClient() { return std::make_unique<XPCClient>(helperLabel); }

std::optional<json> XPCClient::sendMessage(const json& request, int timeoutMilliseconds)
{
    // One absolute deadline covers the wait for the lock, connecting, writing and reading, so the
    // steps cannot add up to more than the caller's limit. A negative time-out means no limit; 0
    // still tries the steps but does not wait in poll().
    const Deadline deadline =
        timeoutMilliseconds < 0 ? Deadline() : Deadline(Clock::now() + std::chrono::milliseconds(timeoutMilliseconds));

    // Encoding comes before the lock: a request that cannot be encoded neither waits for its turn
    // nor touches the connection.
    std::string frame;
    try
    {
        Dictionary dictionary;
        MessageToXPCDictionary(request, dictionary);
        frame = encodeFrame(dictionary);
    }
    catch (const std::exception&)
    {
        // A type error, a text holding a NUL, or a request over the frame limit.
        spdlog::error("Invalid JSON object when creating PrivilegedHelper message");
        return std::nullopt;
    }

    std::unique_lock lock(requestLock, std::defer_lock);
    // A caller whose turn does not come in time has sent nothing, so it leaves the connection open
    // for the thread that is using it.
    if (!deadline)
        lock.lock();
    else if (!lock.try_lock_until(*deadline))
    {
        logTimeout(request);
        return std::nullopt;
    }

    if (connection < 0 && !connect(deadline))
    {
        // connect() returns false both for an absent helper and for a passed deadline; the clock
        // tells which message fits.
        if (expired(deadline))
            logTimeout(request);
        else
            spdlog::error("Privileged helper: XPC connection invalid");
        return std::nullopt;
    }

    std::optional<json> reply;
    auto outcome = writeFrame(frame, deadline);
    if (outcome == Io::done)
        outcome = readReply(reply, deadline);
    if (outcome == Io::timedOut)
    {
        // The reply may still come: it must not be read as the answer to the next request.
        disconnect();
        logTimeout(request);
        return std::nullopt;
    }
    if (outcome == Io::broken)
    {
        // The cause is already logged by writeFrame or readReply. Closing makes the next request
        // connect anew instead of reading the rest of this stream.
        disconnect();
        return std::nullopt;
    }
    // Here the outcome is done, and readReply sets the reply before it returns that, so it can be
    // dereferenced. An object with this key counts as no reply, but the connection stays open
    // because its frame was read whole.
    if (reply->is_object() && reply->contains("XPCErrorDescription"))
        return std::nullopt;
    return reply;
}

bool XPCClient::connect(const Deadline& deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = socketPath.string();
    // The path must leave room for its closing NUL, which the copy below includes. With Linux's
    // 108-byte sun_path the longest path is 107 bytes.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    for (;;)
    {
        platform::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd)
            return false;
        // On a non-blocking Unix socket this either connects at once or fails; EAGAIN stands for a
        // full backlog. Each try uses a new socket.
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        {
            // From here the descriptor belongs to this object, and disconnect() closes it.
            connection = fd.release();
            return true;
        }
        const int error = errno;
        // A full backlog: the helper is busy, not absent.
        if (error != EAGAIN || expired(deadline))
            return false;
        // Tries again every 10 ms until the deadline; without one, for as long as the backlog
        // stays full.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void XPCClient::disconnect()
{
    if (connection >= 0)
        ::close(connection);
    // Marks "no connection": a second disconnect does nothing, and sendMessage knows it must
    // connect.
    connection = -1;
}

XPCClient::Io XPCClient::writeFrame(const std::string& frame, const Deadline& deadline)
{
    size_t sent = 0;
    while (sent < frame.size())
    {
        // MSG_NOSIGNAL turns a closed peer into EPIPE; otherwise SIGPIPE would by default end the
        // whole application.
        const auto n = ::send(connection, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            // The kernel may take only a part: of 100,000 bytes with 60,000 taken, the next round
            // sends the other 40,000.
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
        {
            if (errno == EPIPE || errno == ECONNRESET)
                spdlog::error("Privileged helper: XPC connection interrupted");
            else
                spdlog::error("Privileged helper: unexpected XPC connection error");
            return Io::broken;
        }
        // Reached when the socket's buffer is full. After an interrupted poll the loop tries to
        // send again, and the time left is worked out afresh.
        pollfd ready{ connection, POLLOUT, 0 };
        const int polled = ::poll(&ready, 1, remaining(deadline));
        if (polled == 0)
            return Io::timedOut;
        if (polled < 0 && errno != EINTR)
        {
            spdlog::error("Privileged helper: unexpected XPC connection error");
            return Io::broken;
        }
    }
    return Io::done;
}

XPCClient::Io XPCClient::readReply(std::optional<json>& reply, const Deadline& deadline)
{
    // A new reader per reply, so no bytes of an earlier exchange are carried over.
    FrameReader reader;
    std::array<char, 65536> buffer{};
    for (;;)
    {
        // The reader is asked before each recv, because a frame may arrive in several pieces and
        // is complete only after the last one.
        if (auto body = reader.next())
        {
            const auto dictionary = decodeDictionary(*body);
            // Anything after the one reply is not part of this exchange either.
            if (!dictionary || reader.buffered() != 0)
            {
                spdlog::error("Privileged helper: unexpected XPC connection event");
                return Io::broken;
            }
            reply = XPCDictionaryToMessage(*dictionary);
            return Io::done;
        }
        if (reader.failed())
        {
            spdlog::error("Privileged helper: unexpected XPC connection event");
            return Io::broken;
        }

        const auto n = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (n > 0)
        {
            reader.append(buffer.data(), static_cast<size_t>(n));
            continue;
        }
        // End of stream (0) must be handled before errno is looked at, since recv sets errno only
        // when it returns -1.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
        {
            // The helper closed the connection: it refused this program, or ended before replying.
            spdlog::error("Privileged helper: XPC connection interrupted");
            return Io::broken;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
        {
            spdlog::error("Privileged helper: unexpected XPC connection error");
            return Io::broken;
        }
        pollfd ready{ connection, POLLIN, 0 };
        // poll also returns when the peer hangs up; the next recv then reports the end of the
        // stream.
        const int polled = ::poll(&ready, 1, remaining(deadline));
        if (polled == 0)
            return Io::timedOut;
        if (polled < 0 && errno != EINTR)
        {
            spdlog::error("Privileged helper: unexpected XPC connection error");
            return Io::broken;
        }
    }
}
} // namespace VACore::PrivilegedHelper

/*
 * Decides by a file lock which process is the running instance and passes later launches'
 * arguments to it. start() checks the folder, then tries the lock: the winner binds the socket and
 * starts a thread in serve(), while a loser goes through handOver(), which sends one
 * length-prefixed message and waits for a one-byte answer. The receiver and the descriptors are
 * set before the thread starts and stay put until it is joined; only the atomic stopping flag
 * changes meanwhile. Failures leave their reason in lastError.
 */
#include "platform/SingleInstance.h"

#include "platform/PeerCheck.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform
{
namespace
{
using Clock = std::chrono::steady_clock;

// Fails rather than cutting a long path short, since a shortened path would name another socket.
// The terminating NUL must fit too: with a 108-byte sun_path, 107 characters pass and 108 do not.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const auto text = path.string();
    if (text.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Waits until the descriptor is ready for the events or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        // Recomputed on every pass, so signals that interrupt poll cannot stretch the total wait.
        // Less than a whole millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{ fd, events, 0 };
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        // A hang-up or socket error also ends the wait with true; the send or recv that follows
        // then reports it.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Sends may be partial, so the pointer and the remaining size advance together until nothing is
// left. A size of zero succeeds at once, which an empty argument list relies on.
bool writeAll(int fd, const char* data, std::size_t size, Clock::time_point deadline)
{
    while (size > 0)
    {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a peer that has gone away into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size, Clock::time_point deadline)
{
    while (size > 0)
    {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // Zero means the peer closed before the full size arrived, so a cut-off message is never
        // taken as complete.
        if (got == 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Credentials that cannot be read count as a mismatch.
bool peerIsThisUser(int fd)
{
    const auto peer = peerCredentials(fd);
    return peer.has_value() && peer->uid == ::getuid();
}
} // namespace

std::optional<std::filesystem::path> SingleInstance::defaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return std::nullopt;
    return std::filesystem::path(runtime) / "veltrane-audio";
}

SingleInstance::SingleInstance(std::filesystem::path folderToUse, int waitMs)
    : folder(std::move(folderToUse)),
      waitMilliseconds(waitMs)
{}

SingleInstance::~SingleInstance()
{
    // The flag is set before the wake byte, so the thread sees it when poll returns. Poll has no
    // timeout, and without the byte join could wait forever. A receiver call in progress is waited
    // for.
    stopping = true;
    if (wakeWrite)
    {
        const char byte = 0;
        [[maybe_unused]] const auto ignored = ::write(wakeWrite.get(), &byte, 1);
    }
    if (thread.joinable())
        thread.join();
    // Only a process that listened removes the socket file, so a launch that handed over leaves
    // the running instance's socket alone. The lock is released later, with the members, so no
    // successor can have bound the path yet.
    if (listener)
        ::unlink(socketPath().c_str());
}

bool SingleInstance::prepareFolder()
{
    // Only the last path component is created, so the parent must exist. A folder that is already
    // there goes on to the checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        lastError = "cannot create " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    struct stat info = {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the directory
    // check. As for the mode, 0750 & 0077 leaves 050 and is refused, while 0700 leaves 0.
    if (::lstat(folder.c_str(), &info) != 0)
    {
        lastError = "cannot read " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    // Someone else's folder, or one others may enter, could hold a socket that is not ours.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
    {
        lastError = folder.string() + " is not a folder of this user closed to others";
        return false;
    }
    return true;
}

SingleInstance::Role SingleInstance::start(const std::vector<std::string>& arguments, Receiver receiverToUse)
{
    if (!prepareFolder())
        return Role::failed;

    const auto lockPath = folder / "instance.lock";
    // The lock lasts as long as this open file, so lockFile must live as long as the instance.
    // O_CLOEXEC keeps started programs from inheriting the descriptor and holding the lock on;
    // O_NOFOLLOW refuses a symbolic link.
    lockFile = FileDescriptor(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lockFile)
    {
        lastError = "cannot open " + lockPath.string() + ": " + errnoText(errno);
        return Role::failed;
    }
    // LOCK_NB makes a taken lock return at once with EWOULDBLOCK, the one error that means another
    // instance is running.
    if (::flock(lockFile.get(), LOCK_EX | LOCK_NB) == 0)
    {
        // Stored before listen() starts the thread that reads it.
        receiver = std::move(receiverToUse);
        return listen() ? Role::primary : Role::failed;
    }
    if (errno != EWOULDBLOCK)
    {
        lastError = "cannot lock " + lockPath.string() + ": " + errnoText(errno);
        return Role::failed;
    }
    lockFile.close();
    return handOver(arguments) ? Role::handedOver : Role::failed;
}

bool SingleInstance::listen()
{
    sockaddr_un address{};
    if (!fillAddress(socketPath(), address))
    {
        lastError = "socket path too long: " + socketPath().string();
        return false;
    }
    // Only the lock holder gets here, so a socket file left behind belongs to an instance that has ended.
    ::unlink(socketPath().c_str());
    listener = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The order matters: bind creates the file, chmod narrows it to this user, and only then does
    // listen let connections in.
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(socketPath().c_str(), 0600) != 0 || ::listen(listener.get(), 8) != 0)
    {
        lastError = "cannot listen on " + socketPath().string() + ": " + errnoText(errno);
        listener.close();
        return false;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        lastError = "cannot make a pipe: " + errnoText(errno);
        return false;
    }
    wakeRead = FileDescriptor(pipeEnds[0]);
    wakeWrite = FileDescriptor(pipeEnds[1]);
    thread = std::thread([this] { serve(); });
    return true;
}

void SingleInstance::serve()
{
    while (!stopping)
    {
        // Waits on the listener and the wake pipe together, so the thread sleeps until a launch or
        // the destructor needs it.
        pollfd entries[2] = { { listener.get(), POLLIN, 0 }, { wakeRead.get(), POLLIN, 0 } };
        if (::poll(entries, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (stopping || (entries[1].revents & POLLIN) != 0)
            return;
        if ((entries[0].revents & POLLIN) == 0)
            continue;
        // Non-blocking, so after each poll a read or write returns at once and the deadline in
        // serveOne holds.
        FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection)
            serveOne(connection.get());
    }
}

// Runs on the listener thread, one connection at a time. Dropping the connection without an answer
// is how a refusal reaches the sender, whose wait for the byte then fails.
void SingleInstance::serveOne(int connection)
{
    // A peer of another user is closed on before anything is read.
    if (!peerIsThisUser(connection))
        return;
    // A launch that connects and then says nothing cannot hold up the next one for long.
    const auto deadline = Clock::now() + std::chrono::milliseconds(2000);
    unsigned char header[4];
    if (!readAll(connection, reinterpret_cast<char*>(header), sizeof(header), deadline))
        return;
    // Big-endian: the bytes 00 00 01 02 give 258. Widening before the shift keeps a high first
    // byte out of an int's sign bit.
    const std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16)
                               | (std::size_t(header[2]) << 8) | std::size_t(header[3]);
    // Checked before the body is allocated, so the peer's number cannot demand more than the
    // limit.
    if (length > maxMessageBytes)
        return;
    std::string body(length, '\0');
    if (!readAll(connection, body.data(), length, deadline))
        return;
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // For "a\0bc" the first pass finds the NUL at 1 and takes "a"; the second starts at 2, finds
    // none and takes "bc" up to the end.
    while (start < body.size())
    {
        const auto end = body.find('\0', start);
        const auto stop = end == std::string::npos ? body.size() : end;
        arguments.push_back(body.substr(start, stop - start));
        start = stop + 1;
    }
    if (receiver)
        receiver(std::move(arguments));
    // Sent after the receiver returns, so the sender learns that the arguments were delivered. The
    // receiver's time counts against the same deadline, so it should return promptly.
    const char accepted = 1;
    writeAll(connection, &accepted, 1, deadline);
}

bool SingleInstance::handOver(const std::vector<std::string>& arguments)
{
    std::string body;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        if (i > 0)
            body.push_back('\0');
        body += arguments[i];
    }
    // The same limit as on the receiving side, checked here so that the user gets a clear reason
    // instead of a dropped connection.
    if (body.size() > maxMessageBytes)
    {
        lastError = "the arguments are too long to hand over";
        return false;
    }
    sockaddr_un address{};
    if (!fillAddress(socketPath(), address))
    {
        lastError = "socket path too long: " + socketPath().string();
        return false;
    }
    // One deadline covers both the connection attempts and the exchange after them.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    // The running instance may hold the lock a moment before it listens.
    for (;;)
    {
        // Each attempt gets a fresh socket, because one whose connect failed cannot be relied on
        // for another try.
        FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection)
        {
            lastError = "cannot make a socket: " + errnoText(errno);
            return false;
        }
        if (::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        {
            if (!peerIsThisUser(connection.get()))
            {
                lastError = "the instance socket belongs to another user";
                return false;
            }
            // The casts keep the low eight bits of each shift: a body of 300 bytes gives 00 00 01
            // 2C.
            const unsigned char header[4] = { static_cast<unsigned char>(body.size() >> 24),
                                              static_cast<unsigned char>(body.size() >> 16),
                                              static_cast<unsigned char>(body.size() >> 8),
                                              static_cast<unsigned char>(body.size()) };
            char accepted = 0;
            if (writeAll(connection.get(), reinterpret_cast<const char*>(header), sizeof(header), deadline)
                && writeAll(connection.get(), body.data(), body.size(), deadline)
                && readAll(connection.get(), &accepted, 1, deadline) && accepted == 1)
                return true;
            lastError = "the running instance did not take the arguments";
            return false;
        }
        // Saved at once, since later calls may overwrite errno before the message is built.
        const int error = errno;
        if (Clock::now() >= deadline)
        {
            lastError = "the running instance does not answer on " + socketPath().string() + ": " + errnoText(error);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
} // namespace platform

#pragma once

#include "vacore/PrivilegedHelper/WireFormat.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace testsupport
{
// A blocking client of the helper socket for tests: sends requests as frames and reads replies.
class HelperConnection
{
public:
    enum class Outcome
    {
        reply,
        closed,  // the helper closed the connection
        timedOut // nothing within the time allowed
    };
    struct Received
    {
        Outcome outcome = Outcome::timedOut;
        VACore::PrivilegedHelper::json reply;
    };

    // Retries for up to `waitMs` while the socket is not there yet or refuses.
    explicit HelperConnection(const std::filesystem::path& socketPath, int waitMs = 10000)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;)
        {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
                return;
            ::close(fd);
            fd = -1;
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("cannot connect to " + socketPath.string());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~HelperConnection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    // A helper that has already closed the connection (a refused client, or one whose earlier request
    // ended the helper) makes the send fail; that shows as a closed connection in receive().
    void sendRaw(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && (errno == EPIPE || errno == ECONNRESET))
                return;
            if (n < 0)
                throw std::runtime_error(std::string("send: ") + std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
    }

    // Whether the helper has read every byte sent so far: a Unix socket charges the bytes it holds for the
    // reader to the sender until they are read.
    bool allSentWasRead() const
    {
        int held = 0;
        return ::ioctl(fd, SIOCOUTQ, &held) == 0 && held == 0;
    }

    void send(const VACore::PrivilegedHelper::json& request)
    {
        VACore::PrivilegedHelper::Dictionary d;
        VACore::PrivilegedHelper::MessageToXPCDictionary(request, d);
        sendRaw(VACore::PrivilegedHelper::encodeFrame(d));
    }

    Received receive(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            if (auto body = reader.next())
            {
                auto d = VACore::PrivilegedHelper::decodeDictionary(*body);
                if (!d)
                    throw std::runtime_error("malformed reply");
                return { Outcome::reply, VACore::PrivilegedHelper::XPCDictionaryToMessage(*d) };
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            pollfd p{ fd, POLLIN, 0 };
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return { Outcome::timedOut, {} };
            char buffer[65536];
            const auto n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return { Outcome::closed, {} };
            reader.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Sends and waits for the reply.
    Received request(const VACore::PrivilegedHelper::json& request, int timeoutMs = 10000)
    {
        send(request);
        return receive(timeoutMs);
    }

private:
    int fd = -1;
    VACore::PrivilegedHelper::FrameReader reader;
};
} // namespace testsupport

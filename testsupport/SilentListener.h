#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace testsupport
{
// A TCP port on 127.0.0.1 that takes connections (the kernel completes them) and never answers: a request to it
// waits until its client gives up, as one to a stalled server does.
class SilentListener
{
public:
    SilentListener()
    {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(socket, 16) != 0 || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("silent listener could not listen");
        boundPort = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        for (const int connection : accepted)
            ::close(connection);
        ::close(socket);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return boundPort; }

    // Takes the next connection and waits until its client has sent something (a request, or a TLS greeting):
    // the client then waits for an answer that never comes. False when nothing came within the limit. The
    // connection stays open, unanswered, while this listener lives.
    bool waitForRequest(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto ready = [&deadline](int fd) {
            for (;;)
            {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                pollfd p{ fd, POLLIN, 0 };
                const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
                if (n >= 0 || errno != EINTR)
                    return n == 1;
            }
        };
        if (!ready(socket))
            return false;
        const int connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return false;
        accepted.push_back(connection);
        return ready(connection);
    }

private:
    std::vector<int> accepted;
    int socket = -1;
    int boundPort = 0;
};
} // namespace testsupport

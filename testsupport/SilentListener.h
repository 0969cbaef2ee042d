#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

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
    ~SilentListener() { ::close(socket); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return boundPort; }

private:
    int socket = -1;
    int boundPort = 0;
};
} // namespace testsupport

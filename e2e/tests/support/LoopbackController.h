#pragma once

#include "e2e/Connection.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

// The controller's end of the automation channel for tests: listens on an ephemeral loopback port, accepts
// the application's connection and speaks frames. Waiting pumps the message loop, since the application side
// reads commands and answers on the message thread.
namespace quillfen::e2e::testing
{
class LoopbackController
{
public:
    // Listens on the given loopback address ("127.0.0.1", "::1", "::ffff:127.0.0.1"); port() is 0 when it
    // could not.
    explicit LoopbackController(const char* address = "127.0.0.1")
    {
        sockaddr_storage storage{};
        socklen_t length = 0;
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (::inet_pton(AF_INET, address, &in->sin_addr) == 1)
        {
            in->sin_family = AF_INET;
            length = sizeof(sockaddr_in);
        }
        else if (::inet_pton(AF_INET6, address, &in6->sin6_addr) == 1)
        {
            in6->sin6_family = AF_INET6;
            length = sizeof(sockaddr_in6);
        }
        else
            return;
        listener = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&storage), length) != 0
            || ::listen(listener, 4) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
            return;
        boundPort = ntohs(storage.ss_family == AF_INET ? in->sin_port : in6->sin6_port);
    }
    ~LoopbackController()
    {
        closePeer();
        if (listener >= 0)
            ::close(listener);
    }
    LoopbackController(const LoopbackController&) = delete;
    LoopbackController& operator=(const LoopbackController&) = delete;

    int port() const { return boundPort; }

    // Waits for the application to connect.
    bool accept(int milliseconds = 5000)
    {
        if (!pollFor(listener, POLLIN, milliseconds))
            return false;
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }

    // Whether anything connected within the time.
    bool connectionArrives(int milliseconds) { return pollFor(listener, POLLIN, milliseconds); }

    void sendRaw(const std::string& bytes)
    {
        for (std::size_t done = 0; done < bytes.size();)
        {
            const auto n = ::send(peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    static std::string frame(const std::string& payload)
    {
        const auto header = frameHeader(static_cast<std::uint32_t>(payload.size()));
        return std::string(static_cast<const char*>(header.getData()), header.getSize()) + payload;
    }

    void sendFrame(const std::string& payload) { sendRaw(frame(payload)); }

    // The next frame's payload; nothing when none came within the time or the stream ended (closed() tells).
    std::optional<std::string> readFrame(int milliseconds = 3000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        std::string header;
        if (!readExactly(header, frameHeaderSize, deadline))
            return std::nullopt;
        const auto length = juce::ByteOrder::littleEndianInt(header.data() + 4);
        if (juce::ByteOrder::littleEndianInt(header.data()) != frameMagic)
            return std::nullopt;
        std::string payload;
        if (!readExactly(payload, length, deadline))
            return std::nullopt;
        return payload;
    }

    // Whether the application closed its end within the time (pending frames are read and dropped).
    bool seesClose(int milliseconds = 3000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        std::string ignored;
        while (!ended && readExactly(ignored, 1, deadline))
            ignored.clear();
        return ended;
    }

    bool closed() const { return ended; }

    void closePeer()
    {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }

private:
    // Pumps the message loop while it waits.
    static bool pollFor(int fd, short events, int milliseconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (true)
        {
            pollfd p{ fd, events, 0 };
            if (::poll(&p, 1, 0) > 0)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            Orvane::Testing::runMessageLoopFor(5);
        }
    }

    bool readExactly(std::string& into, std::size_t count, std::chrono::steady_clock::time_point deadline)
    {
        while (into.size() < count)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !pollFor(peer, POLLIN, static_cast<int>(left.count())))
                return false;
            char buffer[65536];
            const auto n = ::recv(peer, buffer, std::min(sizeof buffer, count - into.size()), 0);
            if (n <= 0)
            {
                ended = true;
                return false;
            }
            into.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    int listener = -1;
    int peer = -1;
    int boundPort = 0;
    bool ended = false;
};
} // namespace quillfen::e2e::testing

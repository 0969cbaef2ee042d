/*
 * Listens on a loopback port picked by the system and serves one connection at a time on a
 * background thread. That thread reads a request until its declared body length is in, splits it
 * into request line, headers and body, sends the reply, then stores the request under the mutex
 * and signals the condition variable. The test's thread reads the port, waits for a number of
 * requests and takes copies of what was stored. A client can hold its reply before its request is
 * stored, so wait for the count before looking at the requests.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// A minimal HTTP receiver on 127.0.0.1 that records every request and answers with a fixed status.
// Started by its constructor, stopped by its destructor.
class LoopbackReceiver
{
public:
    struct Received
    {
        std::string requestLine;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };

    explicit LoopbackReceiver(int status = 200) : status(status)
    {
        // The port is left at 0, so bind picks a free one and getsockname reads it back. The
        // thread starts last because it uses the listener.
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 16) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("loopback receiver could not listen");
        boundPort = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
    }

    ~LoopbackReceiver()
    {
        // The thread sees the flag after its poll of at most 50 ms, or once the connection in hand
        // is done. The listener is closed only after the join, as the thread still polls it until
        // then.
        stopping = true;
        thread.join();
        ::close(listener);
    }

    int port() const { return boundPort; }

    std::vector<Received> requests() const
    {
        std::lock_guard guard(lock);
        return received;
    }

    // Waits until at least count requests have arrived; false when the time ran out.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, timeout, [&] { return received.size() >= count; });
    }

private:
    void serve()
    {
        while (!stopping)
        {
            pollfd p{ listener, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            handle(connection);
            ::close(connection);
        }
    }

    void handle(int connection)
    {
        std::string data;
        char buffer[65536];
        size_t headerEnd = std::string::npos;
        size_t needed = 0;
        // Bounds the whole read, so a client that stalls cannot hold the thread for good. If time
        // runs out or the peer closes after the headers, the request is still stored with the body
        // bytes that came.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd p{ connection, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const auto n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            data.append(buffer, static_cast<size_t>(n));
            // The total is worked out once, when the blank line first shows up. With the headers
            // ending at offset 34 and a declared length of 5, reading goes on until 34 + 4 + 5 =
            // 43 bytes are in.
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos)
                needed = headerEnd + 4 + contentLength(data.substr(0, headerEnd));
            if (headerEnd != std::string::npos && data.size() >= needed)
                break;
        }
        if (headerEnd == std::string::npos)
            return;

        Received r;
        const auto head = data.substr(0, headerEnd);
        const auto firstLineEnd = head.find("\r\n");
        r.requestLine = head.substr(0, firstLineEnd);
        size_t at = firstLineEnd == std::string::npos ? head.size() : firstLineEnd + 2;
        // Lines without a colon are skipped, and a repeated header keeps its last value.
        while (at < head.size())
        {
            auto end = head.find("\r\n", at);
            if (end == std::string::npos)
                end = head.size();
            const auto line = head.substr(at, end - at);
            const auto colon = line.find(':');
            if (colon != std::string::npos)
            {
                auto name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            at = end + 2;
        }
        r.body = data.substr(headerEnd + 4);

        const std::string reply =
            "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        {
            // The lock is released before the notify, so a woken waiter can take it at once.
            std::lock_guard guard(lock);
            received.push_back(std::move(r));
        }
        arrived.notify_all();
    }

    static size_t contentLength(const std::string& head)
    {
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        const auto at = lower.find("content-length:");
        // The name with its colon is 15 characters; stoul skips the blanks after it and stops at
        // the line end. Without the header the body counts as empty.
        return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
    }

    int status;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{ false };
    std::thread thread;
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<Received> received;
};
} // namespace testsupport

#pragma once

#include "vacore/PrivilegedHelper/WireFormat.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport
{
// A stand-in for the helper on a socket of the test's own: it reads request frames and answers each with
// what the test's function returns (nothing: no reply at all), after the delay the function asks for. One
// thread serves every connection, one after another, as the helper does. Records the requests it decoded
// and how many connections it accepted.
class FakeHelperSocket
{
public:
    using json = VACore::PrivilegedHelper::json;
    struct Answer
    {
        std::optional<json> reply;
        std::chrono::milliseconds delay{ 0 };
    };
    using Responder = std::function<Answer(const json& request)>;

    FakeHelperSocket(const std::filesystem::path& path, Responder responder) : responder(std::move(responder))
    {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0)
            throw std::runtime_error("cannot listen on " + path.string());
        worker = std::thread([this] { serve(); });
    }

    ~FakeHelperSocket()
    {
        stopping = true;
        worker.join();
        ::close(listener);
    }

    std::vector<json> requests() const
    {
        std::lock_guard lock(mutex);
        return received;
    }
    int connections() const { return accepted.load(); }

private:
    bool waitReadable(int fd)
    {
        while (!stopping)
        {
            pollfd p{ fd, POLLIN, 0 };
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void serve()
    {
        while (waitReadable(listener))
        {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++accepted;
            handle(connection);
            ::close(connection);
        }
    }

    void handle(int connection)
    {
        VACore::PrivilegedHelper::FrameReader reader;
        char buffer[65536];
        while (waitReadable(connection))
        {
            const auto n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            reader.append(buffer, static_cast<size_t>(n));
            while (auto body = reader.next())
            {
                auto dictionary = VACore::PrivilegedHelper::decodeDictionary(*body);
                if (!dictionary)
                    return;
                const auto request = VACore::PrivilegedHelper::XPCDictionaryToMessage(*dictionary);
                {
                    std::lock_guard lock(mutex);
                    received.push_back(request);
                }
                const auto answer = responder(request);
                std::this_thread::sleep_for(answer.delay);
                if (!answer.reply)
                    continue;
                VACore::PrivilegedHelper::Dictionary reply;
                VACore::PrivilegedHelper::MessageToXPCDictionary(*answer.reply, reply);
                const auto frame = VACore::PrivilegedHelper::encodeFrame(reply);
                // The client may have gone: the reply is then lost, as it is with the helper.
                (void)::send(connection, frame.data(), frame.size(), MSG_NOSIGNAL);
            }
        }
    }

    Responder responder;
    int listener = -1;
    std::thread worker;
    std::atomic<bool> stopping{ false };
    std::atomic<int> accepted{ 0 };
    mutable std::mutex mutex;
    std::vector<json> received;
};
} // namespace testsupport

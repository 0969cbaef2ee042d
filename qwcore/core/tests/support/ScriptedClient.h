#pragma once

#include "qwcore/core/Client.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace testsupport
{
// A client whose replies come from a function of the test; it records every request it was given, with its
// time-out and the moment it arrived.
class ScriptedClient : public VACore::PrivilegedHelper::Client
{
public:
    using json = VACore::PrivilegedHelper::json;
    using Answer = std::function<std::optional<json>(const json& request)>;

    struct Sent
    {
        json request;
        int timeout = 0;
        std::chrono::steady_clock::time_point at;
    };

    explicit ScriptedClient(Answer answer = {}) : answer(std::move(answer)) {}

    std::optional<json> sendMessage(const json& request, int timeoutMilliseconds) override
    {
        {
            std::lock_guard lock(mutex);
            sent.push_back({ request, timeoutMilliseconds, std::chrono::steady_clock::now() });
        }
        if (!answer)
            return std::nullopt;
        return answer(request);
    }

    std::vector<Sent> requests() const
    {
        std::lock_guard lock(mutex);
        return sent;
    }

    std::vector<std::string> commands() const
    {
        std::vector<std::string> names;
        for (const auto& s : requests())
            names.push_back(s.request.value("request", std::string()));
        return names;
    }

private:
    Answer answer;
    mutable std::mutex mutex;
    std::vector<Sent> sent;
};
} // namespace testsupport

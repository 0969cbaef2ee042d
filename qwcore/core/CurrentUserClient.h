#pragma once

#include "qwcore/core/Client.h"

#include <string>

namespace VACore::PrivilegedHelper
{
// Runs requests through the process-wide in-process server as the current user. Always answers: a
// failed command comes back as a reply whose "result" is false.
class CurrentUserClient final : public Client
{
public:
    explicit CurrentUserClient(std::string name);

    // The time-out is not used: the command runs on the caller's thread.
    std::optional<json> sendMessage(const json& request, int timeoutMilliseconds) override;

private:
    std::string name;
};
} // namespace VACore::PrivilegedHelper

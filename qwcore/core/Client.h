#pragma once

#include "vacore/PrivilegedHelper/Server.h"

#include <optional>

namespace VACore::PrivilegedHelper
{
// The application's one way to the command table: the privileged helper for folders the user may not
// write, or the same table run in process for folders the user may write.
class Client
{
public:
    virtual ~Client() = default;

    // Sends one request and returns its reply, or nothing when no usable reply was obtained.
    // timeoutMilliseconds < 0 waits without limit.
    virtual std::optional<json> sendMessage(const json& request, int timeoutMilliseconds) = 0;
};
} // namespace VACore::PrivilegedHelper

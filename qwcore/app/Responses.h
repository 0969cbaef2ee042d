#pragma once

#include "qwcore/api/AppUpdate.h"
#include "qwcore/api/Responses.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qwcore
{
// Where the account stands with the store.
enum class LoginState : std::int32_t
{
    LoggedOut = 0,
    LoggingIn = 1,
    LoggedIn = 2
};

// The outcome of a login: the store's text and whether it worked.
struct SimpleResponse
{
    SimpleResponse(bool success, std::string message) : message(std::move(message)), success(success) {}

    std::string message;
    bool success = false;
};

// The outcome of greeting the store, with the application update the store insists on, if any.
struct HelloResponse
{
    HelloResponse(bool success, std::string message) : message(std::move(message)), success(success) {}
    explicit HelloResponse(const Api::HelloResponse& reply)
        : message(reply.getErrorMessage()),
          success(reply.isSuccess()),
          requiredUpdate(reply.getRequiredUpdate())
    {}
    static HelloResponse fromApi(const Api::HelloResponse& reply) { return HelloResponse(reply); }

    std::optional<AppUpdate> getRequiredUpdate() const { return requiredUpdate; }

    std::string message;
    bool success = false;
    std::optional<AppUpdate> requiredUpdate;
};
} // namespace qwcore

/*
 * Hands each request straight to the process-wide CurrentUserServer and returns its reply, so the
 * command has run before sendMessage returns.
 */
#include "qwcore/core/CurrentUserClient.h"

#include "qwcore/core/CurrentUserServer.h"

namespace VACore::PrivilegedHelper
{
CurrentUserClient::CurrentUserClient(std::string name) : name(std::move(name)) {}

std::optional<json> CurrentUserClient::sendMessage(const json& request, int /*timeoutMilliseconds*/)
{
    return CurrentUserServer::instance().handleMessage(request);
}
} // namespace VACore::PrivilegedHelper

/*
 * Builds the in-process command server on the first instance() call; the constructor itself calls
 * run(), which just logs, so callers need no separate start.
 */
#include "qwcore/core/CurrentUserServer.h"

#include "vacore/Log.h"

namespace VACore::PrivilegedHelper
{
CurrentUserServer::CurrentUserServer()
{
    spdlog::info("Creating Normal user helper service");
    run();
}

int CurrentUserServer::run()
{
    spdlog::info("Starting normal user helper service");
    return 1;
}

void CurrentUserServer::shutdown() {}

CurrentUserServer& CurrentUserServer::instance()
{
    static CurrentUserServer server;
    return server;
}
} // namespace VACore::PrivilegedHelper

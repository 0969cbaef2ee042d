#pragma once

#include "vacore/PrivilegedHelper/Server.h"

namespace VACore::PrivilegedHelper
{
// The command table inside the application, run as the current user on the caller's thread.
class CurrentUserServer final : public Server
{
public:
    CurrentUserServer();
    ~CurrentUserServer() override = default;

    // Logs its start and returns 1; it serves through handleMessage and never blocks.
    int run() override;
    // Nothing: a "shutdown" only sets the flag, and the application keeps running.
    void shutdown() override;

    // The process-wide server, made on first use (also when first used from several threads at once)
    // and destroyed at process exit.
    static CurrentUserServer& instance();
};
} // namespace VACore::PrivilegedHelper

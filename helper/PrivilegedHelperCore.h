#pragma once

#include "vacore/PrivilegedHelper/HelperProgram.h"
#include "vacore/PrivilegedHelper/SocketServer.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VACore
{
struct HelperOptions
{
    std::optional<std::filesystem::path> socketPath;       // --socket PATH
    std::vector<std::filesystem::path> allowedExecutables; // --allow-exe PATH (repeatable)
};

// Nothing, and the reason in `error`, for an unknown option or one without its value.
std::optional<HelperOptions> parseHelperOptions(int argc, const char* const* argv, std::string& error);

// The installed application's program, which is always an authorised client.
std::filesystem::path installedApplicationProgram();

// The helper process: chooses the log, creates the socket server and runs it.
class PrivilegedHelperCore
{
public:
    PrivilegedHelperCore(const char* programPath, HelperOptions options);
    ~PrivilegedHelperCore();

    PrivilegedHelperCore(const PrivilegedHelperCore&) = delete;
    PrivilegedHelperCore& operator=(const PrivilegedHelperCore&) = delete;

    // The process's exit status: 0 after "shutdown", 1 when the service cannot be created.
    int run();

    // Asks a running helper to stop before its next request (for SIGTERM). Async-signal-safe.
    void terminate();

private:
    void setupLogger();
    void setupPrivilegedHelperServer();

    std::unique_ptr<PrivilegedHelper::SocketServer> server;
    juce::String logFile;
    bool hasServiceName = false;
    HelperOptions options;
};
} // namespace VACore

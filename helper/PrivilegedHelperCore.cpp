/*
 * Turns the command line into options and runs the helper process around one socket server.
 * Construction sets up the log before the server, because the server is handed the log file's path
 * and its setup already logs. Running first clears what earlier extractions left behind, then
 * stays in the server until that returns its status. Destruction goes the other way round, the
 * server first and the log last.
 */
#include "helper/PrivilegedHelperCore.h"

#include "helper/HelperLog.h"
#include "platform/SocketActivation.h"
#include "platform/SystemPlaces.h"
#include "vacore/Log.h"
#include "vacore/PrivilegedHelper/ApplicationLauncher.h"
#include "vacore/PrivilegedHelper/SafeFiles.h"

#include <unistd.h>

#ifndef VA_APPLICATION_NAME
#define VA_APPLICATION_NAME "Veltrane Audio"
#endif

namespace VACore
{
std::optional<HelperOptions> parseHelperOptions(int argc, const char* const* argv, std::string& error)
{
    HelperOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option != "--socket" && option != "--allow-exe")
        {
            error = "unknown option: " + option;
            return std::nullopt;
        }
        // Both options need a value, so "--socket" as the last argument or followed by an empty
        // one is refused. The value itself is not examined: in "--socket --allow-exe" the second
        // word becomes the socket path.
        if (i + 1 >= argc || std::string(argv[i + 1]).empty())
        {
            error = option + " needs a path";
            return std::nullopt;
        }
        // The increment steps over the value, so the loop does not read it as an option. A
        // repeated --socket replaces the earlier path, while each --allow-exe adds one.
        const std::filesystem::path value = argv[++i];
        if (option == "--socket")
            options.socketPath = value;
        else
            options.allowedExecutables.push_back(value);
    }
    return options;
}

std::filesystem::path installedApplicationProgram()
{
    const auto folder = platform::places::applicationsDir() / VA_APPLICATION_NAME;
    return PrivilegedHelper::applicationProgram(juce::File(juce::String(folder.string())))
        .getFullPathName()
        .toStdString();
}

// A null program path counts as empty text. The label may stand anywhere in it, so a full path to
// the installed tool matches too. Both setup calls read members set in the initialiser list.
PrivilegedHelperCore::PrivilegedHelperCore(const char* programPath, HelperOptions helperOptions)
    : hasServiceName(std::string(programPath != nullptr ? programPath : "").find(PrivilegedHelper::helperLabel)
                     != std::string::npos),
      options(std::move(helperOptions))
{
    setupLogger();
    setupPrivilegedHelperServer();
}

PrivilegedHelperCore::~PrivilegedHelperCore()
{
    // The server logs while it stops its work.
    server.reset();
    VACore::Log::shutdown();
}

void PrivilegedHelperCore::setupLogger()
{
    const auto file = HelperLog::logFileFor(hasServiceName);
    // Set before the folder is checked, so the server gets this path even when the log goes to
    // standard error.
    logFile = juce::String(file.string());
    const auto problem = HelperLog::prepareLogFolder(file.parent_path());
    if (problem.empty())
    {
        VACore::Log::setupLogging(Filesystem::Path(file.string()), "info", 250);
        return;
    }
    HelperLog::logToStandardError("info");
    spdlog::info("Unable to write log to standard location - exception: {}", problem);
}

void PrivilegedHelperCore::setupPrivilegedHelperServer()
{
    PrivilegedHelper::SocketServer::Endpoint endpoint;
    endpoint.socketPath = options.socketPath.value_or(platform::places::helperSocket());
    std::string problem;
    endpoint.passedSocket = platform::passedListeningSocket(&problem);
    // A problem with the passed socket is only logged; the server is still built, with the socket
    // path in the endpoint.
    if (!problem.empty())
        spdlog::error("Socket activation: {}", problem);

    platform::AuthorisedClients clients(::geteuid());
    clients.allow(installedApplicationProgram());
    for (const auto& executable : options.allowedExecutables)
        clients.allow(executable);
    for (const auto& executable : clients.allowed())
        spdlog::info("Authorised client: {}", executable.string());

    // Who may do what is polkit's to say, for the process that sends each request.
    spdlog::info("Authorising privileged requests through polkit");
    // The clients are moved into the server here, so the loop that logs them has to come before.
    server = std::make_unique<PrivilegedHelper::SocketServer>(std::move(endpoint), std::move(clients),
                                                              Filesystem::Path(logFile),
                                                              std::make_shared<platform::PolkitAuthority>());
}

int PrivilegedHelperCore::run()
{
    // What an extraction cut short (the helper killed) left in the shared folders goes before serving.
    PrivilegedHelper::SafeFiles::removeLeftStagingInRoots();
    return server->run();
}

void PrivilegedHelperCore::terminate()
{
    if (server)
        server->terminate();
}
} // namespace VACore

#include "vacore/PrivilegedHelper/SocketServer.h"

#include "platform/SystemPlaces.h"
#include "vacore/Log.h"
#include "vacore/PrivilegedHelper/ApplicationLauncher.h"
#include "vacore/Sentry/Sentry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VACore::PrivilegedHelper
{
namespace
{
// The crash reporting of the helper. The client names its own crash handler and report folder, but the helper
// runs as root: it neither creates folders nor runs programs at paths a client chooses. Its database is a fixed
// root-owned place and its handler its own; only the proxy and the consent are taken from the request.
json crashReportInit(const json& request, const juce::File& logFile)
{
    const int consent = request.at("crashReportConsent").get<int>();

    Orvane::Sentry::Options options;
    options.databasePath = juce::File(juce::String(platform::places::helperCrashReportsDir().string()));
    options.attachments = {logFile};
    if (request.contains(Request::crashReportProxyAddress))
        if (const auto proxy = parseProxyAddress(request.at(Request::crashReportProxyAddress).get<std::string>()))
        {
            options.proxyHost = proxy->host;
            options.proxyPort = proxy->port;
        }

    auto& sentry = Orvane::Sentry::getInstance();
    const bool started = sentry.initialise(options, true) == 0;
    sentry.setConsent(consent == 1);
    // Owner-only, also when the folder was there before.
    ::chmod(options.databasePath.getFullPathName().toRawUTF8(), 0700);
    return json{{resultId, started}};
}
} // namespace

std::optional<ProxyAddress> parseProxyAddress(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    ProxyAddress proxy;
    const auto colon = text.rfind(':');
    proxy.host = colon == std::string::npos ? text : text.substr(0, colon);

    std::string rest = text;
    const std::string hostColon = proxy.host + ":";
    for (auto at = rest.find(hostColon); at != std::string::npos; at = rest.find(hostColon))
        rest.erase(at, hostColon.size());
    errno = 0;
    const long port = std::strtol(rest.c_str(), nullptr, 10);
    proxy.port = (errno != 0 || port < INT_MIN || port > INT_MAX) ? 0 : static_cast<int>(port);
    return proxy;
}

SocketServer::SocketServer(Endpoint endpoint, platform::AuthorisedClients clients, const VACore::Filesystem::Path& logFile)
    : endpoint(std::move(endpoint)), clients(std::move(clients)), terminationFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    addEventHandler("crashReportInit",
                    [logFile = logFile.getFile()](const json& request) { return crashReportInit(request, logFile); });
}

SocketServer::~SocketServer()
{
    if (terminationFd >= 0)
        ::close(terminationFd);
}

int SocketServer::run()
{
    spdlog::info("Creating privileged helper service");
    if (endpoint.passedSocket)
    {
        spdlog::info("Listening on the socket passed in by systemd");
        listening.emplace(ListeningSocket::adopt(*endpoint.passedSocket));
    }
    else
    {
        std::string error;
        auto bound = ListeningSocket::bind(endpoint.socketPath, error);
        if (!bound)
        {
            spdlog::error("{}", error);
            spdlog::error("Unable to create Privileged Helper Service");
            return 1;
        }
        spdlog::info("Listening on {}", endpoint.socketPath.string());
        listening.emplace(std::move(*bound));
    }

    spdlog::info("Configuring connection event handler for helper");
    SocketTransport transport(
        listening->fd(), clients,
        [this](const json& request, const platform::PeerCredentials& peer) {
            removeOldUnzippers();
            return handleMessage(request, Requester{peer.uid, peer.gid, peer.pid});
        },
        terminationFd);

    spdlog::info("Resuming service");
    const auto end = transport.serve([this] { return isShutdownRequested(); });

    switch (end)
    {
    case SocketTransport::End::stopRequested: shutdown(); return 0;
    case SocketTransport::End::interrupted:
        spdlog::error("XPC_ERROR_TERMINATION_IMMINENT");
        listening.reset();
        return 0;
    case SocketTransport::End::failed: break;
    }
    listening.reset();
    return 1;
}

void SocketServer::shutdown()
{
    const auto relaunch = getRelaunchApplication();
    if (relaunch.application.isNotEmpty())
        startApplicationAs(juce::File(relaunch.application), relaunch.requester);
    listening.reset();
}

void SocketServer::terminate()
{
    if (terminationFd >= 0)
        SocketTransport::interrupt(terminationFd);
}
} // namespace VACore::PrivilegedHelper

#include "vacore/PrivilegedHelper/SocketServer.h"

#include "platform/SystemPlaces.h"
#include "vacore/Log.h"
#include "vacore/PrivilegedHelper/ApplicationLauncher.h"
#include "vacore/PrivilegedHelper/Authorisation.h"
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
//
// The helper serves every user of the machine: where its reports go (the proxy) is root's to say, and a
// user's consent counts only while no other user is being served. A user's request never replaces a
// running set-up (and so never a proxy root gave).
json crashReportInit(const json& request, const juce::File& logFile, bool fromRoot, bool consentCounts)
{
    const int consent = request.at("crashReportConsent").get<int>();
    auto& sentry = Orvane::Sentry::getInstance();
    if (!fromRoot && sentry.getClient() != nullptr)
    {
        if (consentCounts)
            sentry.setConsent(consent == 1);
        return json{ { resultId, true } };
    }

    Orvane::Sentry::Options options;
    options.databasePath = juce::File(juce::String(platform::places::helperCrashReportsDir().string()));
    options.attachments = { logFile };
    if (fromRoot && request.contains(Request::crashReportProxyAddress))
        if (const auto proxy = parseProxyAddress(request.at(Request::crashReportProxyAddress).get<std::string>()))
        {
            options.proxyHost = proxy->host;
            options.proxyPort = proxy->port;
        }

    // A refusal reaches the running client before it closes (closing sends what is pending), and the new
    // client starts with the consent given here: either would otherwise send under the consent stored before
    // (maybe another user's, from an earlier run).
    if (consentCounts && consent != 1 && sentry.getClient() != nullptr)
        sentry.setConsent(false);
    if (consentCounts)
        options.consent = consent == 1 ? 1 : 0;
    const bool started = sentry.initialise(options, true) == 0;
    // Owner-only, also when the folder was there before.
    ::chmod(options.databasePath.getFullPathName().toRawUTF8(), 0700);
    return json{ { resultId, started } };
}

std::string nameOf(const json& request)
{
    const auto it = request.is_object() ? request.find(requestId) : request.end();
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isTokenQuery(const std::string& name)
{
    return name == "zipStatus" || name == "zipBytesUnzipped" || name == "zipErrorMessage" || name == "zipFileName"
           || name == "zipStop";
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

SocketServer::SocketServer(Endpoint endpoint, platform::AuthorisedClients clients,
                           const VACore::Filesystem::Path& logFile)
    : SocketServer(std::move(endpoint), std::move(clients), logFile, std::make_shared<platform::PolkitAuthority>())
{}

SocketServer::SocketServer(Endpoint endpoint, platform::AuthorisedClients clients,
                           const VACore::Filesystem::Path& logFile, std::shared_ptr<platform::Authority> authority)
    : endpoint(std::move(endpoint)),
      clients(std::move(clients)),
      authority(std::move(authority)),
      terminationFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Root, or the user this helper runs as, speaks for the helper; any other user only for himself.
    const auto speaksForHelper = [](uid_t uid) { return uid == 0 || uid == ::geteuid(); };
    addEventHandler("crashReportInit", [this, speaksForHelper, logFile = logFile.getFile()](const json& request) {
        const auto uid = currentRequester().uid;
        const bool helpers = speaksForHelper(uid);
        return crashReportInit(request, logFile, helpers, helpers || !othersAreServed(uid));
    });
    addEventHandler("shutdown", [this, speaksForHelper](const json&) {
        spdlog::info("Shutdown Received");
        // The helper serves every user: one of them ends it only when nobody else is being served.
        const auto uid = currentRequester().uid;
        if (!speaksForHelper(uid) && othersAreServed(uid))
        {
            spdlog::info("Shutdown of uid {} declined: other users are being served", uid);
            return json{ { resultId, false } };
        }
        requestShutdown();
        return json{ { resultId, true } };
    });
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
        [this](const json& request, const platform::PeerCredentials& peer) { return handleFrom(request, peer); },
        terminationFd,
        SocketTransport::Authorisation{ [this](const json& request, const platform::PeerCredentials& peer) {
                                           return requiredAction(request, peer);
                                       },
                                        authority });

    spdlog::info("Resuming service");
    serving = &transport;
    const auto end = transport.serve([this] { return isShutdownRequested(); });
    serving = nullptr;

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

json SocketServer::handleFrom(const json& request, const platform::PeerCredentials& peer)
{
    removeOldUnzippers();
    return handleMessage(request, Requester{ peer.uid, peer.gid, peer.pid, peer.groups });
}

bool SocketServer::othersAreServed(uid_t uid)
{
    return (serving != nullptr && serving->hasConnectionsOfOtherUids(uid)) || zipTasks().hasRunningTaskOtherThan(uid);
}

std::optional<std::string> SocketServer::requiredAction(const json& request, const platform::PeerCredentials& peer)
{
    const auto name = nameOf(request);
    if (name == "version" || name == "crashReportInit")
        return std::nullopt;
    if (name == "installUpdate")
        return std::string(updateAction);
    // A user reaches only his own extractions; "shutdown" of a user ends the helper only when nobody else
    // is served (its handler decides): no question for either.
    if (isTokenQuery(name) || name == "shutdown")
        return std::nullopt;
    (void)peer;
    return std::string(writeAction);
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

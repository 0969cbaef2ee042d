/*
 * Splits the configured address text into its parts and builds the upload URL and the
 * authentication header from them; parsing yields either a complete value or nothing, so the two
 * builders check nothing themselves.
 */
#include "vacore/Sentry/Dsn.h"

namespace VACore::CrashReports
{
std::optional<Dsn> Dsn::parse(const std::string& text)
{
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    Dsn dsn;
    dsn.scheme = text.substr(0, schemeEnd);
    if (dsn.scheme != "https" && dsn.scheme != "http")
        return std::nullopt;
    const auto rest = text.substr(schemeEnd + 3);
    const auto at = rest.find('@');
    const auto slash = rest.find('/', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || slash == std::string::npos || at == 0)
        return std::nullopt;
    dsn.publicKey = rest.substr(0, at);
    if (const auto colon = dsn.publicKey.find(':'); colon != std::string::npos)
        dsn.publicKey.resize(colon); // a secret part is not used
    auto hostPort = rest.substr(at + 1, slash - at - 1);
    // The last colon starts a port only if no ']' follows it: "[::1]" is all host, while
    // "[::1]:9000" gives port 9000.
    if (const auto colon = hostPort.rfind(':');
        colon != std::string::npos && hostPort.find(']', colon) == std::string::npos)
    {
        const auto portText = hostPort.substr(colon + 1);
        // The five-digit limit also keeps std::stoi from overflowing.
        if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5)
            return std::nullopt;
        dsn.port = std::stoi(portText);
        hostPort.resize(colon);
    }
    dsn.host = hostPort;
    auto path = rest.substr(slash); // "/prefix/project"
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // "/errors/7" gives project "7" and prefix "/errors". A path of slashes alone is empty by now:
    // npos + 1 wraps to 0, and the empty project is refused below.
    const auto lastSlash = path.rfind('/');
    dsn.projectId = path.substr(lastSlash + 1);
    dsn.pathPrefix = path.substr(0, lastSlash);
    // The key ends up in a comma-separated header line, which a comma or line break would split.
    if (dsn.host.empty() || dsn.projectId.empty() || dsn.publicKey.empty()
        || dsn.publicKey.find_first_of(" ,\r\n") != std::string::npos)
        return std::nullopt;
    return dsn;
}

std::string Dsn::envelopeUrl() const
{
    std::string url = scheme + "://" + host;
    if (port != 0)
        url += ":" + std::to_string(port);
    return url + pathPrefix + "/api/" + projectId + "/envelope/";
}

std::string Dsn::authHeader() const
{
    return "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=" + std::string(clientName)
           + ", sentry_key=" + publicKey;
}
} // namespace VACore::CrashReports

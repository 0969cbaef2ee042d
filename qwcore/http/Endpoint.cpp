/*
 * Turns split URL parts into a connection target, and a target back into URL text.
 */
#include "qwcore/http/Endpoint.h"

#include <stdexcept>

namespace qwcore::Http
{
Endpoint Endpoint::fromUrl(const UrlParts& url)
{
    if (url.scheme != "https" && url.scheme != "http")
        throw std::logic_error("Malformed URL");
    const bool tls = url.scheme == "https";
    return Endpoint(url.host, url.port.empty() ? (tls ? "443" : "80") : url.port, tls);
}

std::string toUrl(const Endpoint& endpoint, const std::string& target)
{
    const bool defaultPort = endpoint.port.empty() || endpoint.port == (endpoint.useTls ? "443" : "80");
    return (endpoint.useTls ? "https://" : "http://") + endpoint.host + (defaultPort ? "" : ":" + endpoint.port)
           + target;
}
} // namespace qwcore::Http

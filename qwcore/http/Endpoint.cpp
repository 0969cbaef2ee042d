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
} // namespace qwcore::Http

#pragma once

#include "qwcore/http/ProxySettings.h"
#include "qwcore/http/UrlParts.h"

#include <string>

namespace qwcore::Http
{
// Where a request goes: host (no scheme, no port), port as decimal text, TLS or plain TCP, and the proxy.
struct Endpoint
{
    Endpoint() = default;
    // Every constructor leaves the proxy empty; the builder of a store endpoint copies settings in.
    Endpoint(std::string host, std::string port, bool useTls = true)
        : host(std::move(host)),
          port(std::move(port)),
          useTls(useTls)
    {}

    // "http" or "https" only (case-sensitive); the port defaults to 80 or 443. Any other scheme throws
    // std::logic_error "Malformed URL".
    static Endpoint fromUrl(const UrlParts& url);

    bool usesTls() const { return useTls; }

    std::string host;
    std::string port;
    bool useTls = true;
    ProxySettings proxy;
};

// "http(s)://host[:port]" followed by the target; the port is left out only when it is the scheme's default.
std::string toUrl(const Endpoint& endpoint, const std::string& target);
} // namespace qwcore::Http

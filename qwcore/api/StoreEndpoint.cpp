/*
 * Builds the endpoints of the store and its static content from the build settings, and tells
 * which hosts are this machine, which RequestRunner asks before a password may go out without TLS.
 */
#include "qwcore/api/StoreEndpoint.h"

#include "qwcore/http/StagingStore.h"

#include <arpa/inet.h>

#ifndef VA_STORE_HOST
#error "VA_STORE_HOST is set by the build"
#endif
#ifndef VA_STATIC_CONTENT_BASE
#error "VA_STATIC_CONTENT_BASE is set by the build"
#endif

namespace qwcore::Api
{
Http::Endpoint makeStoreEndpoint(bool useStaging, const Http::ProxySettings& proxy)
{
    Http::Endpoint endpoint(useStaging ? Http::stagingStoreHost() : std::string(VA_STORE_HOST), "443", true);
    endpoint.proxy = proxy;
    return endpoint;
}

Http::Endpoint makeStaticContentEndpoint() { return Http::Endpoint(VA_STATIC_CONTENT_BASE, "80", false); }

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    auto bare = host;
    // inet_pton does not accept the brackets of "[::1]".
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}
} // namespace qwcore::Api

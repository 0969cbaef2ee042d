#pragma once

#include <cstdint>
#include <string>

namespace qwcore::Http
{
// How connections reach the network: the proxy (empty address: none) and the transport to use
// (0 the HTTP layer's default order, 1 "curl", 2 "juce", 3 "asio").
struct ProxySettings
{
    std::string address;
    std::int32_t port = 0;
    std::int32_t downloader = 0;
    std::string username;
    // Kept in the secret store, never in the settings file or a log line.
    std::string password;
};
} // namespace qwcore::Http

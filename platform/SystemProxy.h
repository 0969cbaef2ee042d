#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The system's proxy, as the environment gives it.
namespace platform
{
// A proxy from the environment: host and, when given, port. Credentials in the variable are not taken.
struct SystemProxy
{
    std::string host;
    std::optional<std::int32_t> port;
};

// Reads one variable's value.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> processEnvironment(const char* name);

// Parses a proxy variable's value ("http://user:pw@host:3128/", "host:3128", "[::1]:8080"); empty when it
// names no host or its port is not a number from 1 to 65535.
std::optional<SystemProxy> parseProxyVariable(const std::string& value);

// The proxy variables that are set and not empty, in the order they are taken: "https_proxy" (else
// "HTTPS_PROXY"), then "http_proxy" (else "HTTP_PROXY").
std::vector<std::string> proxyVariables(const EnvironmentReader& environment);
} // namespace platform

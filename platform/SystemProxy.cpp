/*
 * Turns proxy environment variables into a host and an optional port. proxyVariables picks the raw
 * values through the reader it is given, which processEnvironment can serve as, and
 * parseProxyVariable takes one such value apart. The functions share no state, and each value is
 * parsed without regard to the others.
 */
#include "platform/SystemProxy.h"

#include <cstdlib>

namespace platform
{
std::optional<std::string> processEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::optional<SystemProxy> parseProxyVariable(const std::string& value)
{
    std::string rest = value;
    if (auto scheme = rest.find("://"); scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    if (auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);

    SystemProxy proxy;
    std::string portText;
    if (!rest.empty() && rest.front() == '[')
    {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        proxy.host = rest.substr(1, close - 1);
        const auto after = rest.substr(close + 1);
        if (!after.empty())
        {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    }
    else
    {
        const auto colon = rest.find(':');
        proxy.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            portText = rest.substr(colon + 1);
    }
    if (proxy.host.empty())
        return std::nullopt;
    // "host:" leaves the port unset and is still accepted.
    if (!portText.empty())
    {
        // Five digits give at most 99999, so std::stoi cannot overflow before the range check.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const int port = std::stoi(portText);
        if (port < 1 || port > 65535)
            return std::nullopt;
        proxy.port = port;
    }
    return proxy;
}

std::vector<std::string> proxyVariables(const EnvironmentReader& environment)
{
    std::vector<std::string> values;
    const char* kinds[][2] = { { "https_proxy", "HTTPS_PROXY" }, { "http_proxy", "HTTP_PROXY" } };
    for (const auto& names : kinds)
        for (const char* name : names)
            if (auto v = environment(name); v && !v->empty())
            {
                values.push_back(*v);
                break;
            }
    return values;
}
} // namespace platform

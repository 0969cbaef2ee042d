/*
 * Splits a URL into its parts with one regular expression, then cuts the authority at "@" and ":"
 * by hand.
 */
#include "qwcore/http/UrlParts.h"

#include "vacore/StringHelpers.h"

#include <regex>
#include <stdexcept>

namespace qwcore
{
UrlParts parseUrl(const std::string& text)
{
    static const std::regex expression(R"(^(([^:\/?#]+):)?(//([^\/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?)",
                                       std::regex::extended);
    std::smatch match;
    if (!std::regex_match(text, match, expression))
        throw std::logic_error("Malformed url " + text);

    UrlParts parts;
    parts.scheme = match[2].str();
    const std::string authority = match[4].str();
    parts.path = match[5].str();
    parts.query = match[7].str();
    parts.fragment = match[9].str();

    const auto pieces = VACore::split(authority, '@');
    std::string hostAndPort;
    if (pieces.size() >= 2)
    {
        hostAndPort = pieces[1];
        const auto credentials = VACore::split(pieces[0], ':');
        if (credentials.size() < 2)
            parts.user = pieces[0];
        else
        {
            parts.user = credentials[0];
            parts.password = credentials[1];
        }
    }
    else if (pieces.size() == 1)
        hostAndPort = pieces[0];

    const auto colon = hostAndPort.find(':');
    // Without a colon, find returns npos and substr takes the whole text as the host. With "h:80"
    // the host is "h", and removing "h:" leaves the port "80".
    parts.host = hostAndPort.substr(0, colon);
    if (colon != std::string::npos)
        parts.port = VACore::replaceAll(hostAndPort, parts.host + ":", "");
    return parts;
}
} // namespace qwcore

#pragma once

#include <string>

namespace qwcore
{
// The parts of a URL; a part that is absent is empty.
struct UrlParts
{
    std::string scheme; // without the ":"
    std::string user;
    std::string password;
    std::string host;
    std::string port;     // as text
    std::string path;     // with its leading "/"
    std::string query;    // without the "?"
    std::string fragment; // without the "#"
};

// Splits a URL with the expression of RFC 3986 appendix B, then cuts the authority into user, password,
// host and port. Throws std::logic_error "Malformed url <text>" when the text does not match.
UrlParts parseUrl(const std::string& text);
} // namespace qwcore

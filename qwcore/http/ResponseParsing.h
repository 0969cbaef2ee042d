#pragma once

#include "qwcore/http/Request.h"

#include <istream>
#include <map>
#include <string>

namespace qwcore::Http
{
// The HTTP/1.0 request head (and a POST's body) exactly as the own client sends it. Behind a proxy the
// target is absolute; `absoluteTarget` is false inside a CONNECT tunnel, where the origin sees the path.
std::string buildRequestText(const Request& request, bool absoluteTarget);

// The result of reading a status line.
struct StatusLine
{
    bool valid = false;
    std::uint32_t status = 0;
    std::string error; // "Invalid version <version>" or "Invalid response"
};

// Reads one status line ("HTTP/1.1 206 Partial Content") from the stream, consuming it.
StatusLine parseStatusLine(std::istream& in);

// Response header lines, read up to the empty line. The first line with a name wins; names are matched
// exactly, case included; a missing name reads as empty.
class ResponseHeaders
{
public:
    explicit ResponseHeaders(std::istream& in);

    std::string get(const std::string& name) const;

private:
    std::map<std::string, std::string> values;
};

// A Content-Length value: 0 when empty; anything but a decimal number throws std::invalid_argument.
std::uint64_t parseContentLength(const std::string& value);
} // namespace qwcore::Http

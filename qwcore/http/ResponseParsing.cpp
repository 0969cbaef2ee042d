/*
 * Turns a Request into the text sent on the wire and takes a response head apart again. For a
 * response, parseStatusLine() comes first and ResponseHeaders second on the same stream, each
 * consuming just its own lines, so what remains is the body. Bad status lines are returned as a
 * result, whereas a bad Content-Length throws.
 */
#include "qwcore/http/ResponseParsing.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace qwcore::Http
{
namespace
{
constexpr const char* blanks = " \t\n\r\f\v";

// Also removes the "\r" that getline leaves at the line end: " 500\r" becomes "500".
std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

bool isDefaultPort(const std::string& port) { return port == "80" || port == "443"; }
} // namespace

std::string buildRequestText(const Request& request, bool absoluteTarget)
{
    const auto& endpoint = request.getEndpoint();
    const bool post = request.getMethod() == Request::Method::Post;
    std::string text = post ? "POST " : "GET ";
    if (absoluteTarget && !endpoint.proxy.address.empty())
    {
        text += endpoint.useTls ? "https://" : "http://";
        text += endpoint.host;
        if (!isDefaultPort(endpoint.port))
            text += ":" + endpoint.port;
    }
    text += request.getPath() + " HTTP/1.0\r\n";
    text += "Host: " + endpoint.host + "\r\n";
    text += "Accept: */*\r\n";
    // An open-ended range: a start of 1000 gives "bytes=1000-", everything from offset 1000 on.
    if (!post && request.getRangeStart() != 0)
        text += "Range: bytes=" + std::to_string(request.getRangeStart()) + "-\r\n";
    // RequestEngine takes the end of the stream as the end of the body, so the server has to close
    // the connection.
    text += "Connection: close\r\n";
    if (post)
    {
        text += "Content-Type: application/x-www-form-urlencoded\r\n";
        text += "Content-Length: " + std::to_string(request.getBody().size()) + "\r\n";
    }
    for (const auto& header : request.getHeaders())
        text += header.name + ": " + header.value + "\r\n";
    text += "\r\n";
    if (post)
        text += request.getBody();
    return text;
}

StatusLine parseStatusLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line);
    std::string version;
    fields >> version;
    StatusLine result;
    if (version.size() < 5 || version.compare(0, 5, "HTTP/") != 0)
    {
        result.error = "Invalid version " + version;
        return result;
    }
    std::uint32_t status = 0;
    std::string reason;
    // The reason text is read but not kept. Something must follow the number, though the "\r" is
    // enough: "HTTP/1.1 200\r" is valid.
    if (!(fields >> status) || !std::getline(fields, reason))
    {
        result.error = "Invalid response";
        return result;
    }
    result.valid = true;
    result.status = status;
    return result;
}

ResponseHeaders::ResponseHeaders(std::istream& in)
{
    std::string line;
    while (std::getline(in, line) && !line.empty() && line != "\r")
    {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Splits at the first colon only, so a value such as a time keeps its own colons.
        values.emplace(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
}

std::string ResponseHeaders::get(const std::string& name) const
{
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

std::uint64_t parseContentLength(const std::string& value)
{
    if (value.empty())
        return 0;
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole text must be digits: "12x" stops early and throws, as does a number too large for
    // 64 bits.
    if (ec != std::errc() || end != value.data() + value.size())
        throw std::invalid_argument("Invalid Content-Length " + value);
    return length;
}
} // namespace qwcore::Http

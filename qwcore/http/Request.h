#pragma once

#include "qwcore/http/Endpoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qwcore::Http
{
struct Header
{
    std::string name;
    std::string value;

    bool operator==(const Header&) const = default;
};

// What is sent: method, endpoint, extra headers (in the order added, duplicates allowed), the target path
// (with its leading "/" and any query), a POST's form body and the byte offset a GET resumes from.
class Request
{
public:
    enum class Method : std::int32_t
    {
        Get = 0,
        Post = 1
    };

    Request(Method method, Endpoint endpoint, std::string path);

    // rangeStart 0 asks for the whole resource.
    static Request makeGet(const Endpoint& endpoint, const std::string& path, std::uint64_t rangeStart);
    // A POST to the staging store over TLS carries the staging access header first, when a credential is set.
    static Request makePost(const Endpoint& endpoint, const std::string& path, const std::string& body);

    void addHeader(Header header) { headers.push_back(std::move(header)); }

    Method getMethod() const { return method; }
    const Endpoint& getEndpoint() const { return endpoint; }
    const std::string& getPath() const { return path; }
    const std::string& getBody() const { return body; }
    std::vector<Header> getHeaders() const { return headers; }
    std::uint64_t getRangeStart() const { return rangeStart; }
    // A download that has written part of the body moves it on, so a transport taking over resumes there.
    void setRangeStart(std::uint64_t offset) { rangeStart = offset; }

private:
    Method method;
    Endpoint endpoint;
    std::vector<Header> headers;
    std::string path;
    std::string body;
    std::uint64_t rangeStart = 0;
};
} // namespace qwcore::Http

/*
 * Builds GET and POST requests as self-contained values for a transport to send later; the one
 * header added here is the staging credential, which goes on a POST to the staging host over TLS.
 */
#include "qwcore/http/Request.h"

#include "qwcore/http/StagingStore.h"

#include <juce_core/juce_core.h>

namespace qwcore::Http
{
Request::Request(Method method, Endpoint endpoint, std::string path)
    : method(method),
      endpoint(std::move(endpoint)),
      path(std::move(path))
{}

Request Request::makeGet(const Endpoint& endpoint, const std::string& path, std::uint64_t rangeStart)
{
    Request request(Method::Get, endpoint, path);
    request.rangeStart = rangeStart;
    return request;
}

Request Request::makePost(const Endpoint& endpoint, const std::string& path, const std::string& body)
{
    Request request(Method::Post, endpoint, path);
    request.body = body;
    // The credential opens the staging store to whoever holds it: never over plain TCP.
    if (endpoint.useTls && endpoint.host == stagingStoreHost())
    {
        // A missing credential is no error: the POST then goes out without the header, and the
        // server decides.
        const auto credential = stagingCredential();
        if (!credential.empty())
            request.addHeader(
                { "Authorization",
                  "Basic " + juce::Base64::toBase64(credential.data(), credential.size()).toStdString() });
    }
    return request;
}
} // namespace qwcore::Http

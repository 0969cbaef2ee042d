/*
 * Takes one store request from its data to a parsed Response. A password check can end the run
 * before anything is sent; otherwise one SynchronousRequester serves both the first attempt and a
 * possible second one.
 */
#include "qwcore/api/RequestRunner.h"

#include "qwcore/api/StoreEndpoint.h"
#include "qwcore/api/SynchronousRequester.h"

#include <spdlog/spdlog.h>

namespace qwcore::Api
{
namespace
{
bool carriesPassword(const nlohmann::json& data)
{
    // For data that is not an object, find gives end(), so it counts as carrying no password.
    const auto it = data.find("password");
    return it != data.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}
} // namespace

RequestRunner::RequestRunner(Http::HttpInterface* connectionToUse, Http::Endpoint endpointToUse)
    : connection(connectionToUse),
      endpoint(std::move(endpointToUse))
{}

Response RequestRunner::run(const RequestData& request)
{
    if (!endpoint.usesTls() && !isLoopbackHost(endpoint.host) && carriesPassword(request.data))
    {
        spdlog::error("Not sending the password to {} without TLS", endpoint.host);
        return Response(Http::Outcome::failure(0, "The password is sent only over TLS"), {});
    }

    SynchronousRequester requester(connection, endpoint);
    requester.setTimeout(timeout);
    auto outcome = requester.request(request.method, request.data.dump());
    // A request that changes the account is not repeated: the store may have carried out the first one.
    if (outcome.isTimedOut() && !changesAccount(request.method))
        outcome = requester.request(request.method, request.data.dump());
    // The requester empties its reply stream when a request starts, so a repeated attempt leaves
    // no text of the first one here.
    return Response(outcome, requester.getResponseText());
}
} // namespace qwcore::Api

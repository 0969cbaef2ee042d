#include "qwcore/api/Response.h"

#include "vacore/JsonNesting.h"

#include <spdlog/spdlog.h>

namespace qwcore::Api
{
Response::Response(Http::Outcome transferOutcome, const std::string& replyText) : outcome(std::move(transferOutcome))
{
    if (!outcome.isCompleted())
    {
        errorMessage = "Are you connected to the internet?";
        return;
    }
    try
    {
        // Bounded before anything is built: every reply model copies the body.
        body = VACore::parseBoundedJson(replyText);
    }
    catch (const nlohmann::json::parse_error&)
    {
        errorMessage = "The JSON response was invalid";
        return;
    }
    if (!body.is_object())
        return;
    if (const auto it = body.find("status"); it != body.end() && !it->is_null())
        success = it->get<bool>();
    if (const auto it = body.find("error_message"); it != body.end() && !it->is_null())
        errorMessage = it->get<std::string>();
}

void Response::failForMissingMember(const std::string& key)
{
    spdlog::error("Store reply without \"{}\"", key);
    success = false;
    errorMessage = "The store's reply lacks \"" + key + "\"";
}
} // namespace qwcore::Api

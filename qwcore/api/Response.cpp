#include "qwcore/api/Response.h"

#include "vacore/JsonNesting.h"

#include <spdlog/spdlog.h>

namespace qwcore::Api
{
namespace
{
const char* const invalidReply = "The JSON response was invalid";
} // namespace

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
    catch (const nlohmann::json::exception&)
    {
        errorMessage = invalidReply;
        return;
    }
    bool statusGiven = false;
    if (body.is_object())
    {
        if (const auto it = body.find("status"); it != body.end() && !it->is_null())
        {
            success = it->get<bool>();
            statusGiven = true;
        }
        if (const auto it = body.find("error_message"); it != body.end() && !it->is_null())
            errorMessage = it->get<std::string>();
    }
    // A reply that says neither whether it succeeded nor why not is no reply of the store's: an empty reason
    // would be all the user sees.
    if (!statusGiven && errorMessage.empty())
        errorMessage = invalidReply;
}

void Response::failForMissingMember(const std::string& key)
{
    spdlog::error("Store reply without \"{}\"", key);
    success = false;
    errorMessage = "The store's reply lacks \"" + key + "\"";
}
} // namespace qwcore::Api

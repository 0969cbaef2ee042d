#pragma once

#include "qwcore/http/Outcome.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qwcore::Api
{
// The envelope of every store reply: the parsed body, the store's "error_message", the transfer's
// outcome and the store's "status". Every reply model starts with these.
class Response
{
public:
    Response() = default;
    // A transfer that did not complete gives "Are you connected to the internet?"; a text that is not
    // JSON (a number beyond the range of double included), JSON nested deeper than any reply, and a reply
    // without a "status" (or with a null one) that gives no "error_message" either, "The JSON response was
    // invalid". A "status" or "error_message" of the wrong type throws the JSON library's type error.
    Response(Http::Outcome outcome, const std::string& replyText);

    bool isSuccess() const { return success; }
    const std::string& getErrorMessage() const { return errorMessage; }
    const Http::Outcome& getOutcome() const { return outcome; }
    const nlohmann::json& getBody() const { return body; }

protected:
    // Marks a successful reply that lacks a member the store always sends as a failed one.
    void failForMissingMember(const std::string& key);

    nlohmann::json body;
    std::string errorMessage;
    Http::Outcome outcome;
    bool success = false;
};
} // namespace qwcore::Api

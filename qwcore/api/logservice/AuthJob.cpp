#include "qwcore/api/logservice/AuthJob.h"

#include "qwcore/api/logservice/LogServiceAddresses.h"
#include "qwcore/core/Utilities.h"
#include "vacore/JsonNesting.h"

#include <nlohmann/json.hpp>
#include "vacore/Log.h"

#include <algorithm>
#include <string>

namespace qwcore
{
namespace
{
juce::URL exchangeUrl(bool staging)
{
    return LogService::authBaseUrl(staging).getChildURL("login-tokens").getChildURL("exchange");
}

// The parser quotes what it last read, which in a cut-off reply is the token itself: only its own words
// reach the log.
std::string withoutQuotedInput(const std::string& message)
{
    const auto quoted = message.find("; last read:");
    return quoted == std::string::npos ? message : message.substr(0, quoted);
}

// A token goes into a header line of its own; one with a line break or other control bytes would add lines.
bool fitsInAHeader(const std::string& token)
{
    return std::none_of(token.begin(), token.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}
} // namespace

AuthJob::AuthJob(juce::String token, std::uint64_t person, bool stagingFlag, ResultFunction onResult,
                 std::optional<juce::URL> requestUrl)
    : RequestJob("AuthJob", requestUrl ? *requestUrl : exchangeUrl(stagingFlag), 1),
      loginToken(std::move(token)),
      personId(person),
      staging(stagingFlag),
      result(std::move(onResult))
{
    success = [this](const juce::String& reply, int) { readReply(reply); };
    failure = [this] {
        if (result)
            result(*this, std::nullopt);
    };
}

juce::URL AuthJob::getRequestUrl()
{
    // The token is form-encoded: as stored, a "&", "+" or "=" in it would change the fields the service reads.
    const std::string body =
        "user_id=" + std::to_string(personId) + "&login_token=" + urlEncode(loginToken.toStdString());
    return url.withPOSTData(juce::String(body));
}

juce::String AuthJob::getExtraHeaders() { return "X-Veltrane-Client-Id: " + LogService::clientId(staging) + "\r\n"; }

void AuthJob::readReply(const juce::String& reply)
{
    std::optional<juce::String> token;
    try
    {
        const auto value = VACore::parseBoundedJson(reply.toStdString());
        if (value.is_object())
        {
            const auto member = value.find("access_token");
            if (member != value.end() && member->is_string())
            {
                const auto text = member->get<std::string>();
                if (fitsInAHeader(text))
                    token = juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
                else
                    spdlog::error("The access token holds control characters; it is not used");
            }
        }
    }
    catch (const std::exception& e)
    {
        spdlog::error("Error parsing JSON: {}", withoutQuotedInput(e.what()));
        token.reset();
    }
    if (result)
        result(*this, token);
}
} // namespace qwcore

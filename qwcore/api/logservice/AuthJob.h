#pragma once

#include "qwcore/api/logservice/RequestJob.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace qwcore
{
// Exchanges the stored login token for an access token at the auth service.
class AuthJob : public RequestJob
{
public:
    using ResultFunction = std::function<void(AuthJob& job, std::optional<juce::String> accessToken)>;

    // Without a URL the auth service of the environment is asked.
    AuthJob(juce::String loginToken, std::uint64_t personId, bool staging, ResultFunction onResult,
            std::optional<juce::URL> url = std::nullopt);

    juce::URL getRequestUrl() override;
    juce::String getExtraHeaders() override;

private:
    void readReply(const juce::String& reply);

    juce::String loginToken;
    std::uint64_t personId;
    bool staging;
    ResultFunction result;
};
} // namespace qwcore

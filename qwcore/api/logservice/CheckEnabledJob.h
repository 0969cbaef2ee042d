#pragma once

#include "qwcore/api/logservice/RequestJob.h"

#include <functional>
#include <optional>

namespace qwcore
{
// Asks the log service whether it wants logs: status 200 means yes, anything else no.
class CheckEnabledJob : public RequestJob
{
public:
    using ResultFunction = std::function<void(CheckEnabledJob& job, bool enabled)>;

    // Without a URL the log service of the environment is asked.
    CheckEnabledJob(bool staging, juce::String accessToken, ResultFunction onResult,
                    std::optional<juce::URL> url = std::nullopt);

    juce::String getExtraHeaders() override;

private:
    bool staging;
    juce::String accessToken;
    ResultFunction result;
};
} // namespace qwcore

/*
 * Sends a body-less GET and reduces its outcome to one bool. The constructor wires the base
 * class's success and failure functions to the result function; the request itself runs when a
 * pool thread calls the inherited runJob, which asks getExtraHeaders for the client identifier and
 * the bearer token.
 */
#include "qwcore/api/logservice/CheckEnabledJob.h"

#include "qwcore/api/logservice/LogServiceAddresses.h"

namespace qwcore
{
CheckEnabledJob::CheckEnabledJob(bool stagingFlag, juce::String token, ResultFunction onResult,
                                 std::optional<juce::URL> requestUrl)
    : RequestJob("CheckEnabledJob",
                 requestUrl ? *requestUrl : LogService::logBaseUrl(stagingFlag).getChildURL("logs-enabled"), 0),
      staging(stagingFlag),
      accessToken(std::move(token)),
      result(std::move(onResult))
{
    // Only a 200 reaches the success function; the body says nothing more.
    success = [this](const juce::String&, int) {
        if (result)
            result(*this, true);
    };
    // An error status, a broken connection and a stopped job all arrive here as false, so a
    // receiver that must tell a stop apart asks job.shouldExit().
    failure = [this] {
        if (result)
            result(*this, false);
    };
}

juce::String CheckEnabledJob::getExtraHeaders()
{
    return "X-Veltrane-Client-Id: " + LogService::clientId(staging) + "\r\n" + "Authorization: Bearer " + accessToken
           + "\r\n";
}
} // namespace qwcore

#pragma once

#include "qwcore/http/CURLConnector.h"
#include "qwcore/http/Endpoint.h"
#include "qwcore/http/HttpInterface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace qwcore::Api
{
// The text from the first "{" through the last "}" (to the end when no "}" follows); empty without "{".
std::string trimToJsonObject(const std::string& text);

// The largest store reply taken, on every transport: far above the largest product list, far below what would
// strain memory. A longer reply fails the request.
constexpr std::size_t maxReplyBytes = 32u << 20;

// Whether a store method changes the customer's account (a reset spends one of the account's resets): such
// a request is sent at most once, never again over another transport or in a retry.
bool changesAccount(const std::string& method);

// Carries one store request: POSTs the form body to "/api/" of the endpoint over libcurl, then the JUCE
// URL stream, then the given connection (the own HTTP client), as the endpoint's transport choice
// allows, and keeps the reply text.
class SynchronousRequester
{
public:
    // The connection is borrowed; it must outlive the requester.
    SynchronousRequester(Http::HttpInterface* connection, Http::Endpoint endpoint);

    // The stall limit of every transport: a step that makes no progress for this long ends; each
    // transport's connection set-up (TCP and TLS) gets this long too, at most 30 seconds. A stop of the
    // calling thread's transfer-abort scope ends any step within about a second, also during a handshake.
    void setTimeout(std::uint64_t milliseconds) { timeout = milliseconds; }
    Http::Outcome request(const std::string& method, const std::string& json);
    std::string getResponseText() const { return replyStream.str(); }

private:
    std::string address() const;
    Http::Outcome viaCurl(const std::string& body);
    Http::Outcome viaJuce(const std::string& body);
    Http::Outcome viaConnection(const std::string& body);

    std::stringstream replyStream;
    Http::HttpInterface* connection;
    Http::Endpoint endpoint;
    std::uint64_t timeout = 5000;
    bool stepSentRequest = false;             // the last transport tried got the request out
    std::atomic<bool> replyTooLarge{ false }; // the last transport's reply passed maxReplyBytes
    std::unique_ptr<Http::CURLConnector<SynchronousRequester>> curl;
};
} // namespace qwcore::Api

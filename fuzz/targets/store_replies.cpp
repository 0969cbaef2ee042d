// Every reply model of the store, from the raw reply text through the same envelope, bounds and member checks
// as a real reply, each built as its request builds it; then the log service's token exchange reply, and
// the HTTP head as the own transport reads it. A model may throw (a refusal, a member of the wrong type):
// the program's callers catch std::exception, so anything else escaping, a crash or a sanitizer report is a
// fault.
#include "fuzz/FuzzSupport.h"
#include "qwcore/api/Responses.h"
#include "qwcore/api/logservice/AuthJob.h"
#include "qwcore/http/ResponseParsing.h"

#include <sstream>

namespace
{
using namespace qwcore;

// The token exchange's reply goes through the job's own success function, as after a 200.
class ExchangeReply : public AuthJob
{
public:
    ExchangeReply()
        : AuthJob("token", 1, false, [](AuthJob&, std::optional<juce::String> token) {
              if (token && token->containsAnyOf("\r\n"))
                  __builtin_trap(); // a token that would add header lines must never come out
          })
    {}

    void receive(const juce::String& reply) { success(reply, 200); }
};

template <typename Model>
void build(const Api::Response& envelope)
{
    try
    {
        const Model model(envelope);
        (void)model.isSuccess();
    }
    catch (const std::exception&)
    {}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(fuzzsupport::bytes(data, size));

    // The envelope: what every caller gets, whether or not a model is built on it.
    std::optional<Api::Response> envelope;
    try
    {
        envelope.emplace(Http::Outcome::completed(200), text);
    }
    catch (const std::exception&)
    {}
    if (envelope)
    {
        build<Api::HelloResponse>(*envelope);
        build<Api::LoginResponse>(*envelope);
        build<Api::GetPrivResponse>(*envelope);
        build<Api::LibrariesResponse>(*envelope);
        build<Api::LibraryResponse>(*envelope);
        build<Api::LibraryPayloadResponse>(*envelope);
        build<Api::PartUrlResponse>(*envelope);
        build<Api::AdminPartUrlResponse>(*envelope);
        build<Api::OrvaneSettingsResponse>(*envelope);
        build<Api::RequestLibraryResponse>(*envelope);
        build<Api::AdminGetLibraryResponse>(*envelope);
        build<Api::AdminStageManifestResponse>(*envelope);
    }

    ExchangeReply exchange;
    exchange.receive(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));

    // The head of a reply to the own transport: status line, header lines, the body's length.
    std::istringstream head(text);
    (void)Http::parseStatusLine(head);
    const Http::ResponseHeaders headers(head);
    try
    {
        (void)Http::parseContentLength(headers.get("Content-Length"));
    }
    catch (const std::invalid_argument&)
    {}
    return 0;
}

#pragma once

#include "qwcore/api/RequestData.h"
#include "qwcore/api/Response.h"
#include "qwcore/http/Endpoint.h"
#include "qwcore/http/HttpInterface.h"

#include <cstdint>

namespace qwcore::Api
{
// One run of one store request, repeated once when the first attempt times out.
class RequestRunner
{
public:
    // The connection is borrowed for the run.
    RequestRunner(Http::HttpInterface* connection, Http::Endpoint endpoint);

    void setTimeout(std::uint64_t milliseconds) { timeout = milliseconds; }
    // Data that cannot be serialised throws the JSON library's type error before anything is sent. A
    // password is sent only over TLS or to this machine; otherwise the request fails unsent.
    Response run(const RequestData& request);

private:
    Http::HttpInterface* connection;
    Http::Endpoint endpoint;
    std::uint64_t timeout = 30000;
};
} // namespace qwcore::Api

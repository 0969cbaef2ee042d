#pragma once

#include "qwcore/http/HttpInterface.h"

#include <memory>

namespace qwcore::Http
{
class RequestEngine;

// The own HTTP/1.0 client over asio, with TLS through OpenSSL: one request at a time, each on a fresh
// connection ("Connection: close"), the body handed to the data callback as it arrives.
class Http : public HttpInterface
{
public:
    // Starts the client's I/O thread.
    Http();
    // Stops and joins the I/O thread; destroy a client only when no request runs on it.
    ~Http() override;

    std::uint64_t bytesTransferred() override;
    // Blocks until the request has ended; calls on one client must not overlap. A proxy address that is
    // not an http or https URL throws std::logic_error before anything is sent.
    Outcome request(const Request& request, DataCallback onData, StartedCallback onStarted) override;
    void cancel() override;
    bool connectionMade() override;

private:
    std::unique_ptr<RequestEngine> engine;
};
} // namespace qwcore::Http

namespace qwcore
{
// The connection-making function the core gives its connection factory.
std::unique_ptr<Http::HttpInterface> makeHttp();
} // namespace qwcore

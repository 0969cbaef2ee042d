#pragma once

#include "qwcore/http/Outcome.h"
#include "qwcore/http/ProxySettings.h"
#include "qwcore/http/Request.h"

#include <asio/streambuf.hpp>

#include <cstdint>
#include <functional>

namespace qwcore::Http
{
// One connection of a transport: runs one request at a time, handing the body to the data callback as
// it arrives.
class HttpInterface
{
public:
    // (status, byte count, the buffer holding the received bytes): the callee consumes what it uses;
    // what it leaves is offered again with the next call.
    using DataCallback = std::function<void(StatusCode, unsigned long, asio::streambuf*)>;
    using StartedCallback = std::function<void()>;

    virtual ~HttpInterface() = default;

    virtual std::uint64_t bytesTransferred() = 0;
    // Blocks until the request has ended.
    virtual Outcome request(const Request& request, DataCallback onData, StartedCallback onStarted) = 0;
    // Stops the running request; safe from any thread.
    virtual void cancel() = 0;
    // Whether the running request's connection is made (TCP, the proxy's tunnel and TLS) and it is being sent
    // or answered. A connection that cannot tell answers true.
    virtual bool connectionMade() { return true; }

    // Assigned by the connection factory.
    ProxySettings proxy;
};
} // namespace qwcore::Http

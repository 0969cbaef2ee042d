/*
 * Runs one HTTP/1.0 exchange as a chain of asynchronous asio steps on a single I/O thread while
 * the caller waits in run(). run() resets the per-request state and posts startResolve(); each
 * handler then checks its result and starts the next step: resolve, connect, optional tunnel and
 * handshake, write, status line, headers, body reads until the stream ends. Outcomes pass through
 * finish(), which fulfils the promise run() waits on. The generation number and the ended flag
 * turn late completions into no-ops, and the mutex covers cancelling, ending and replacing the
 * promise or the sockets.
 */
#include "qwcore/http/RequestEngine.h"

#include "qwcore/http/ResponseParsing.h"
#include "qwcore/http/TlsContext.h"
#include "qwcore/http/UrlParts.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>
#include <spdlog/spdlog.h>

#include <istream>
#include <ostream>
#include <stdexcept>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace qwcore::Http
{
namespace
{
// A body read completes after this many bytes (or at the end of the stream): fewer, larger callbacks.
constexpr std::size_t bodyReadMinimum = 16384;
} // namespace

// The work guard keeps io.run() from returning while no request is pending, so one thread serves
// every later run(). The thread starts in the body, once io, work and resolver exist.
RequestEngine::RequestEngine() : work(asio::make_work_guard(io)), resolver(io)
{
    thread = std::thread([this] { ioLoop(); });
}

// stop() makes io.run() return without waiting for pending handlers, which ends ioLoop(). The join
// must come before the members are destroyed, because handlers on that thread use them.
RequestEngine::~RequestEngine()
{
    work.reset();
    io.stop();
    if (thread.joinable())
        thread.join();
}

void RequestEngine::ioLoop()
{
    // Only a normal return of io.run() leaves the loop. After a handler has thrown, run() may be
    // called again without restarting the context, so the engine stays usable for the next
    // request.
    for (;;)
    {
        try
        {
            spdlog::debug("running IO service on this thread");
            io.run();
            spdlog::debug("IO service stopped running on this thread");
            return;
        }
        catch (const std::exception& e)
        {
            // A step that throws still releases the caller waiting for its request.
            spdlog::error("Unhandled exception in thread, what={}", e.what());
            finish(Outcome::failure(ErrorNumber::transport, e.what()));
        }
    }
}

// Wraps a completion handler so that a late completion of an earlier request does nothing.
#define VA_STEP(member)                                                                                                \
    [this, g = generation.load()](auto&&... args) {                                                                    \
        if (g == generation.load() && !ended)                                                                          \
            member(std::forward<decltype(args)>(args)...);                                                             \
    }

// Must not be called from a handler on the I/O thread, which would then wait for itself. Calls
// must not overlap either, since the per-request fields are reset here without a lock.
Outcome RequestEngine::run(const Request& newRequest, HttpInterface::DataCallback callback,
                           HttpInterface::StartedCallback onStarted)
{
    setState(accepted);
    request = std::make_unique<Request>(newRequest);
    onData = std::move(callback);
    stopping = false;
    // Counts from the resume offset, while bodyBytes counts this response alone: a GET resumed at
    // 1000 that receives 500 bytes ends with transferred 1500 and bodyBytes 500, and only the
    // latter is compared with Content-Length.
    transferred = newRequest.getMethod() == Request::Method::Get ? newRequest.getRangeStart() : 0;
    bodyBytes = 0;
    contentLength = 0;
    hasContentLength = false;
    headersDone = false;
    status = 400;
    // A failed or stopped request can leave bytes behind; they would be read as the start of the
    // next response or sent ahead of the next request.
    responseBuffer.consume(responseBuffer.size());
    headBuffer.consume(headBuffer.size());
    requestBuffer.consume(requestBuffer.size());

    setState(resolving);
    const auto& endpoint = newRequest.getEndpoint();
    std::string host = endpoint.host;
    std::string port = endpoint.port;
    const bool viaProxy = !endpoint.proxy.address.empty();
    if (viaProxy)
    {
        // The proxy's own port field is not used: its address says where it listens.
        const auto proxy = Endpoint::fromUrl(parseUrl(endpoint.proxy.address));
        host = proxy.host;
        port = proxy.port;
    }
    // Only TLS needs the tunnel: a plain request is sent to the proxy itself, with an absolute
    // target.
    tunnel = viaProxy && endpoint.useTls;
    verifyHost = endpoint.host;

    std::future<Outcome> result;
    {
        // finish() fulfils the promise while holding this mutex, and the waiting caller can wake
        // before that call has returned. Taking the lock here keeps a quick next run() from
        // replacing the promise under it. The new generation disables handlers still queued from
        // earlier requests.
        std::lock_guard guard(mutex);
        promise = std::promise<Outcome>();
        result = promise.get_future();
        ended = false;
        ++generation;
    }
    asio::post(io, [this, g = generation.load(), host, port] { startResolve(g, host, port); });
    // onStarted runs on the calling thread with the request already queued. If it throws, the
    // request must end before the exception leaves, because onData may refer to the caller's
    // locals.
    try
    {
        onStarted();
    }
    catch (...)
    {
        cancel();
        result.wait();
        throw;
    }
    return result.get();
}

// The flag is set first and the pending operation aborted second, so a cancel is noticed either
// way: a waiting operation completes with operation_aborted, and a step between operations finds
// the flag in proceed(). Further calls for the same request do nothing.
void RequestEngine::cancel()
{
    std::lock_guard guard(mutex);
    if (stopping.exchange(true))
        return;
    // Sockets are touched on the I/O thread only.
    asio::post(io, [this, g = generation.load()] {
        // By the time this runs the request may have ended or a new one begun, which must not be
        // aborted in its place.
        if (g != generation.load() || ended)
            return;
        asio::error_code ignored;
        resolver.cancel();
        if (tlsStream)
            tlsStream->lowest_layer().cancel(ignored);
        if (socket)
            socket->cancel(ignored);
    });
}

void RequestEngine::startResolve(std::uint64_t g, std::string host, std::string port)
{
    if (g != generation.load() || ended)
        return;
    // Catches a cancel() that came after run() cleared the flag but before there was any operation
    // to abort.
    if (stopping)
        return complete(asio::error::operation_aborted);
    // address_configured leaves out address families the machine has no non-loopback address for,
    // such as IPv6 on a host with IPv4 only.
    resolver.async_resolve(host, port, asio::ip::tcp::resolver::address_configured, VA_STEP(onResolved));
}

// Replaces the connection of the previous request with a fresh socket or TLS stream, then tries
// the resolved addresses in turn until one accepts.
void RequestEngine::onResolved(const asio::error_code& ec, const asio::ip::tcp::resolver::results_type& results)
{
    setState(resolved);
    if (!proceed(ec))
        return;
    peer = results.begin()->endpoint();
    setState(connecting);
    {
        // An exception thrown below releases this lock on its way to ioLoop(), so finish() can
        // take the same non-recursive mutex there and end the request as a transport failure.
        std::lock_guard guard(mutex);
        asio::error_code ignored;
        if (tlsStream)
            tlsStream->lowest_layer().close(ignored);
        if (socket)
            socket->close(ignored);
        tlsStream.reset();
        socket.reset();
        if (request->getEndpoint().useTls)
        {
            tlsContext = sharedTlsContext();
            tlsStream = std::make_unique<TlsStream>(io, *tlsContext);
            SSL* ssl = tlsStream->native_handle();
            // The certificate must name the origin, also when a proxy carries the connection.
            asio::error_code notAnAddress;
            asio::ip::make_address(verifyHost, notAnAddress);
            // No parse error means that verifyHost is an IP literal. It is matched against the
            // certificate's address entries and gets no server name extension, which is defined
            // for host names only. A host name is matched as a name and also sent in the
            // handshake, so that a server with several certificates can choose one.
            if (!notAnAddress)
            {
                if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), verifyHost.c_str()) != 1)
                    throw std::runtime_error("Invalid peer address " + verifyHost);
            }
            else
            {
                // Refuses certificate patterns such as "w*.example.com"; a whole-label
                // "*.example.com" still matches.
                SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                if (SSL_set1_host(ssl, verifyHost.c_str()) != 1)
                    throw std::runtime_error("Invalid peer name " + verifyHost);
                if (SSL_set_tlsext_host_name(ssl, verifyHost.c_str()) != 1)
                    throw std::runtime_error("Invalid server name " + verifyHost);
            }
        }
        else
            socket = std::make_unique<asio::ip::tcp::socket>(io);
    }
    // For TLS this is the TCP socket below the stream, which has to be connected before a
    // handshake can start.
    auto& lowest = tlsStream ? tlsStream->lowest_layer() : *socket;
    // Typed, so that the range form of the connect is chosen.
    asio::async_connect(lowest, results,
                        [this, g = generation.load()](const asio::error_code& ec, const asio::ip::tcp::endpoint& e) {
                            if (g == generation.load() && !ended)
                                onConnected(ec, e);
                        });
}

// There are three ways on: plain TCP writes the request at once, direct TLS shakes hands first,
// and TLS through a proxy asks for the tunnel before its handshake.
void RequestEngine::onConnected(const asio::error_code& ec, const asio::ip::tcp::endpoint&)
{
    setState(connected);
    if (!proceed(ec))
        return;
    if (!tlsStream)
        return startWrite();
    tlsStream->lowest_layer().set_option(asio::ip::tcp::no_delay(true));
    if (tunnel)
        sendTunnelRequest();
    else
        startHandshake();
}

// Through a proxy, TLS runs end to end with the origin inside a CONNECT tunnel.
void RequestEngine::sendTunnelRequest()
{
    const auto& endpoint = request->getEndpoint();
    const auto authority = endpoint.host + ":" + endpoint.port;
    std::ostream out(&requestBuffer);
    out << "CONNECT " << authority << " HTTP/1.0\r\nHost: " << authority << "\r\n\r\n";
    // Written to the TCP socket below the TLS stream, since the proxy reads CONNECT in clear text
    // and no handshake has taken place yet.
    asio::async_write(tlsStream->next_layer(), requestBuffer, VA_STEP([this](const asio::error_code& ec, std::size_t) {
                          if (proceed(ec))
                              asio::async_read_until(tlsStream->next_layer(), headBuffer, "\r\n\r\n",
                                                     VA_STEP(onTunnelReply));
                      }));
}

void RequestEngine::onTunnelReply(const asio::error_code& ec, std::size_t)
{
    if (headTooLong(ec) || !proceed(ec))
        return;
    std::istream in(&headBuffer);
    const auto line = parseStatusLine(in);
    ResponseHeaders ignored(in);
    // Any 2xx answer opens the tunnel; 407 / 100 gives 4, which counts as a refusal.
    if (!line.valid || line.status / 100 != 2)
    {
        const auto text = "Http proxy refused the tunnel: " + (line.valid ? std::to_string(line.status) : line.error);
        spdlog::error(text);
        return finish(Outcome::failure(ErrorNumber::transport, text));
    }
    // The origin's response head is read into this same buffer, so nothing of the proxy's reply
    // may remain.
    headBuffer.consume(headBuffer.size());
    startHandshake();
}

void RequestEngine::startHandshake()
{
    setState(handshaking);
    tlsStream->async_handshake(asio::ssl::stream_base::client, VA_STEP([this](const asio::error_code& ec) {
                                   setState(handshaken);
                                   if (proceed(ec))
                                       startWrite();
                               }));
}

void RequestEngine::startWrite()
{
    setState(writing);
    std::ostream out(&requestBuffer);
    out << buildRequestText(*request, !tunnel);
    onStream([this](auto& stream) { asio::async_write(stream, requestBuffer, VA_STEP(onWritten)); });
}

void RequestEngine::onWritten(const asio::error_code& ec, std::size_t)
{
    setState(written);
    if (!proceed(ec))
        return;
    setState(readingStatus);
    // The read may run past the line end; the surplus stays in headBuffer, where the header step
    // looks for it.
    onStream([this](auto& stream) { asio::async_read_until(stream, headBuffer, "\r\n", VA_STEP(onStatusLine)); });
}

void RequestEngine::onStatusLine(const asio::error_code& ec, std::size_t)
{
    setState(statusReceived);
    if (headTooLong(ec) || !proceed(ec))
        return;
    std::istream in(&headBuffer);
    const auto line = parseStatusLine(in);
    if (!line.valid)
    {
        const auto text = "Http status validation failed: " + line.error;
        spdlog::error(text);
        return finish(Outcome::failure(ErrorNumber::badStatusLine, text));
    }
    status = static_cast<std::int32_t>(line.status);
    setState(readingHeaders);
    // A response without header lines: its empty line follows the status line directly.
    const auto pending = headBuffer.data();
    const auto* bytes = static_cast<const char*>(pending.data());
    if (pending.size() >= 2 && bytes[0] == '\r' && bytes[1] == '\n')
        return onHeaders({}, 0);
    onStream([this](auto& stream) { asio::async_read_until(stream, headBuffer, "\r\n\r\n", VA_STEP(onHeaders)); });
}

void RequestEngine::onHeaders(const asio::error_code& ec, std::size_t)
{
    setState(headersReceived);
    if (headTooLong(ec) || !proceed(ec))
        return;
    std::istream in(&headBuffer);
    const ResponseHeaders headers(in);
    // What came with the head belongs to the body.
    const auto bodyStart = asio::buffer_copy(responseBuffer.prepare(headBuffer.size()), headBuffer.data());
    responseBuffer.commit(bodyStart);
    headBuffer.consume(bodyStart);
    const auto length = headers.get("Content-Length");
    // A malformed value throws out of this handler, and ioLoop() then ends the request as a
    // transport failure.
    contentLength = parseContentLength(length);
    // Zero is a valid length, so a separate flag tells it from a missing header.
    hasContentLength = !length.empty();
    headersDone = true;

    if (!headers.get("Via").empty() || !headers.get("X-Amz-Cf-Id").empty())
        spdlog::info("Response from {}", peerText());
    if (const auto v = headers.get("Last-Modified"); !v.empty())
        spdlog::info("Last-Modified: " + v);
    if (const auto v = headers.get("ETag"); !v.empty())
        spdlog::info("ETag: " + v);
    if (const auto v = headers.get("Via"); !v.empty())
        spdlog::info("Via: " + v);
    if (const auto v = headers.get("X-Amz-Cf-Id"); !v.empty())
        spdlog::info("X-Amz-Cf-Id: {}", v);
    if (const auto v = headers.get("X-Cache"); !v.empty())
        spdlog::info("X-Cache: {}", v);

    // A small body may have arrived whole with the head; readBody() then only meets the end of the
    // stream.
    if (responseBuffer.size() > 0)
        deliver(responseBuffer.size());
    // Passed no error, this only catches a cancel() made meanwhile, for instance by the data
    // callback.
    if (proceed({}))
        readBody();
}

void RequestEngine::readBody()
{
    setState(readingBody);
    onStream([this](auto& stream) {
        asio::async_read(stream, responseBuffer, asio::transfer_at_least(bodyReadMinimum), VA_STEP(onBody));
    });
}

void RequestEngine::onBody(const asio::error_code& ec, std::size_t bytes)
{
    setState(bodyReceived);
    // Delivered before ec is judged, because the last read can bring data and the end together: a
    // remaining 300 bytes arrive with eof, short of the 16384 minimum.
    if (bytes > 0)
        deliver(bytes);
    if (proceed(ec))
        readBody();
}

// The callback gets the whole buffer and has to consume what it used; bytes it leaves stay in
// front of the next piece.
void RequestEngine::deliver(std::size_t bytes)
{
    transferred += bytes;
    bodyBytes += bytes;
    onData(status, static_cast<unsigned long>(bytes), &responseBuffer);
}

// Has to be asked before proceed(), which would report the same error as a general one.
bool RequestEngine::headTooLong(const asio::error_code& ec)
{
    // A full head buffer ends the search for the line end with "not found".
    if (ended || ec != asio::error::not_found)
        return false;
    fail(ec, "Http response head longer than " + std::to_string(maxResponseHead) + " bytes", ErrorNumber::transport);
    return true;
}

// An error is judged before a pending cancel, so a response that reaches its end while stopping is
// set still counts as completed if it is whole.
bool RequestEngine::proceed(const asio::error_code& ec)
{
    if (ended)
        return false;
    if (ec)
    {
        complete(ec);
        return false;
    }
    if (stopping)
    {
        complete(asio::error::operation_aborted);
        return false;
    }
    return true;
}

// stream_truncated is a TLS peer closing without its close notification, so endOfStream() has to
// judge it too. An abort counts as stopped only when cancel() asked for it.
void RequestEngine::complete(const asio::error_code& ec)
{
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        endOfStream(ec);
    else if (ec == asio::error::operation_aborted && stopping)
        finish(Outcome::stopped());
    else if (ec == asio::error::operation_aborted)
        fail(ec, "Http operation was aborted without being stopped by the client", ErrorNumber::transport);
    else
        fail(ec, "Http error", ErrorNumber::transport);
}

// The end of the stream is the end of an HTTP/1.0 body, but only a whole one counts: a response cut before
// its head, or with fewer (or more) body bytes than its Content-Length, fails. Without a Content-Length
// only a TLS close notification (or an empty body) tells a whole body from a cut one.
void RequestEngine::endOfStream(const asio::error_code& ec)
{
    if (!headersDone)
        return fail(ec, "Http connection closed before the response head", ErrorNumber::transport);
    // With a Content-Length of 500, exactly 500 body bytes complete the request; 499 or 501 fail
    // it.
    const bool whole = hasContentLength ? bodyBytes == contentLength : (ec == asio::error::eof || bodyBytes == 0);
    if (whole)
        finish(Outcome::completed(status));
    else
        fail(ec, "Http error", ErrorNumber::lengthMismatch);
}

// Logs before calling finish(), because that releases the caller, whose next run() resets the
// fields read here.
void RequestEngine::fail(const asio::error_code& ec, const std::string& message, std::int32_t errorNumber)
{
    spdlog::error(message);
    spdlog::error("ec: {}", ec.value());
    spdlog::error("message: {}", ec.message());
    spdlog::error("request state: {}", state.load());
    spdlog::error("ip: {}", peerText());
    // Only an answer has a status: before its status line the number would be made up.
    if (state.load() >= readingHeaders)
        spdlog::error("status: {}", status);
    spdlog::error("content length: {}", contentLength);
    spdlog::error("transferred: {}", transferred.load());
    if (errorNumber == ErrorNumber::lengthMismatch)
    {
        spdlog::error("short read detected");
        spdlog::error("content length does not match bytes transferred");
    }
    else
        spdlog::error("unknown error");
    finish(Outcome::failure(errorNumber, message));
}

// The first outcome wins; a second set_value on the same promise would throw. ended is set before
// the sockets close, so handlers aborted by the close do nothing.
void RequestEngine::finish(Outcome outcome)
{
    std::lock_guard guard(mutex);
    if (ended)
        return;
    ended = true;
    asio::error_code ignored;
    if (tlsStream)
        tlsStream->lowest_layer().close(ignored);
    if (socket)
        socket->close(ignored);
    promise.set_value(std::move(outcome));
}

std::string RequestEngine::peerText() const { return peer.address().to_string(); }
} // namespace qwcore::Http
#undef VA_STEP

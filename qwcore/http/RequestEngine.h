#pragma once

#include "qwcore/http/HttpInterface.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/streambuf.hpp>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qwcore::Http
{
// The network side of the own HTTP/1.0 client: one request at a time over a fresh connection, every step
// on one I/O thread of its own.
class RequestEngine
{
public:
    // Starts the I/O thread.
    RequestEngine();
    // Stops the I/O context and joins the thread; a request still running is abandoned.
    ~RequestEngine();
    RequestEngine(const RequestEngine&) = delete;
    RequestEngine& operator=(const RequestEngine&) = delete;

    // Blocks until the request has ended. A malformed proxy address throws before anything is sent.
    Outcome run(const Request& request, HttpInterface::DataCallback onData, HttpInterface::StartedCallback onStarted);
    void cancel();
    std::uint64_t bytesTransferred() const { return transferred.load(); }
    // The running request is past its connection set-up (TCP, tunnel, TLS): it is being written or answered.
    bool connectionMade() const { return state.load() >= writing; }

    // The step a request is in, as logged when it fails.
    enum State : std::int32_t
    {
        accepted = 1,
        resolving,
        resolved,
        connecting,
        connected,
        handshaking,
        handshaken,
        writing,
        written,
        readingStatus,
        statusReceived,
        readingHeaders,
        headersReceived,
        readingBody,
        bodyReceived
    };

private:
    using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

    // The longest response head (status line and headers) taken, as libcurl's limit for a header.
    static constexpr std::size_t maxResponseHead = 100 * 1024;

    void ioLoop();
    void startResolve(std::uint64_t generation, std::string host, std::string port);
    void onResolved(const asio::error_code& ec, const asio::ip::tcp::resolver::results_type& results);
    void onConnected(const asio::error_code& ec, const asio::ip::tcp::endpoint& endpoint);
    void sendTunnelRequest();
    void onTunnelReply(const asio::error_code& ec, std::size_t);
    void startHandshake();
    void startWrite();
    void onWritten(const asio::error_code& ec, std::size_t);
    void onStatusLine(const asio::error_code& ec, std::size_t);
    void onHeaders(const asio::error_code& ec, std::size_t);
    void readBody();
    void onBody(const asio::error_code& ec, std::size_t bytes);

    // The test after every asynchronous step: false when the request has ended.
    bool proceed(const asio::error_code& ec);
    // A head that filled its buffer without ending fails the request; true when it did.
    bool headTooLong(const asio::error_code& ec);
    void complete(const asio::error_code& ec);
    void endOfStream(const asio::error_code& ec);
    void fail(const asio::error_code& ec, const std::string& message, std::int32_t errorNumber);
    void finish(Outcome outcome);
    void deliver(std::size_t bytes);
    std::string peerText() const;
    void setState(State s) { state.store(s); }

    template <typename Operation>
    void onStream(Operation&& operation)
    {
        if (tlsStream)
            operation(*tlsStream);
        else
            operation(*socket);
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::ip::tcp::resolver resolver;
    std::shared_ptr<asio::ssl::context> tlsContext;
    std::unique_ptr<TlsStream> tlsStream;
    std::unique_ptr<asio::ip::tcp::socket> socket;

    std::unique_ptr<Request> request;
    HttpInterface::DataCallback onData;
    std::atomic<bool> stopping{ false };
    std::atomic<std::uint64_t> transferred{ 0 };
    std::uint64_t bodyBytes = 0; // this response's body bytes
    bool hasContentLength = false;
    bool headersDone = false;
    bool tunnel = false; // TLS through a proxy: CONNECT first, then the handshake with the origin
    std::promise<Outcome> promise;
    bool ended = true;
    std::atomic<std::uint64_t> generation{ 0 };
    std::uint64_t contentLength = 0;
    std::int32_t status = 400;
    // The status line and header lines are read here, capped: a server that never ends its head fails the
    // request instead of filling memory.
    asio::streambuf headBuffer{ maxResponseHead };
    asio::streambuf responseBuffer{};
    asio::streambuf requestBuffer;
    std::string verifyHost; // the name the certificate must carry
    asio::ip::tcp::endpoint peer;
    std::atomic<std::int32_t> state{ 0 };
    std::mutex mutex;

    std::thread thread;
};
} // namespace qwcore::Http

/*
 * Checks an HTTP client end to end: requests go over loopback connections to servers that answer
 * from a JSON script, and the tests compare the bytes sent, the body bytes delivered and the
 * outcome. Direct requests run through `fetch`, those under a stall time-out through `startSync`,
 * and both gather the body in the data callback and hand back a `Result`. Failures are told apart
 * by error code: 1 for a bad status line, 2 for a body that does not fit its announced length, and
 * 0 for failed connections, TLS or proxy set-up and unusable heads. Cancel and stop tests run the
 * request on a second thread and interrupt it from the test thread. TLS tests point VA_CA_FILE at
 * a test CA made for the run.
 */
#include "qwcore/http/Http.h"
#include "qwcore/http/ResponseParsing.h"
#include "qwcore/http/SynchronousHttp.h"

#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

namespace
{
using namespace qwcore::Http;
using qwcore::OutcomeType;
using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::LoopbackServer;
using testsupport::TestCertificates;
using Clock = std::chrono::steady_clock;

// What a request brought back: the outcome and every body byte the data callback consumed.
struct Result
{
    Outcome outcome;
    std::string body;
    std::vector<StatusCode> statuses; // one per data callback
};

// Runs one request to its end on the calling thread. The callbacks hold `result` by reference,
// which works because `request` hands back the outcome, so the local outlives the last callback.
Result fetch(HttpInterface& client, const Request& request)
{
    Result result;
    result.outcome = client.request(
        request,
        [&](StatusCode status, unsigned long count, asio::streambuf* buffer) {
            // `count` covers just the bytes new in this call, while the buffer may also hold bytes
            // an earlier call left behind, so the buffer can be larger but not smaller.
            EXPECT_LE(count, buffer->size());
            const auto data = buffer->data();
            result.body.append(static_cast<const char*>(data.data()), data.size());
            // Everything must be consumed: bytes left in the buffer are offered again with the
            // next call and would be appended to `body` twice.
            buffer->consume(buffer->size());
            result.statuses.push_back(status);
        },
        [] {});
    return result;
}

// The port is read from the running server, so the server must exist before the endpoint is built.
// `host` matters beyond the connection: it becomes the Host header, and over TLS the certificate
// must match it.
Endpoint endpointOf(const LoopbackServer& server, const std::string& host = "127.0.0.1", bool tls = false)
{
    return Endpoint(host, std::to_string(server.port()), tls);
}

// A throw-away certificate for `name` only, signed by the test CA (so only its name is wrong).
struct CertificateFor
{
    // Issues the certificate with the openssl command line in three steps: key and signing
    // request, an extension file with the name, then the signature by the CA whose ca.pem and
    // ca.key lie next to each other. The name goes into the subjectAltName as well as the CN,
    // since host checks use the former when it is present.
    CertificateFor(const TestCertificates& ca, const std::string& name)
    {
        const auto dir = ca.caFile().parent_path().string();
        const std::string script = "set -e; cd '" + folder.path().string()
                                   + "'; "
                                     "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "
                                     "server.key -out server.csr "
                                     "-subj /CN="
                                   + name
                                   + " 2>/dev/null; "
                                     "printf 'subjectAltName = DNS:"
                                   + name
                                   + "\\n' > ext; "
                                     "openssl x509 -req -in server.csr -CA '"
                                   + dir + "/ca.pem' -CAkey '" + dir
                                   + "/ca.key' -set_serial 7 -days 2 "
                                     "-extfile ext -out server.pem 2>/dev/null";
        // `set -e` ends the script at the first failing command, so a missing openssl or an
        // unreadable CA key shows up here as a non-zero exit and not later as a puzzling TLS
        // failure.
        if (testsupport::runTool({ "/bin/sh", "-c", script }) != 0)
            throw std::runtime_error("could not issue a certificate");
    }
    // Being a member, it is constructed before the constructor body runs, which the script relies
    // on when it changes into it. The tests take server.pem and server.key from here.
    testsupport::TempFolder folder;
};

TEST(HttpRequestText, GetWithRangeAndPostWithBodyAndHeaderAreSentByteForByte)
{
    // The single scripted reply answers all three requests below; its status plays no part in what
    // is compared.
    LoopbackServer server(json::array({ { { "status", 206 }, { "body", "x" } } }));
    Http client;

    ASSERT_TRUE(fetch(client, Request::makeGet(endpointOf(server), "/file?a=1", 1000)).outcome.isCompleted());
    auto post = Request::makePost(endpointOf(server), "/api/", "request=ping");
    post.addHeader({ "X-Veltrane-Client-Id", "abc" });
    ASSERT_TRUE(fetch(client, post).outcome.isCompleted());
    // A range start of 0 means the whole file, so no Range header may be sent; the first request,
    // starting at 1000, must send "bytes=1000-".
    ASSERT_TRUE(fetch(client, Request::makeGet(endpointOf(server), "/whole", 0)).outcome.isCompleted());

    // The requests are made one after another, so the index is the order of the calls above.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "GET /file?a=1 HTTP/1.0\r\n"
                           "Host: 127.0.0.1\r\n"
                           "Accept: */*\r\n"
                           "Range: bytes=1000-\r\n"
                           "Connection: close\r\n"
                           "\r\n");
    // Added headers come after the generated ones, and Content-Length is the byte count of the
    // body: "request=ping" is 7 + 1 + 4 = 12.
    EXPECT_EQ(requests[1], "POST /api/ HTTP/1.0\r\n"
                           "Host: 127.0.0.1\r\n"
                           "Accept: */*\r\n"
                           "Connection: close\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 12\r\n"
                           "X-Veltrane-Client-Id: abc\r\n"
                           "\r\n"
                           "request=ping");
    EXPECT_EQ(requests[2], "GET /whole HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

TEST(HttpRequestText, PlainRequestThroughAProxyCarriesTheAbsoluteTargetAndAHostWithoutPort)
{
    LoopbackServer proxy(json::array({ { { "status", 200 }, { "body", "via proxy" } } }));
    struct Case
    {
        std::string port;
        std::string requestLine;
    };
    // Port 80 is the default for http and is left out of the absolute target, while 8443 has to
    // stay in it. The Host line is the same for both.
    for (const auto& c : { Case{ "80", "GET http://store.invalid/api/ HTTP/1.0" },
                           Case{ "8443", "GET http://store.invalid:8443/api/ HTTP/1.0" } })
    {
        SCOPED_TRACE(c.port);
        // Names under .invalid do not resolve, so the request can complete only if the client
        // connects to the proxy and leaves the target's name to it.
        Endpoint endpoint("store.invalid", c.port, false);
        endpoint.proxy.address = "http://127.0.0.1:" + std::to_string(proxy.port());
        endpoint.proxy.port = 1; // not used: the address says where the proxy listens
        Http client;
        const auto result = fetch(client, Request::makeGet(endpoint, "/api/", 0));
        ASSERT_TRUE(result.outcome.isCompleted()) << result.outcome.message;
        EXPECT_EQ(result.body, "via proxy");
        const auto lines = testsupport::headLines(proxy.requests().back());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.requestLine);
        EXPECT_EQ(lines[1], "Host: store.invalid");
    }
}

TEST(HttpRequestText, AProxyAddressThatIsNoHttpUrlThrowsBeforeAnythingIsSent)
{
    // No server is started: the address is rejected while the request is being prepared. The error
    // comes out as an exception and not as an `Outcome`, and `SynchronousHttp` must let it through
    // to its caller as well.
    Endpoint endpoint("store.invalid", "443", true);
    endpoint.proxy.address = "socks5://127.0.0.1:1080";
    Http client;
    EXPECT_THROW(fetch(client, Request::makeGet(endpoint, "/", 0)), std::logic_error);
    SynchronousHttp sync(client);
    EXPECT_THROW(sync.start(
                     Request::makeGet(endpoint, "/", 0), [](StatusCode, unsigned long, asio::streambuf*) {}, [] {}),
                 std::logic_error);
}

TEST(HttpResponse, StatusLinesAreJudgedAndTheStatusBelongsToThisResponse)
{
    struct Case
    {
        std::string raw;
        OutcomeType type;
        // Left unset when the outcome must report no HTTP status at all. Since a 200 precedes each
        // case on the same client, a status kept from that request would show up here.
        std::optional<StatusCode> status;
        // 1 when a status line arrived but is not acceptable, 0 when the head is incomplete or its
        // Content-Length is not a number; unset for completed requests. A 404 is a completed
        // request too: the client reports the status and does not judge it.
        std::optional<std::int32_t> error;
        std::string message;
    };
    const Case cases[] = {
        { "HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\n\r\nabc", OutcomeType::completed, 206, {}, "" },
        { "HTTP/1.0 404 Not Found\r\n\r\nmissing", OutcomeType::completed, 404, {}, "" },
        { "ICY 200 OK\r\n\r\n", OutcomeType::error, {}, 1, "Http status validation failed: Invalid version ICY" },
        { "HTTP/1.1 abc\r\n\r\n", OutcomeType::error, {}, 1, "Http status validation failed: Invalid response" },
        // Closed before a status line, or in the middle of the head: no response, not the last one's status.
        { "", OutcomeType::error, {}, 0, "Http connection closed before the response head" },
        { "HTTP/1.1 200 OK\r\nContent-Le",
          OutcomeType::error,
          {},
          0,
          "Http connection closed before the response head" },
        { "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n",
          OutcomeType::error,
          {},
          0,
          "Invalid Content-Length 12abc" },
    };
    json replies = json::array({ { { "path", "/first" }, { "status", 200 }, { "body", "fine" } } });
    // Replies are chosen by path, so case 3 is served at "/3" however often "/first" is fetched in
    // between.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        replies.push_back({ { "path", "/" + std::to_string(i) }, { "raw", cases[i].raw } });
    LoopbackServer server(replies);

    Http client;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        // Every case on the same client, each after a good response.
        ASSERT_TRUE(fetch(client, Request::makeGet(endpointOf(server), "/first", 0)).outcome.isCompleted());
        const auto result = fetch(client, Request::makeGet(endpointOf(server), "/" + std::to_string(i), 0));
        EXPECT_EQ(result.outcome.type, c.type);
        EXPECT_EQ(result.outcome.getHttpStatus(), c.status);
        EXPECT_EQ(result.outcome.getErrorCode(), c.error);
        EXPECT_EQ(result.outcome.message, c.message);
    }
}

TEST(HttpResponse, HeadersFirstNameWinsAndNamesAreMatchedExactly)
{
    // One head covers four rules: of two ETag lines the first counts, "content-length" is not
    // found under "Content-Length", blanks and tabs around a value are trimmed, and parsing ends
    // right after the empty line.
    std::istringstream in("ETag: \"one\"\r\nETag: \"two\"\r\ncontent-length: 5\r\nX-Cache:  Hit \t\r\n\r\nbody");
    const ResponseHeaders headers(in);
    EXPECT_EQ(headers.get("ETag"), "\"one\"");
    EXPECT_EQ(headers.get("Content-Length"), "");
    EXPECT_EQ(headers.get("X-Cache"), "Hit");
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "body"); // the head is consumed, the body is not
}

// The body's length is judged against this response's Content-Length, whatever the range start, and over
// TLS a close without notification is accepted only when the counts agree.
TEST(HttpResponse, BodyIsWholeOnlyWhenItMatchesItsContentLength)
{
    TestCertificates certificates;
    testsupport::ScopedEnvironment env("VA_CA_FILE", certificates.caFile().string());
    const std::string body(40000, 'b');
    // The head the scripted server sends before the body (its reason text is "Status").
    const std::string head = "HTTP/1.1 200 Status\r\nContent-Length: 40000\r\nConnection: close\r\n\r\n";
    struct Case
    {
        const char* name;
        json reply;
        // The offset asked for in the Range header. It counts towards `bytesTransferred` but must
        // stay out of the length check, because the Content-Length of a partial answer covers just
        // the part sent.
        std::uint64_t rangeStart;
        bool whole;
        // Bytes the callback gets even when the request fails in the end. The reply with 5 bytes
        // too many delivers 40005 and is then reported as an error, so a caller may already have
        // stored data from a failed request.
        std::size_t bodyReceived;
    };
    // `close_after` counts from the first byte of the head. The head is 65 bytes here, so closing
    // after 65 + 30000 leaves 30000 of 40000 body bytes. In the last case 42 bytes are exactly the
    // head without a Content-Length line, so the body is empty, which still counts as whole.
    const Case cases[] = {
        { "whole", { { "body", body } }, 0, true, body.size() },
        { "resumed from an offset", { { "status", 206 }, { "body", body } }, 5000000, true, body.size() },
        { "cut short", { { "body", body }, { "close_after", head.size() + 30000 } }, 0, false, 30000 },
        { "longer than announced",
          { { "raw", "HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n" + body + "extra" } },
          0,
          false,
          body.size() + 5 },
        { "cut short, resumed",
          { { "status", 206 }, { "body", body }, { "close_after", head.size() + 100 } },
          39900,
          false,
          100 },
        { "closed right after the whole body",
          { { "body", body }, { "close_after", head.size() + body.size() } },
          0,
          true,
          body.size() },
        { "no length, empty", { { "body", "" }, { "no_content_length", true }, { "close_after", 42 } }, 0, true, 0 },
    };
    // Each case runs over both transports, as the way a connection ends differs: TCP has a plain
    // end of stream, TLS may end with or without a close notification.
    for (const bool tls : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (tls ? " over TLS" : " over TCP"));
            LoopbackServer server(json::array({ c.reply }), tls ? &certificates : nullptr);
            Http client;
            const auto result =
                fetch(client, Request::makeGet(endpointOf(server, "localhost", tls), "/f", c.rangeStart));
            EXPECT_EQ(result.body.size(), c.bodyReceived);
            // Resuming at 5000000 and receiving 40000 bytes gives 5040000. In the resumed and cut
            // case 39900 + 100 makes 40000, the very number in Content-Length, yet the outcome
            // must be error 2: comparing this total with the header would wrongly pass it.
            EXPECT_EQ(client.bytesTransferred(), c.rangeStart + c.bodyReceived);
            if (c.whole)
                EXPECT_TRUE(result.outcome.isCompleted()) << result.outcome.message;
            else
                EXPECT_EQ(result.outcome.getErrorCode(), 2);
        }
    }
}

// With no announced length the end of the connection is the sole sign that the body is complete.
// Over TLS that end has to be confirmed by a close notification, otherwise a cut connection would
// look like a finished body.
TEST(HttpResponse, WithoutContentLengthOnlyACleanEndCompletesTheBody)
{
    TestCertificates certificates;
    testsupport::ScopedEnvironment env("VA_CA_FILE", certificates.caFile().string());
    const json whole = { { "body", "abcdef" }, { "no_content_length", true } };
    // The head is 42 bytes: "HTTP/1.1 200 Status\r\n" and "Connection: close\r\n\r\n".
    const json cut = { { "body", "abcdef" }, { "no_content_length", true }, { "close_after", 42 + 6 } };
    struct Case
    {
        const char* name;
        json reply;
        bool tls;
        bool completed;
    };
    const Case cases[] = {
        { "TCP end", cut, false, true },
        { "TLS close notification", whole, true, true },
        { "TLS close without notification", cut, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackServer server(json::array({ c.reply }), c.tls ? &certificates : nullptr);
        Http client;
        const auto result = fetch(client, Request::makeGet(endpointOf(server, "localhost", c.tls), "/f", 0));
        EXPECT_EQ(result.body, "abcdef");
        EXPECT_EQ(result.outcome.isCompleted(), c.completed) << result.outcome.message;
    }
}

TEST(HttpResponse, BodyBytesThatCameWithTheHeadReachTheCallbackAndLeftoversAreOfferedAgain)
{
    const std::string body(100000, 'z');
    LoopbackServer server(json::array({ { { "status", 200 }, { "body", body } } }));
    Http client;
    std::string received;
    std::vector<unsigned long> counts;
    const auto outcome = client.request(
        Request::makeGet(endpointOf(server), "/f", 0),
        [&](StatusCode status, unsigned long count, asio::streambuf* buffer) {
            EXPECT_EQ(status, 200);
            // Recorded before `take` is worked out, so a size of 1 marks the first call.
            counts.push_back(count);
            // Takes only half of what is there; the rest must come back with the next call.
            const auto take = counts.size() == 1 ? buffer->size() / 2 : buffer->size();
            received.append(static_cast<const char*>(buffer->data().data()), take);
            buffer->consume(take);
        },
        [] {});
    ASSERT_TRUE(outcome.isCompleted()) << outcome.message;
    EXPECT_EQ(received.size(), body.size());
    // The first call leaves half its bytes behind, so a second call is needed to get them; a
    // single call could not have delivered the whole body.
    ASSERT_GE(counts.size(), 2u);
    unsigned long total = 0;
    for (const auto c : counts)
        total += c;
    // If leftovers were counted again, the sum would exceed 100000 by the bytes the first call
    // left in the buffer.
    EXPECT_EQ(total, body.size()); // counts name new bytes only
}

TEST(HttpTls, OnlyATrustedCertificateForTheRightNameIsAccepted)
{
    TestCertificates certificates;
    TestCertificates otherCa;
    CertificateFor otherName(certificates, "other.invalid");
    testsupport::LogCapture log;
    struct Case
    {
        const char* name;
        std::string caFile;
        bool wrongName;
        bool trusted;
    };
    // The first three cases each break one condition: the chain leads to another CA, the test CA
    // is not configured, or the chain is good and the name is not. The last one is the control
    // that shows the same set-up succeeds when nothing is wrong.
    const Case cases[] = {
        { "untrusted CA", otherCa.caFile().string(), false, false },
        { "system store only", "", false, false },
        { "certificate for another name", certificates.caFile().string(), true, false },
        { "trusted test CA", certificates.caFile().string(), false, true },
    };
    for (const auto& c : cases)
    {
        testsupport::ScopedEnvironment env;
        // The variable is removed, not set to an empty value, when a case names no CA file, so the
        // client sees no setting at all.
        c.caFile.empty() ? env.unset("VA_CA_FILE") : env.set("VA_CA_FILE", c.caFile);
        const json replies = json::array({ { { "status", 200 }, { "body", "secure" } } });
        // Both branches are temporaries that initialise `server` directly, so no server object is
        // moved or copied after it has started.
        const LoopbackServer server =
            c.wrongName ? LoopbackServer(replies, otherName.folder / "server.pem", otherName.folder / "server.key")
                        : LoopbackServer(replies, &certificates);
        // Covers both ways of matching a certificate, by DNS name and by IP address; the test
        // certificate has to be valid for both.
        for (const char* host : { "localhost", "127.0.0.1" })
        {
            SCOPED_TRACE(std::string(c.name) + " " + host);
            Http client;
            const auto result = fetch(client, Request::makeGet(endpointOf(server, host, true), "/s", 0));
            if (c.trusted)
            {
                EXPECT_TRUE(result.outcome.isCompleted()) << result.outcome.message;
                EXPECT_EQ(result.body, "secure");
            }
            else
            {
                // The outcome stays general for a failed handshake; the reason, that the
                // certificate was not accepted, appears in the log alone.
                EXPECT_EQ(result.outcome.getErrorCode(), 0);
                EXPECT_EQ(result.outcome.message, "Http error");
                EXPECT_TRUE(log.contains("certificate verify failed"));
            }
        }
    }
}
TEST(HttpProxy, TlsThroughAProxyTunnelsAndChecksTheOriginsCertificate)
{
    TestCertificates certificates;
    testsupport::ScopedEnvironment env("VA_CA_FILE", certificates.caFile().string());
    LoopbackServer origin(json::array({ { { "status", 200 }, { "body", "from origin" } } }), &certificates);
    LoopbackServer proxy(json::array({ { { "method", "CONNECT" }, { "tunnel", true } } }));
    // Stands in for a proxy that answers CONNECT with something other than success, so no tunnel
    // comes about.
    LoopbackServer refusing(json::array({ { { "status", 407 }, { "reason", "Proxy Authentication Required" } } }));

    Endpoint endpoint = endpointOf(origin, "localhost", true);
    endpoint.proxy.address = "http://127.0.0.1:" + std::to_string(proxy.port());
    Http client;
    const auto result = fetch(client, Request::makeGet(endpoint, "/content?x=1", 0));
    ASSERT_TRUE(result.outcome.isCompleted()) << result.outcome.message;
    EXPECT_EQ(result.body, "from origin");

    const auto authority = "localhost:" + std::to_string(origin.port());
    // The proxy sees the CONNECT and nothing else; the real request travels inside the TLS session
    // between client and origin.
    ASSERT_EQ(proxy.requests().size(), 1u);
    // CONNECT names the port in both the target and the Host line, unlike the request inside the
    // tunnel, whose Host is the bare name.
    EXPECT_EQ(proxy.requests()[0], "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n");
    ASSERT_EQ(origin.requests().size(), 1u);
    const auto lines = testsupport::headLines(origin.requests()[0]);
    EXPECT_EQ(lines.at(0), "GET /content?x=1 HTTP/1.0");
    EXPECT_EQ(lines.at(1), "Host: localhost");

    endpoint.proxy.address = "http://127.0.0.1:" + std::to_string(refusing.port());
    const auto refused = fetch(client, Request::makeGet(endpoint, "/content", 0));
    EXPECT_EQ(refused.outcome.getErrorCode(), 0);
    EXPECT_EQ(refused.outcome.message, "Http proxy refused the tunnel: 407");
    // Still the one request from before: after a refusal the client must not fall back to reaching
    // the origin directly.
    EXPECT_EQ(origin.requests().size(), 1u);
}

// A listening socket whose accept queue is full: a connect to it stays pending.
class FullListener
{
public:
    // Binds to port 0 so that the system picks a free port, reads it back with `getsockname`, then
    // takes up the queue with one connection that is not accepted. With a backlog of 0 Linux holds
    // one such connection and leaves later ones waiting, so `filler` has to connect before any
    // client does.
    FullListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        boundPort = ntohs(address.sin_port);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~FullListener()
    {
        ::close(filler);
        ::close(listener);
    }
    int port() const { return boundPort; }

private:
    int listener = -1;
    // Must stay open for the object's whole life, since it is what keeps the queue full.
    int filler = -1;
    int boundPort = 0;
};

TEST(HttpCancel, CancelInConnectHandshakeOrReadEndsAsStopped)
{
    FullListener full;
    LoopbackServer silent(json::array({ { { "hang_after", 0 } } })); // takes the connection, never answers
    // For a body of 1000 bytes the head is 21 + 22 + 21 = 64 bytes, so hanging after 60 leaves the
    // client waiting for the rest of the head.
    LoopbackServer stalled(
        json::array({ { { "status", 200 }, { "body", std::string(1000, 'a') }, { "hang_after", 60 } } }));
    struct Case
    {
        const char* name;
        Endpoint endpoint;
    };
    const Case cases[] = {
        { "connect", Endpoint("127.0.0.1", std::to_string(full.port()), false) },
        { "handshake", endpointOf(silent, "localhost", true) },
        { "read", endpointOf(stalled) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Http client;
        // Declared after `client`, so it is destroyed first. The future of `std::async` waits for
        // its thread on destruction, which keeps `client` alive for the request even if an
        // assertion leaves the loop early.
        auto running =
            std::async(std::launch::async, [&] { return fetch(client, Request::makeGet(c.endpoint, "/", 0)); });
        EXPECT_EQ(running.wait_for(500ms), std::future_status::timeout); // still waiting in its step
        const auto cancelled = Clock::now();
        client.cancel();
        client.cancel(); // a second cancel does nothing
        // Waits longer than the 5 s allowed below, so a slow cancel is reported as slow and just a
        // stuck one ends the test here.
        ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
        EXPECT_LT(Clock::now() - cancelled, 5s);
        EXPECT_TRUE(running.get().outcome.isStopped());
    }
}

TEST(HttpCancel, TheClientServesTheNextRequestAfterACancel)
{
    LoopbackServer server(
        json::array({ { { "path", "/hang" }, { "status", 200 }, { "body", "x" }, { "hang_after", 10 } },
                      { { "path", "/ok" }, { "status", 200 }, { "body", "ok" } } }));
    Http client;
    auto running =
        std::async(std::launch::async, [&] { return fetch(client, Request::makeGet(endpointOf(server), "/hang", 0)); });
    // Gives the request time to connect and reach the hanging read, so that the cancel meets a
    // request in progress.
    std::this_thread::sleep_for(300ms);
    client.cancel();
    EXPECT_TRUE(running.get().outcome.isStopped());
    // The same client must start afresh: a cancel that stayed in force would end this request as
    // stopped too.
    const auto next = fetch(client, Request::makeGet(endpointOf(server), "/ok", 0));
    EXPECT_TRUE(next.outcome.isCompleted()) << next.outcome.message;
    EXPECT_EQ(next.body, "ok");
}

// Counterpart of `fetch` for the blocking wrapper, where the time-out set on `sync` applies. It
// consumes the whole buffer in each call for the same reason.
Result startSync(SynchronousHttp& sync, const Request& request)
{
    Result result;
    result.outcome = sync.start(
        request,
        [&](StatusCode, unsigned long, asio::streambuf* buffer) {
            result.body.append(static_cast<const char*>(buffer->data().data()), buffer->size());
            buffer->consume(buffer->size());
        },
        [] {});
    return result;
}

// A server that sends a header line of 128 MiB and never ends it: the head is capped, and the request fails once
// the cap is reached instead of keeping all of it and then waiting for the rest.
TEST(HttpResponse, AHeadThatNeverEndsFailsAtTheCap)
{
    // The endless part is a header line in one run and the reason text of the status line in the
    // other, so the cap has to hold for both.
    for (const auto* head : { "HTTP/1.1 200 OK\r\nX-Fill: ", "HTTP/1.1 200 " })
    {
        SCOPED_TRACE(head);
        // The hang position, 2^30 bytes, lies beyond the 2^27 bytes of filling, so the server
        // keeps sending until the client gives up.
        LoopbackServer server(
            json::array({ { { "raw", head }, { "fill", 128 * 1024 * 1024 }, { "hang_after", 1 << 30 } } }));
        Http client;
        SynchronousHttp sync(client);
        // Long enough that the cap, at 102400 bytes, is reached well before. Without a cap the
        // request would run into this limit and not end as the error expected below.
        sync.setTimeout(20000);
        testsupport::LogCapture log;
        const auto result = startSync(sync, Request::makeGet(endpointOf(server), "/f", 0));
        EXPECT_TRUE(result.outcome.isError());
        EXPECT_EQ(result.outcome.message, "Http response head longer than 102400 bytes");
        EXPECT_TRUE(result.body.empty());
    }
}

// The time-out measures a stall: a body read completes after 16384 bytes, so a body slower than that per
// interval counts as stalled, and a faster one is never cut however long it takes.
TEST(SynchronousHttp, StallTimeOutCutsSilentAndCrawlingServersButNotSteadyOnes)
{
    struct Case
    {
        const char* name;
        json reply;
        bool completes;
    };
    // With a limit of 1500 ms the crawling server manages about 2000 bytes per interval, far from
    // the 16384 that complete a read. The steady one delivers that much every 200 ms and needs 21
    // pieces for 330000 bytes.
    const Case cases[] = {
        { "silent", { { "hang_after", 0 } }, false },
        { "crawling",
          { { "body", std::string(30000, 'c') }, { "trickle", { { "bytes", 1000 }, { "interval_ms", 1000 } } } },
          false },
        // About 4 s in all, 16 KiB every 0.2 s.
        { "steady",
          { { "body", std::string(330000, 's') }, { "trickle", { { "bytes", 16384 }, { "interval_ms", 200 } } } },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackServer server(json::array({ c.reply }));
        Http client;
        SynchronousHttp sync(client);
        sync.setTimeout(1500);
        const auto began = Clock::now();
        const auto result = startSync(sync, Request::makeGet(endpointOf(server), "/f", 0));
        const auto took = Clock::now() - began;
        if (c.completes)
        {
            EXPECT_TRUE(result.outcome.isCompleted()) << result.outcome.message;
            EXPECT_EQ(result.body.size(), 330000u);
            // Twice the time-out, which proves that the limit restarts with progress and does not
            // cap the whole transfer.
            EXPECT_GT(took, 3s);
        }
        else
        {
            EXPECT_TRUE(result.outcome.isTimedOut());
            // The lower bound shows that the request waited for the limit and did not fail at
            // once, with 100 ms of slack. The upper bound is well below the 30 s the crawling body
            // would need.
            EXPECT_GE(took, 1400ms);
            EXPECT_LT(took, 6s);
        }
    }
}

TEST(SynchronousHttp, StopEndsAsStoppedButNeverTurnsATimeOutIntoAStop)
{
    LoopbackServer server(json::array({ { { "hang_after", 0 } } }));
    Http client;
    SynchronousHttp sync(client);
    sync.setTimeout(60000);
    auto running =
        std::async(std::launch::async, [&] { return startSync(sync, Request::makeGet(endpointOf(server), "/", 0)); });
    std::this_thread::sleep_for(300ms);
    sync.stop();
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(running.get().outcome.isStopped());

    // Reuses the object after a stop. The earlier stop must not carry over, or this request would
    // end as stopped and not as timed out.
    sync.setTimeout(300);
    const auto timedOut = startSync(sync, Request::makeGet(endpointOf(server), "/", 0));
    EXPECT_TRUE(timedOut.outcome.isTimedOut());
    sync.stop();
    // The server sent no body byte, so the count is 0, and a stop with no request running leaves
    // it so.
    EXPECT_EQ(sync.bytesTransferred(), 0u);
}

TEST(SynchronousHttp, StartedCallbackRunsOnTheCallersThreadAndAnEmptyOneThrows)
{
    LoopbackServer server(json::array({ { { "status", 200 }, { "body", "x" } } }));
    Http client;
    SynchronousHttp sync(client);
    const auto caller = std::this_thread::get_id();
    std::thread::id startedOn;
    // Has to consume the buffer although the data is not looked at, since unconsumed bytes are
    // offered again.
    const auto ignore = [](StatusCode, unsigned long, asio::streambuf* b) { b->consume(b->size()); };
    const auto outcome = sync.start(Request::makeGet(endpointOf(server), "/", 0), ignore,
                                    [&] { startedOn = std::this_thread::get_id(); });
    EXPECT_TRUE(outcome.isCompleted()) << outcome.message;
    EXPECT_EQ(startedOn, caller);
    // `nullptr` becomes an empty `std::function`, and calling it throws. The exception must reach
    // the caller of `start`, so passing a callable, even one that does nothing, is a precondition.
    EXPECT_THROW(sync.start(Request::makeGet(endpointOf(server), "/", 0), ignore, nullptr), std::bad_function_call);
}
} // namespace

// A failed request logs the HTTP status only when an answer brought one: a refused connection has none.
TEST(HttpFailureLog, NamesTheStatusOnlyWhenAnAnswerCame)
{
    {
        // Each part has its own block, so its log capture ends with it and the check for "status:"
        // sees the refused connection alone.
        Http client;
        testsupport::LogCapture log("%v");
        const Endpoint closed("127.0.0.1", std::to_string(testsupport::refusedLoopbackPort()), false);
        const auto refused = fetch(client, Request::makeGet(closed, "/f", 0));
        EXPECT_TRUE(refused.outcome.isError());
        EXPECT_TRUE(log.hasLine("Http error")) << log.text();
        EXPECT_FALSE(log.contains("status:")) << log.text();
    }
    {
        // The head takes 21 + 21 + 21 = 63 bytes, so closing after 120 delivers 57 of the 100 body
        // bytes: the status is known by then, yet the request fails for its short body.
        LoopbackServer server(
            json::array({ { { "status", 503 }, { "body", std::string(100, 'b') }, { "close_after", 120 } } }));
        Http client;
        testsupport::LogCapture log("%v");
        const auto cut = fetch(client, Request::makeGet(endpointOf(server), "/f", 0));
        EXPECT_TRUE(cut.outcome.isError());
        EXPECT_TRUE(log.hasLine("status: 503")) << log.text();
    }
}

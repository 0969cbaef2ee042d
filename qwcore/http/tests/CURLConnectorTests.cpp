/*
 * Tests the libcurl connector against real sockets on the loopback interface. Each test scripts
 * the replies of a LoopbackServer in JSON, runs a transfer through a connector bound to an Owner,
 * and then checks both ends: what the connector reports and what the server received. The cases
 * cover request framing, error reporting, resumed downloads, uploads, proxies, stall limits,
 * certificate trust and redirects. A global environment clears the proxy variables before the
 * first test runs.
 */
#include "qwcore/http/CURLConnector.h"

#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace
{
using namespace qwcore::Http;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testsupport::bodyOf;
using testsupport::headLines;
using testsupport::LoopbackServer;
using testsupport::TestCertificates;

// The owner a connector works for: it keeps what its hooks receive.
struct Owner
{
    std::string body;
    int progressCalls = 0;
    std::int64_t lastDownloadNow = 0;

    // Has to return the full size: a smaller count tells libcurl that the write failed and ends
    // the transfer.
    static std::size_t keep(Owner* owner, const char* data, std::size_t size)
    {
        owner->body.append(data, size);
        return size;
    }
    // Overwrites the previous value, so after a transfer lastDownloadNow holds what the final
    // report said.
    static void progress(Owner* owner, TransferState* state)
    {
        ++owner->progressCalls;
        owner->lastDownloadNow = state->downloadNow;
    }
};

using Connector = CURLConnector<Owner>;

// libcurl takes proxies from the environment when none is set: these tests talk to loopback directly.
class NoProxyFromEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // HTTP_PROXY in capitals is not in the list because libcurl does not read it; for plain
        // http it looks at the lower-case name only.
        for (const char* name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            environment.unset(name);
    }

private:
    // A member rather than a local of SetUp, so that the object lives as long as the environment
    // and not just for that call.
    testsupport::ScopedEnvironment environment;
};
// The initialiser registers the environment before main runs. GoogleTest takes ownership of the
// object, so it must not be deleted here.
const auto* const noProxy = ::testing::AddGlobalTestEnvironment(new NoProxyFromEnvironment);

// A port on 127.0.0.1 that nobody listens on.
int refusedPort()
{
    // The address keeps port 0, which lets the kernel choose a free port at bind; getsockname then
    // reads the choice back. The socket never listens and is closed, so a connection to that port
    // is refused. Nothing reserves the number afterwards, so use it right away.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// The header lines of a request whose names are among `names`, in the order they were sent.
std::vector<std::string> linesNamed(const std::string& raw, const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    // Walking the lines on the outside keeps the order of sending, whatever the order of the
    // names. The match is a case-sensitive prefix test, and the colon keeps a name from matching a
    // longer one.
    for (const auto& line : headLines(raw))
        for (const auto& name : names)
            if (line.rfind(name + ":", 0) == 0)
                out.push_back(line);
    return out;
}

// The headers are handed over with X-Zeta first and must arrive sorted by name.
TEST(CURLConnector, PostSendsBodyAndHeadersInNameOrder)
{
    LoopbackServer server(json::array({ { { "status", 200 }, { "body", "{\"status\":true}" } } }));
    Owner owner;
    Connector connector(
        &owner, server.url("/api/"), {},
        { { "X-Zeta", "last" }, { "Accept-Language", "en" }, { "X-Empty", "" }, { "Cache-Control", "no-cache" } });
    // The percent escapes are part of the data: the server must see these very bytes, neither
    // decoded nor escaped a second time.
    const std::string body = "request=hello&data=%7b%7d";
    ASSERT_TRUE(connector.post(body, 30)) << connector.getErrorText();

    EXPECT_EQ(connector.getResponseCode(), 200);
    EXPECT_EQ(connector.getResponseText(), "{\"status\":true}");
    EXPECT_EQ(connector.getErrorCode(), 0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(headLines(requests[0]).front(), "POST /api/ HTTP/1.1");
    EXPECT_EQ(bodyOf(requests[0]), body);
    // An empty value goes out as an empty header, not dropped.
    EXPECT_THAT(linesNamed(requests[0], { "X-Zeta", "Accept-Language", "X-Empty", "Cache-Control" }),
                ElementsAre("Accept-Language: en", "Cache-Control: no-cache", "X-Empty:", "X-Zeta: last"));
}

// The result of post speaks for the transport alone. A 404 that arrives whole returns true with an
// empty error text, so callers have to look at the response code to learn of a server-side
// refusal.
TEST(CURLConnector, HttpErrorStatusIsACompletedTransferWithItsBody)
{
    LoopbackServer server(
        json::array({ { { "status", 404 }, { "reason", "Not Found" }, { "body", "{\"error_message\":\"gone\"}" } } }));
    Owner owner;
    Connector connector(&owner, server.url("/api/"), {}, {});
    EXPECT_TRUE(connector.post("request=x", 30));
    EXPECT_EQ(connector.getResponseCode(), 404);
    EXPECT_EQ(connector.getResponseText(), "{\"error_message\":\"gone\"}");
    EXPECT_TRUE(connector.getErrorText().empty());
}

// Pins the exact layout of the error text as well as the code. The response code stays 0 because
// no status line was received.
TEST(CURLConnector, RefusedPortFailsWithLibcurlsTextAndNoResponse)
{
    Owner owner;
    Connector connector(&owner, "http://127.0.0.1:" + std::to_string(refusedPort()) + "/api/", {}, {});
    EXPECT_FALSE(connector.post("request=x", 30));
    EXPECT_EQ(connector.getErrorCode(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(connector.getErrorText(), "ERROR: Couldn't connect to server ::::: FUNCTION: curl_easy_perform");
    EXPECT_EQ(connector.getResponseCode(), 0);
}

TEST(CURLConnector, DownloadResumesFromTheOffsetThroughTheWriteHook)
{
    const std::string rest(500, 'r');
    LoopbackServer server(json::array({
        { { "path", "/whole" }, { "status", 200 }, { "body", "all of it" } },
        { { "path", "/part" },
          { "status", 206 },
          { "headers", { { "Content-Range", "bytes 1000-1499/1500" } } },
          { "body", rest } },
    }));

    // Starting at offset 0 must send no Range header at all, which the check on the first request
    // confirms below.
    Owner owner;
    Connector whole(&owner, server.url("/whole"), {}, {});
    whole.writeHook = &Owner::keep;
    ASSERT_TRUE(whole.download(0)) << whole.getErrorText();
    EXPECT_EQ(owner.body, "all of it");

    // A second owner keeps the resumed bytes apart from those of the first download.
    Owner resumed;
    Connector part(&resumed, server.url("/part"), {}, {});
    part.writeHook = &Owner::keep;
    part.progressHook = &Owner::progress;
    ASSERT_TRUE(part.download(1000)) << part.getErrorText();
    EXPECT_EQ(resumed.body, rest);
    EXPECT_EQ(part.getResponseCode(), 206);
    // The counters cover this transfer and not the whole file: bytes 1000 to 1499 make 500,
    // although the file has 1500.
    EXPECT_EQ(part.state.contentLength, 500);
    EXPECT_EQ(part.state.bytesMoved, 500u);
    EXPECT_GT(resumed.progressCalls, 0);
    EXPECT_EQ(resumed.lastDownloadNow, 500);
    EXPECT_TRUE(part.getResponseText().empty()); // the body went to the hook only

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(linesNamed(requests[0], { "Range" }), ::testing::IsEmpty());
    EXPECT_THAT(linesNamed(requests[1], { "Range" }), ElementsAre("Range: bytes=1000-"));
}

TEST(CURLConnector, WriteHookTakingLessAbortsTheDownload)
{
    LoopbackServer server(json::array({ { { "status", 200 }, { "body", std::string(1000, 'x') } } }));
    Owner owner;
    Connector connector(&owner, server.url("/f"), {}, {});
    // Taking 0 of the bytes offered stands for a target that refuses data; libcurl reports the
    // mismatch as a write error although the server's reply was good.
    connector.writeHook = [](Owner*, const char*, std::size_t) -> std::size_t { return 0; };
    EXPECT_FALSE(connector.download(0));
    EXPECT_EQ(connector.getErrorCode(), CURLE_WRITE_ERROR);
}

// 5000000000 does not fit into 32 bits, where it would wrap to 705032704, so the check fails if
// the length passes through a narrower type.
TEST(CURLConnector, ContentLengthIsReadAsSixtyFourBitsInAnyCase)
{
    // Five gigabytes announced in lower case, then the connection ends early.
    const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 5000000000\r\nConnection: close\r\n\r\n";
    // close_after counts from the first byte of the reply, so the size of the head plus 3 lets
    // exactly "abc" through. The transfer then fails for lack of the rest, but the length and the
    // bytes already received must still be there.
    LoopbackServer server(json::array({ { { "status", 200 },
                                          { "reason", "OK" },
                                          { "headers", { { "content-length", "5000000000" } } },
                                          { "body", "abc" },
                                          { "close_after", head.size() + 3 } } }));
    Owner owner;
    Connector connector(&owner, server.url("/big"), {}, {});
    connector.writeHook = &Owner::keep;
    EXPECT_FALSE(connector.download(0));
    EXPECT_EQ(connector.state.contentLength, 5000000000LL);
    EXPECT_EQ(owner.body, "abc");
}

TEST(CURLConnector, ASecondTransferRestartsTheCountersButKeepsTheReply)
{
    LoopbackServer server(json::array({ { { "status", 200 }, { "body", "12345" } } }));
    Owner owner;
    Connector connector(&owner, server.url("/x"), {}, {});
    ASSERT_TRUE(connector.get());
    // Planted values: a HEAD reply brings no body that could overwrite them, so zeros after head()
    // prove that the start of a transfer clears the counters.
    connector.state.downloadNow = 99;
    connector.state.bytesMoved = 99;
    ASSERT_TRUE(connector.head());
    EXPECT_EQ(connector.state.bytesMoved, 0u);
    EXPECT_EQ(connector.state.downloadNow, 0);
    ASSERT_TRUE(connector.get());
    // The reply text is appended to and not cleared: two GETs of "12345" on the same connector
    // give ten characters. Code that reuses a connector must allow for that.
    EXPECT_EQ(connector.getResponseText(), "1234512345");
    EXPECT_EQ(headLines(server.requests()[1]).front(), "HEAD /x HTTP/1.1");
}

TEST(CURLConnector, UploadsSendTheWholeFile)
{
    testsupport::TempFolder folder;
    // 18 bytes of text and 70000 of filler make 70018, large enough that the upload cannot be
    // expected to go out in a single piece.
    const std::string content = "line one\nline two\n" + std::string(70000, 'z');
    testsupport::writeFile(folder / "log.zip", content);
    testsupport::writeFile(folder / "empty", "");
    LoopbackServer server(json::array({ { { "status", 201 }, { "body", "ok" } } }));

    Owner owner;
    Connector put(&owner, server.url("/upload"), {}, {});
    // A missing file and an empty one both fail before any request goes out, and the same
    // connector must still be usable for the real upload after them.
    EXPECT_FALSE(put.put((folder / "missing").string()));
    EXPECT_FALSE(put.put((folder / "empty").string()));
    ASSERT_TRUE(put.put((folder / "log.zip").string())) << put.getErrorText();
    EXPECT_EQ(put.getResponseCode(), 201);
    // bytesMoved counts sent bytes here, whereas in a download it counts received ones.
    EXPECT_EQ(put.state.bytesMoved, content.size());

    Connector post(&owner, server.url("/upload"), {}, {});
    ASSERT_TRUE(post.postFile((folder / "log.zip").string(), 30)) << post.getErrorText();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u); // nothing was sent for the missing and the empty file
    EXPECT_EQ(headLines(requests[0]).front(), "PUT /upload HTTP/1.1");
    EXPECT_EQ(bodyOf(requests[0]), content);
    EXPECT_EQ(headLines(requests[1]).front(), "POST /upload HTTP/1.1");
    EXPECT_EQ(bodyOf(requests[1]), content);
}

TEST(CURLConnector, ProxyGetsTheAbsoluteAddressAndTheUnchangedCredentials)
{
    LoopbackServer proxy(json::array({ { { "status", 200 }, { "body", "via proxy" } } }));
    const std::string port = std::to_string(proxy.port());
    struct Case
    {
        // The two cases give the port in both ways a setting can: as a separate number beside a
        // bare host, or inside a full address with the number left at 0.
        std::string address;
        std::int32_t port; // 0: the address's own port stands
    };
    for (const auto& c : { Case{ "127.0.0.1", proxy.port() }, Case{ "http://127.0.0.1:" + port, 0 } })
    {
        SCOPED_TRACE(c.address);
        ProxySettings settings;
        settings.address = c.address;
        settings.port = c.port;
        // Both values hold characters that mean something inside a proxy URL, so a credential
        // pasted in unescaped would be cut at the wrong place.
        settings.username = "us@er";
        settings.password = "p:w d";
        Owner owner;
        // Names under .invalid are reserved and do not resolve, so a reply can come only through
        // the proxy, which has to be given the host name unresolved.
        Connector connector(&owner, "http://store.invalid/api/", settings, {});
        ASSERT_TRUE(connector.get()) << connector.getErrorText();
        EXPECT_EQ(connector.getResponseText(), "via proxy");

        // Both cases talk to the same server, so the latest request is the one that belongs to
        // this round.
        const auto request = proxy.requests().back();
        // For plain http a proxy needs the absolute address in the request line; with the path
        // alone it could not tell the target host.
        EXPECT_EQ(headLines(request).front(), "GET http://store.invalid/api/ HTTP/1.1");
        // Base64 of "us@er:p:w d": escaping keeps "@", ":" and " " from splitting the credential.
        EXPECT_THAT(linesNamed(request, { "Proxy-Authorization" }),
                    ElementsAre("Proxy-Authorization: Basic dXNAZXI6cDp3IGQ="));
    }
}

TEST(CURLConnector, SilentServerFailsWithinTheStallTimeout)
{
    // The server accepts the request and then sends nothing, so neither a refusal nor a closed
    // connection can end the transfer; the stall limit has to.
    LoopbackServer server(json::array({ { { "hang_after", 0 } } }));
    Owner owner;
    Connector connector(&owner, server.url("/api/"), {}, {});
    connector.setStallTimeout(std::chrono::seconds(2));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(connector.post("request=x", 30));
    EXPECT_EQ(connector.getErrorCode(), CURLE_OPERATION_TIMEDOUT);
    // The bound is ten times the stall limit, which leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)); // failed, not hung
}

TEST(CURLConnector, SlowButSteadyServerStillCompletes)
{
    // About 14 pieces 350 ms apart: the whole reply takes longer than the stall time-out, each gap far less.
    const std::string body(200, 'b');
    LoopbackServer server(json::array(
        { { { "status", 200 }, { "body", body }, { "trickle", { { "bytes", 20 }, { "interval_ms", 350 } } } } }));
    Owner owner;
    Connector connector(&owner, server.url("/slow"), {}, {});
    // 14 pieces at 350 ms take about 4.9 s, beyond the 3 s limit. A limit on the total time would
    // cut this reply, while one on silence lets it finish.
    connector.setStallTimeout(std::chrono::seconds(3));
    ASSERT_TRUE(connector.get()) << connector.getErrorText();
    EXPECT_EQ(connector.getResponseText(), body);
}

TEST(CURLConnector, TestCaIsTrustedOnlyThroughTheSetting)
{
    TestCertificates certificates;
    // A CA of its own that did not sign the server's certificate: it shows that setting just some
    // extra file is not enough.
    TestCertificates otherCa;
    LoopbackServer server(json::array({ { { "status", 200 }, { "body", "secure" } } }), &certificates);

    struct Case
    {
        const char* name;
        std::string caFile; // empty: the setting is not set
        bool trusted;
    };
    const Case cases[] = {
        { "system store only", "", false },
        { "another CA", otherCa.caFile().string(), false },
        { "the server's CA", certificates.caFile().string(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::ScopedEnvironment env;
        // Unset explicitly, since the machine running the tests may have the variable set itself.
        if (c.caFile.empty())
            env.unset("VA_CA_FILE");
        else
            env.set("VA_CA_FILE", c.caFile);
        // The certificate has to match by name and by IP address. Both pass with the right CA, so
        // the failures in the other cases come from the missing trust and not from a host
        // mismatch.
        for (const char* host : { "localhost", "127.0.0.1" })
        {
            SCOPED_TRACE(host);
            Owner owner;
            Connector connector(&owner, server.url("/s", host), {}, {});
            EXPECT_EQ(connector.get(), c.trusted) << connector.getErrorText();
            if (c.trusted)
                EXPECT_EQ(connector.getResponseText(), "secure");
            else
                EXPECT_EQ(connector.getErrorCode(), CURLE_PEER_FAILED_VERIFICATION);
        }
    }
}

// A 307 asks the client to repeat the same method and body at the new address, so following it to
// http would send the form data or the file unencrypted. All three ways of sending a body must
// stop at the redirect.
TEST(CURLConnector, BodiesSentOverHttpsNeverFollowARedirectToHttp)
{
    TestCertificates certificates;
    // The connector has to trust the test CA first; otherwise the requests would fail at the TLS
    // handshake and the redirect would not be reached.
    testsupport::ScopedEnvironment env("VA_CA_FILE", certificates.caFile().string());
    LoopbackServer plain(json::array({ { { "status", 200 }, { "body", "plain" } } }));
    LoopbackServer secure(
        json::array({ { { "status", 307 }, { "headers", { { "Location", plain.url("/caught") } } } } }), &certificates);

    testsupport::TempFolder folder;
    testsupport::writeFile(folder / "log.zip", "log");
    Owner owner;
    Connector post(&owner, secure.url("/api/", "localhost"), {}, {});
    EXPECT_FALSE(post.post("password=secret", 30));
    // This code shows that the redirect was refused for its scheme and that the transfer did not
    // fail for some other reason.
    EXPECT_EQ(post.getErrorCode(), CURLE_UNSUPPORTED_PROTOCOL);
    Connector postFile(&owner, secure.url("/api/", "localhost"), {}, {});
    EXPECT_FALSE(postFile.postFile((folder / "log.zip").string(), 30));
    Connector put(&owner, secure.url("/api/", "localhost"), {}, {});
    EXPECT_FALSE(put.put((folder / "log.zip").string()));
    EXPECT_TRUE(plain.requests().empty());

    // A download may still be sent on to a plain content server.
    Connector get(&owner, secure.url("/file", "localhost"), {}, {});
    // The body goes through the hook, so the owner ends up with the plain server's text and
    // nothing from the redirect reply.
    get.writeHook = &Owner::keep;
    ASSERT_TRUE(get.download(0)) << get.getErrorText();
    EXPECT_EQ(owner.body, "plain");
    ASSERT_EQ(plain.requests().size(), 1u);
    // Together with the count of one, this shows that the download alone reached the plain server.
    EXPECT_EQ(headLines(plain.requests()[0]).front(), "GET /caught HTTP/1.1");
}
} // namespace

#include "qwcore/http/SynchronousDownloader.h"

#include "qwcore/http/Http.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>

namespace
{
using namespace qwcore::Http;
using nlohmann::json;
using qwcore::OutcomeType;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testsupport::LoopbackServer;
using namespace std::chrono_literals;

constexpr std::int32_t curl = 1, juce = 2, asio = 3;

std::string lineStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

// One downloader on its own connection with the given transport setting, against loopback servers only.
class DownloaderTest : public testing::Test
{
protected:
    DownloaderTest()
    {
        for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            environment.unset(name);
    }

    struct Result
    {
        Outcome outcome;
        std::string written;
        std::uint64_t progressed = 0;
    };

    Result run(std::int32_t transport, const Request& request, const std::string& proxyAddress = "")
    {
        connection.proxy.downloader = transport;
        connection.proxy.address = proxyAddress;
        SynchronousDownloader downloader(connection);
        std::ostringstream out;
        Result result;
        result.outcome = downloader.start(request, out, [&](unsigned long n) { result.progressed += n; });
        result.written = out.str();
        lastCurlError = downloader.curlError();
        lastAsioError = downloader.asioError();
        lastJuceError = downloader.juceError();
        return result;
    }

    static Endpoint endpointOf(const LoopbackServer& server)
    {
        return Endpoint("127.0.0.1", std::to_string(server.port()), false);
    }

    testsupport::ScopedEnvironment environment;
    Http connection;
    TransportError lastCurlError, lastAsioError, lastJuceError;
};

TEST_F(DownloaderTest, TheSettingChoosesTheTransportOnTheWireAndTheRangeItAsksFor)
{
    struct Case
    {
        std::int32_t downloader;
        bool viaProxy;
        std::uint64_t rangeStart;
        std::string requestLine; // PATH and PORT stand for the server's
        bool userAgent;          // only the framework's stream names itself
    };
    const Case cases[] = {
        { 0, false, 0, "GET /file?q=1 HTTP/1.1", false },
        { curl, false, 5, "GET /file?q=1 HTTP/1.1", false },
        { juce, false, 5, "GET /file?q=1 HTTP/1.1", true },
        { asio, false, 5, "GET /file?q=1 HTTP/1.0", false },
        { asio, false, 0, "GET /file?q=1 HTTP/1.0", false },
        // Any proxy address takes the libcurl path, whatever the setting.
        { juce, true, 0, "GET http://127.0.0.1:9/file?q=1 HTTP/1.1", false },
        { asio, true, 7, "GET http://127.0.0.1:9/file?q=1 HTTP/1.1", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.requestLine + " setting " + std::to_string(c.downloader) + " range "
                     + std::to_string(c.rangeStart));
        json reply{ { "status", 200 }, { "body", "0123456789" } };
        if (c.rangeStart != 0)
        {
            const auto last = std::to_string(c.rangeStart + 9), whole = std::to_string(c.rangeStart + 10);
            reply = { { "status", 206 },
                      { "body", "0123456789" },
                      { "headers",
                        { { "Content-Range", "bytes " + std::to_string(c.rangeStart) + "-" + last + "/" + whole } } } };
        }
        LoopbackServer server(json::array({ reply }));
        // Behind a proxy the origin's port 9 is never reached: only the proxy answers.
        const auto endpoint = c.viaProxy ? Endpoint("127.0.0.1", "9", false) : endpointOf(server);
        const auto result =
            run(c.downloader, Request::makeGet(endpoint, "/file?q=1", c.rangeStart), c.viaProxy ? server.url("") : "");

        ASSERT_EQ(result.outcome.getType(), OutcomeType::completed) << result.outcome.message;
        EXPECT_EQ(result.outcome.getHttpStatus(), c.rangeStart == 0 ? 200 : 206);
        EXPECT_EQ(result.written, "0123456789");
        EXPECT_EQ(result.progressed, 10u);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u); // no second transport was tried
        const auto lines = testsupport::headLines(requests[0]);
        EXPECT_EQ(lines.at(0), c.requestLine);
        EXPECT_EQ(lineStartingWith(lines, "Range:"),
                  c.rangeStart == 0 ? "" : "Range: bytes=" + std::to_string(c.rangeStart) + "-");
        EXPECT_EQ(lineStartingWith(lines, "User-Agent: curl/").empty(), !c.userAgent);
        if (!c.viaProxy && c.downloader != asio)
        {
            EXPECT_THAT(lines, Contains("Host: 127.0.0.1:" + std::to_string(server.port())));
        }
    }
}

TEST_F(DownloaderTest, AnErrorStatusNeverReachesTheStreamExceptOnTheFrameworkPath)
{
    const std::string page = "<Error>AccessDenied</Error>";
    for (const auto transport : { curl, juce, asio })
    {
        SCOPED_TRACE(transport);
        LoopbackServer server(json::array({ { { "status", 403 }, { "body", page } } }));
        const auto result = run(transport, Request::makeGet(endpointOf(server), "/part", 0));

        EXPECT_EQ(result.written, transport == juce ? page : "");
        if (transport == asio)
        {
            EXPECT_EQ(result.outcome.getType(), OutcomeType::completed);
            EXPECT_EQ(result.outcome.getHttpStatus(), 403);
            EXPECT_EQ(lastAsioError, std::make_pair(403, std::string("Error during ASIO data_handler")));
        }
        else if (transport == juce)
            EXPECT_EQ(result.outcome.getHttpStatus(), 403);
        else
        {
            // libcurl refuses the piece; the own client then asks again and reports the status.
            ASSERT_TRUE(lastCurlError.has_value());
            EXPECT_EQ(lastCurlError->first, CURLE_WRITE_ERROR);
            EXPECT_EQ(result.outcome.getHttpStatus(), 403);
            EXPECT_EQ(server.requests().size(), 2u);
        }
    }
}

TEST_F(DownloaderTest, ALibcurlFailureBeforeAnyDataFallsBackToTheOwnClient)
{
    testsupport::LogCapture log("%v");
    LoopbackServer server(
        json::array({ { { "times", 1 }, { "close_after", 0 } }, { { "status", 200 }, { "body", "0123456789" } } }));
    const auto result = run(curl, Request::makeGet(endpointOf(server), "/part", 0));

    ASSERT_EQ(result.outcome.getType(), OutcomeType::completed);
    EXPECT_EQ(result.written, "0123456789");
    ASSERT_TRUE(lastCurlError.has_value());
    EXPECT_EQ(lastCurlError->first, CURLE_GOT_NOTHING);
    EXPECT_TRUE(log.hasLine("falling back to older request system"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[1], StartsWith("GET /part HTTP/1.0\r\n"));
}

TEST_F(DownloaderTest, UnreachableHostOnEachPathEndsWithTheOwnClientsError)
{
    const Endpoint closed("127.0.0.1", std::to_string(testsupport::refusedLoopbackPort()), false);

    for (const auto transport : { curl, juce })
    {
        SCOPED_TRACE(transport);
        testsupport::LogCapture log("%v");
        const auto result = run(transport, Request::makeGet(closed, "/part", 0));
        EXPECT_EQ(result.outcome.getType(), OutcomeType::error);
        EXPECT_TRUE(log.hasLine("falling back to older request system"));
        if (transport == curl)
        {
            ASSERT_TRUE(lastCurlError.has_value());
            EXPECT_EQ(lastCurlError->first, CURLE_COULDNT_CONNECT);
        }
        else
            EXPECT_EQ(lastJuceError, std::make_pair(0, std::string("Failed to create input stream")));
    }
}

TEST_F(DownloaderTest, ARepeatedHeaderNameIsSentOnceByLibcurlAndTwiceByTheOwnClient)
{
    for (const auto transport : { curl, asio })
    {
        SCOPED_TRACE(transport);
        LoopbackServer server(json::array({ { { "status", 200 }, { "body", "x" } } }));
        auto request = Request::makeGet(endpointOf(server), "/part", 0);
        request.addHeader({ "X-Test", "first" });
        request.addHeader({ "X-Test", "second" });
        ASSERT_TRUE(run(transport, request).outcome.isCompleted());
        const auto lines = testsupport::headLines(server.requests().at(0));
        EXPECT_THAT(lines, Contains("X-Test: first"));
        if (transport == curl)
            EXPECT_THAT(lines, Not(Contains("X-Test: second")));
        else
            EXPECT_THAT(lines, Contains("X-Test: second"));
    }
}

TEST_F(DownloaderTest, AStreamThatRefusesBytesEndsTheDownloadAsAWriteError)
{
    const std::string body(256 * 1024, 'x');
    for (const auto transport : { curl, juce, asio })
    {
        SCOPED_TRACE(transport);
        LoopbackServer server(json::array({ { { "status", 200 }, { "body", body } } }));
        connection.proxy.downloader = transport;
        SynchronousDownloader downloader(connection);
        std::ofstream full("/dev/full", std::ios::binary);
        ASSERT_TRUE(full.is_open());
        std::uint64_t progressed = 0;
        const auto outcome = downloader.start(Request::makeGet(endpointOf(server), "/part", 0), full,
                                              [&](unsigned long n) { progressed += n; });

        EXPECT_EQ(outcome.getType(), OutcomeType::error);
        EXPECT_EQ(outcome.getErrorCode(), ErrorNumber::localWrite);
        EXPECT_THAT(outcome.message, HasSubstr("No space left on device"));
        EXPECT_LT(progressed, body.size());
        // A refused write is not taken for a transport failure: nothing is fetched again.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(DownloaderTest, StopFromAnotherThreadEndsARunningTransferAsStopped)
{
    for (const auto transport : { curl, juce, asio })
    {
        SCOPED_TRACE(transport);
        LoopbackServer server(json::array({ { { "status", 200 },
                                              { "body", std::string(400000, 'y') },
                                              { "trickle", { { "bytes", 4000 }, { "interval_ms", 10 } } } } }));
        connection.proxy.downloader = transport;
        SynchronousDownloader downloader(connection);
        std::ostringstream out;
        std::promise<void> firstPiece;
        std::atomic<bool> signalled{ false };
        auto running = std::async(std::launch::async, [&] {
            return downloader.start(Request::makeGet(endpointOf(server), "/part", 0), out, [&](unsigned long) {
                if (!signalled.exchange(true))
                    firstPiece.set_value();
            });
        });
        ASSERT_EQ(firstPiece.get_future().wait_for(20s), std::future_status::ready);
        downloader.stop();
        ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(running.get().getType(), OutcomeType::stopped);
        EXPECT_LT(out.str().size(), 400000u);
    }
}
} // namespace

// A server that stops sending in the middle of the body: the framework's path gives up once nothing has moved for
// the stall limit, and a body cut short of its length is not a finished download.
TEST_F(DownloaderTest, TheFrameworkPathEndsAStalledTransferAtTheStallLimitAsUnfinished)
{
    auto server = std::make_unique<LoopbackServer>(
        json::array({ { { "status", 200 }, { "body", std::string(100000, 'x') }, { "hang_after", 50000 } } }));
    const auto request = Request::makeGet(endpointOf(*server), "/file", 0);
    connection.proxy.downloader = juce;
    SynchronousDownloader downloader(connection);
    downloader.setTimeout(1000);
    std::ostringstream out;
    Outcome outcome;
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread runner([&] {
        outcome = downloader.start(request, out, [](unsigned long) {});
        done.set_value();
    });
    const bool inTime = finished.wait_for(60s) == std::future_status::ready;
    if (!inTime)
        server.reset(); // the connection goes, and the stream with it
    runner.join();
    EXPECT_TRUE(inTime) << "the transfer waited past its stall limit";
    EXPECT_FALSE(outcome.isCompleted());
}

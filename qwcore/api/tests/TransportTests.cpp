#include "qwcore/api/SynchronousRequester.h"
#include "qwcore/api/RequestRunner.h"
#include "qwcore/api/tests/support/StandInConnection.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/http/Http.h"
#include "testsupport/LogCapture.h"
#include "qwcore/http/TransferAbort.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/SilentListener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sys/resource.h>

using namespace qwcore;
using namespace qwcore::Api;
using testsupport::StandInConnection;

namespace
{
std::vector<std::string> fallbackLines(const testsupport::LogCapture& log)
{
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        if (line.find("falling back") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Runs the work on a thread of its own and waits at most `limit` for it. A run still going then is a hang:
// `release` (taking the server away) lets it end, so that the test ends too.
bool endsWithin(std::chrono::seconds limit, const std::function<void()>& work, const std::function<void()>& release)
{
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread runner([&] {
        work();
        done.set_value();
    });
    const bool inTime = finished.wait_for(limit) == std::future_status::ready;
    if (!inTime)
        release();
    runner.join();
    return inTime;
}
} // namespace

// The own client is played by a test-only stand-in connection; libcurl and the JUCE stream talk to a real
// loopback server.
TEST(StoreTransport, FallsBackInOrderAsTheTransportChoiceAllows)
{
    const std::string juceLine = "I falling back to JUCE request system";
    const std::string asioLine = "I falling back to Asio request system";
    struct Case
    {
        std::int32_t choice;
        std::vector<std::string> lines;
        std::size_t serverRequests;
    };
    const std::vector<Case> cases{
        { 0, { juceLine, asioLine }, 2 },
        { 1, { juceLine }, 1 },
        { 2, { asioLine }, 1 },
        { 3, {}, 0 },
    };
    for (const auto& c : cases)
    {
        testsupport::LoopbackServer server(
            nlohmann::json::array({ { { "status", 200 }, { "body", "busy, no JSON" } } }));
        auto shared = std::make_shared<StandInConnection::Shared>();
        shared->answers.push_back({ StandInConnection::Answer::reply, R"({"status":true})", 201 });
        StandInConnection connection(shared);
        Http::Endpoint endpoint("127.0.0.1", std::to_string(server.port()), false);
        endpoint.proxy.downloader = c.choice;

        testsupport::LogCapture log("%L %v");
        SynchronousRequester requester(&connection, endpoint);
        const auto outcome = requester.request("hello", R"({"a":1})");

        EXPECT_EQ(fallbackLines(log), c.lines) << "choice " << c.choice;
        EXPECT_EQ(server.requests().size(), c.serverRequests) << "choice " << c.choice;
        ASSERT_EQ(shared->requests.size(), 1u) << "choice " << c.choice;
        EXPECT_EQ(shared->requests[0].getBody(), "request=hello&data=%7b%22a%22%3a1%7d");
        EXPECT_TRUE(outcome.isCompleted());
        EXPECT_EQ(outcome.getHttpStatus(), 201);
        EXPECT_EQ(requester.getResponseText(), R"({"status":true})");
        for (const auto& raw : server.requests())
        {
            EXPECT_THAT(raw, testing::StartsWith("POST /api/ HTTP/1."));
            EXPECT_EQ(testsupport::bodyOf(raw), "request=hello&data=%7b%22a%22%3a1%7d");
        }
    }
}

TEST(StoreTransport, AnyStatusWithAJsonObjectCompletesAndIsCutToTheObject)
{
    for (const std::int32_t choice : { 1, 2 })
    {
        testsupport::LoopbackServer server(
            nlohmann::json::array({ { { "status", 500 }, { "body", "junk {\"status\":false,\"m\":{}} tail" } } }));
        auto shared = std::make_shared<StandInConnection::Shared>();
        StandInConnection connection(shared);
        Http::Endpoint endpoint("127.0.0.1", std::to_string(server.port()), false);
        endpoint.proxy.downloader = choice;

        testsupport::LogCapture log("%L %v");
        SynchronousRequester requester(&connection, endpoint);
        const auto outcome = requester.request("hello", "{}");
        EXPECT_TRUE(outcome.isCompleted()) << choice;
        EXPECT_EQ(requester.getResponseText(), R"({"status":false,"m":{}})") << choice;
        EXPECT_TRUE(fallbackLines(log).empty()) << choice;
        EXPECT_TRUE(shared->requests.empty()) << choice;
        // libcurl reports the real status; the JUCE stream always reports 200.
        EXPECT_EQ(outcome.getHttpStatus(), choice == 1 ? 500 : 200);
    }
}

TEST(StoreTransport, NoTransportLeftIsAFailure)
{
    auto shared = std::make_shared<StandInConnection::Shared>(); // the stand-in refuses
    StandInConnection connection(shared);
    Http::Endpoint endpoint("127.0.0.1", "1", false); // nothing listens on port 1
    const auto outcome = SynchronousRequester(&connection, endpoint).request("hello", "{}");
    EXPECT_TRUE(outcome.isError());
}

// A request to a server that never answers, abandoned by its thread's owner before it starts or while libcurl
// waits: it ends at once as stopped, and no other transport is tried after it (the own client would answer).
TEST(StoreTransport, AnAbortedRequestEndsAtOnceAndTriesNoOtherTransport)
{
    testsupport::SilentListener stalled;
    for (const int abortAfterMs : { 0, 300 })
    {
        auto shared = std::make_shared<StandInConnection::Shared>();
        shared->answers.push_back({ StandInConnection::Answer::reply, R"({"status":true})", 200 });
        StandInConnection connection(shared);
        Http::Endpoint endpoint("127.0.0.1", std::to_string(stalled.port()), false);
        endpoint.proxy.downloader = 0;

        auto flag = std::make_shared<Http::TransferAbortScope::Flag>(false);
        Http::Outcome outcome;
        const auto started = std::chrono::steady_clock::now();
        std::thread run([&] {
            const Http::TransferAbortScope scope(flag);
            outcome = SynchronousRequester(&connection, endpoint).request("adminGetLibrary", "{}");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(abortAfterMs));
        flag->store(true);
        run.join();

        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << abortAfterMs;
        EXPECT_TRUE(outcome.isStopped()) << abortAfterMs;
        EXPECT_TRUE(shared->requests.empty()) << abortAfterMs;
    }
}

TEST(StoreTransport, CuttingToTheJsonObject)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        { "a{b}c", "{b}" }, { "no brace", "" }, { "x{open", "{open" }, { "}{", "{" }, { "{{}}", "{{}}" }
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(trimToJsonObject(text), expected) << text;
}

// A store that takes the connection and never answers: each transport gives up once nothing has moved for the
// request's stall limit, so a 2-second request ends in seconds with the own client's time-out.
TEST(StoreTransport, AStoreThatNeverAnswersEndsEveryTransportAtTheStallLimit)
{
    auto silent = std::make_unique<testsupport::SilentListener>();
    const auto http = qwcore::makeHttp();
    Http::Endpoint endpoint("127.0.0.1", std::to_string(silent->port()), false);
    endpoint.proxy.downloader = 0;
    SynchronousRequester requester(http.get(), endpoint);
    requester.setTimeout(2000);
    testsupport::LogCapture log("%L %v");
    Http::Outcome outcome;
    EXPECT_TRUE(endsWithin(
        std::chrono::seconds(60), [&] { outcome = requester.request("hello", "{}"); }, [&] { silent.reset(); }))
        << "a transport waited past its stall limit";
    EXPECT_TRUE(outcome.isTimedOut());
    EXPECT_EQ(fallbackLines(log).size(), 2u) << "every transport had its turn";
}

// A store that answers a reset only after every stall limit has passed: the request is sent once, whatever the
// transports left to try, and the caller gets the time-out. The store spends one reset, not one per transport.
TEST(StoreTransport, ARequestThatChangesTheAccountIsSentOnceThoughItsAnswerIsLate)
{
    testsupport::TestStore store(
        [](const std::filesystem::path& data) {
            testsupport::writeFile(data / "content" / "Lib" / "s.wav", std::string(1000, '\x11'));
            testsupport::writeFile(data / "store.json", R"({
  "accounts": [{"email": "demo@example.com", "password": "demo-password", "person_id": 501, "admin": false,
                "resets_left": 3, "owns": [301]}],
  "libraries": [{"download_library_map_id": 301, "library_id": 31, "product_id": 3001,
                 "title_without_version_number": "Lib", "installation_folder": "Lib",
                 "files": [{"file_id": 1, "title": "Lib", "source": "content/Lib", "archive": true}]}],
  "api_delays_ms": {"resetLibrary": 45000},
  "logs_enabled": false
})");
        },
        false);
    const auto http = qwcore::makeHttp();
    Http::Endpoint endpoint("127.0.0.1", std::to_string(store.port()), false);
    endpoint.proxy.downloader = 0;
    RequestRunner runner(http.get(), endpoint);
    runner.setTimeout(1000);
    const RequestData reset{ { { "email_address", "demo@example.com" },
                               { "password", "demo-password" },
                               { "download_library_map_id", 301 },
                               { "include_files", 0 },
                               { "reset_entire_library", 1 } },
                             "resetLibrary" };
    const auto response = runner.run(reset);

    EXPECT_TRUE(response.getOutcome().isTimedOut());
    std::size_t resets = 0;
    for (const auto& request : store.apiRequests())
        resets += request.value("method", "") == "resetLibrary" ? 1 : 0;
    EXPECT_EQ(resets, 1u);
}

// A request its thread's owner stops while the JUCE stream or the own client waits on a silent store ends at
// once, however long its own limit.
TEST(StoreTransport, AStopReachesARequestWaitingInAnyTransport)
{
    for (const std::int32_t choice : { 2, 3 })
    {
        auto stalled = std::make_unique<testsupport::SilentListener>();
        const auto http = qwcore::makeHttp();
        Http::Endpoint endpoint("127.0.0.1", std::to_string(stalled->port()), false);
        endpoint.proxy.downloader = choice;
        SynchronousRequester requester(http.get(), endpoint);
        requester.setTimeout(3'600'000);
        auto flag = std::make_shared<Http::TransferAbortScope::Flag>(false);
        Http::Outcome outcome;
        // The stop comes once the request has reached the store, so it finds the transport waiting.
        bool reached = false;
        std::thread stopper([flag, &reached, &stalled] {
            reached = stalled->waitForRequest(std::chrono::seconds(5));
            flag->store(true);
        });
        const bool ended = endsWithin(
            std::chrono::seconds(10),
            [&] {
                const Http::TransferAbortScope scope(flag);
                outcome = requester.request("adminStageManifest", "{}");
            },
            [&] {
                stopper.join();
                stalled.reset();
                http->cancel();
            });
        if (stopper.joinable())
            stopper.join();
        EXPECT_TRUE(reached) << "choice " << choice << ": the request never reached the store";
        EXPECT_TRUE(ended) << "choice " << choice << ": the stop did not reach the waiting transport";
        EXPECT_TRUE(outcome.isStopped()) << "choice " << choice;
    }
}

// A TLS store that takes the connection and never begins the handshake: libcurl's connection set-up gives up
// after the request's own limit (2 s here), not after a fixed 30 s.
TEST(StoreTransport, LibcurlConnectionSetUpKeepsToTheRequestsLimit)
{
    auto silent = std::make_unique<testsupport::SilentListener>();
    const auto http = qwcore::makeHttp();
    Http::Endpoint endpoint("127.0.0.1", std::to_string(silent->port()), true);
    endpoint.proxy.downloader = 1;
    SynchronousRequester requester(http.get(), endpoint);
    requester.setTimeout(2000);
    Http::Outcome outcome;
    EXPECT_TRUE(endsWithin(
        std::chrono::seconds(20), [&] { outcome = requester.request("hello", "{}"); }, [&] { silent.reset(); }))
        << "libcurl waited for the handshake past the request's limit";
    EXPECT_FALSE(outcome.isCompleted());
}

namespace
{
std::uint64_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}
} // namespace

// A store reply of 256 MiB (an object that never closes) fails on every transport once it passes the cap,
// without the process ever holding it: the peak memory of the process stays far below the reply's size.
TEST(StoreTransport, AnOversizedReplyFailsOnEveryTransportWithoutBeingHeld)
{
    const auto baseline = peakResidentBytes();
    for (const std::int32_t choice : { 1, 2, 3 })
    {
        testsupport::LoopbackServer server(nlohmann::json::array({ { { "status", 200 },
                                                                     { "no_content_length", true },
                                                                     { "body", R"({"status":true,"pad":")" },
                                                                     { "fill", 256 << 20 } } }));
        const auto http = qwcore::makeHttp();
        Http::Endpoint endpoint("127.0.0.1", std::to_string(server.port()), false);
        endpoint.proxy.downloader = choice;
        SynchronousRequester requester(http.get(), endpoint);
        requester.setTimeout(30000);
        testsupport::LogCapture log("%L %v");
        const auto outcome = requester.request("getLibraries", "{}");

        EXPECT_TRUE(outcome.isError()) << "choice " << choice;
        EXPECT_EQ(outcome.message, "The store's reply is larger than 32 MiB") << "choice " << choice;
        EXPECT_TRUE(requester.getResponseText().empty()) << "choice " << choice;
        EXPECT_TRUE(log.contains("E The store's reply is larger than 32 MiB; it was not read")) << "choice " << choice;
        EXPECT_TRUE(fallbackLines(log).empty()) << "choice " << choice << ": the reply was fetched once more";
        EXPECT_LT(peakResidentBytes(), baseline + (160u << 20)) << "choice " << choice;
    }
}

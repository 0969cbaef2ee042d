#include "qwcore/api/SynchronousRequester.h"
#include "qwcore/http/Http.h"
#include "qwcore/http/TransferAbort.h"
#include "testsupport/SilentListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace qwcore;
using namespace qwcore::Api;

// A TLS store that completes TCP and never answers the handshake: the client's hello goes out and nothing
// comes back. Every transport waits in its connection set-up there.
namespace
{
using Clock = std::chrono::steady_clock;

struct SilentTlsRun
{
    std::unique_ptr<testsupport::SilentListener> store = std::make_unique<testsupport::SilentListener>();
    std::unique_ptr<Http::HttpInterface> http = qwcore::makeHttp();

    Http::Endpoint endpoint(std::int32_t choice) const
    {
        Http::Endpoint tls("127.0.0.1", std::to_string(store->port()), true);
        tls.proxy.downloader = choice;
        return tls;
    }
};

// The outcome of a request run on a thread of its own under the flag, and how long it took; when it is still
// running after `limit`, the store is taken away so that the run (and the test) ends, and nothing is returned.
std::optional<std::pair<Http::Outcome, Clock::duration>> runUnder(SilentTlsRun& run, std::int32_t choice,
                                                                  std::uint64_t timeoutMs,
                                                                  std::shared_ptr<Http::TransferAbortScope::Flag> flag,
                                                                  std::chrono::seconds limit)
{
    std::promise<std::pair<Http::Outcome, Clock::duration>> result;
    auto done = result.get_future();
    std::thread runner([&] {
        const Http::TransferAbortScope scope(flag);
        SynchronousRequester requester(run.http.get(), run.endpoint(choice));
        requester.setTimeout(timeoutMs);
        const auto started = Clock::now();
        const auto outcome = requester.request("adminStageManifest", "{}");
        result.set_value({ outcome, Clock::now() - started });
    });
    const bool inTime = done.wait_for(limit) == std::future_status::ready;
    if (!inTime)
    {
        run.store.reset();
        run.http->cancel();
    }
    runner.join();
    if (!inTime)
        return std::nullopt;
    return done.get();
}
} // namespace

// Stopped half a second into the handshake (the JUCE stream waits in a select() as long as its connection
// time-out there, which a cancel alone does not end), each transport ends at once as stopped.
TEST(SilentTlsStore, AStopReachesEveryTransportDuringTheHandshake)
{
    for (const std::int32_t choice : { 1, 2, 3 })
    {
        SilentTlsRun run;
        auto flag = std::make_shared<Http::TransferAbortScope::Flag>(false);
        std::thread stopper([flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            flag->store(true);
        });
        const auto ended = runUnder(run, choice, 3'600'000, flag, std::chrono::seconds(20));
        stopper.join();
        ASSERT_TRUE(ended.has_value()) << "choice " << choice << ": the stop did not reach the handshake";
        EXPECT_TRUE(ended->first.isStopped()) << "choice " << choice;
        EXPECT_LT(ended->second, std::chrono::seconds(3)) << "choice " << choice;
    }
}

// With a limit far above 30 s (a reset's 300 s), the handshake of the JUCE stream and of the own client is
// given up after 30 s, as libcurl's is: the JUCE stream with the own client after it takes 60 s, the own client
// alone 30 s (both run side by side here).
TEST(SilentTlsStore, EveryTransportGivesUpTheHandshakeAfterThirtySeconds)
{
    struct Case
    {
        std::int32_t choice;
        std::chrono::seconds expected;
    };
    const std::vector<Case> cases{ { 2, std::chrono::seconds(60) }, { 3, std::chrono::seconds(30) } };
    std::vector<std::unique_ptr<SilentTlsRun>> stores;
    std::vector<std::future<std::optional<std::pair<Http::Outcome, Clock::duration>>>> runs;
    for (const auto& c : cases)
    {
        stores.push_back(std::make_unique<SilentTlsRun>());
        runs.push_back(std::async(std::launch::async, [&run = *stores.back(), choice = c.choice] {
            return runUnder(run, choice, 300'000, nullptr, std::chrono::seconds(150));
        }));
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto ended = runs[i].get();
        ASSERT_TRUE(ended.has_value()) << "choice " << cases[i].choice << " waited for the handshake past 150 s";
        EXPECT_TRUE(ended->first.isTimedOut()) << "choice " << cases[i].choice;
        EXPECT_GE(ended->second, cases[i].expected - std::chrono::seconds(2)) << "choice " << cases[i].choice;
        EXPECT_LT(ended->second, cases[i].expected + std::chrono::seconds(20)) << "choice " << cases[i].choice;
    }
}

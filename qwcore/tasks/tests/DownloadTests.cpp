/*
 * Downloads from local HTTP servers with Download and checks the outcome, the bytes on disk, the
 * log lines and the requests the server saw. The parameterised tests run once for each of the
 * three transports against one ContentStore that lives as long as the suite. Its request list
 * keeps growing, so a test looks only at the part after a mark taken in its fixture. Cookies and
 * the progress callback are set before download() is called, since that call blocks until the
 * transfer ends. The pause and stop tests therefore run it on a second thread.
 */
#include "qwcore/tasks/Download.h"

#include "qwcore/http/Http.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "qwcore/tasks/tests/support/ContentStore.h"
#include "qwcore/tasks/tests/support/SmallTmpfs.h"
#include "qwcore/tasks/tests/support/Waiting.h"
#include "testsupport/AsNobody.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using qwcore::OutcomeType;
using qwcore::Http::ConnectionFactory;
using qwcore::Http::Outcome;
using qwcore::Tasks::Download;
using testsupport::ContentStore;
using testsupport::eventually;
using testsupport::LogCapture;
using testsupport::mustEndSoon;
using testsupport::SmallTmpfs;
using testsupport::TempFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// connectionsFor writes these numbers unchanged into proxy.downloader, so they select the
// transport and are not free to be renumbered here.
constexpr std::int32_t curl = 1, juce = 2, asio = 3;

// Gives each instance a readable suffix, as in Transports/DownloadTest.<test>/curl. GoogleTest
// accepts only letters, digits and underscores here, and no name twice.
std::string transportName(const testing::TestParamInfo<std::int32_t>& info)
{
    // Any value other than curl and juce is called asio, so a fourth transport needs a branch of
    // its own or its name would collide.
    return info.param == curl ? "curl" : info.param == juce ? "juce" : "asio";
}

ConnectionFactory connectionsFor(std::int32_t transport)
{
    ConnectionFactory factory(qwcore::makeHttp);
    factory.proxy.downloader = transport;
    return factory;
}

// One store for the whole suite: starting it writes and digests 24 MiB.
class DownloadTest : public testing::TestWithParam<std::int32_t>
{
protected:
    // Runs once before the first test of the suite. The three transports belong to the same suite
    // and so share this store.
    static void SetUpTestSuite() { store = new ContentStore; }
    static void TearDownTestSuite()
    {
        delete store;
        store = nullptr;
    }

    // The content requests made since the test began.
    std::vector<std::pair<std::string, bool>> newRequests() const
    {
        // Works on a copy of the list. With a mark of 3 and 5 recorded requests it returns the
        // last two; the min keeps the start inside the list, so a mark beyond its end gives an
        // empty result.
        auto all = store->contentRequests();
        return { all.begin() + static_cast<std::ptrdiff_t>(std::min(requestsBefore, all.size())), all.end() };
    }

    static ContentStore* store;
    TempFolder folder;
    // Read while the fixture is constructed, which is after SetUpTestSuite, so the store exists by
    // then. Tests that download in a loop move the mark themselves for each round.
    std::size_t requestsBefore = store->contentRequests().size();
    ConnectionFactory connections = connectionsFor(GetParam());
};

ContentStore* DownloadTest::store = nullptr;

INSTANTIATE_TEST_SUITE_P(Transports, DownloadTest, testing::Values(curl, juce, asio), transportName);

// The content is the ten bytes 0123456789. With 5 bytes on disk only the rest is asked for, with
// 13 the file is fetched anew from the start, and with exactly 10 nothing is requested at all.
TEST_P(DownloadTest, ResumesFromTheLocalFileOrStartsAgainWhenItIsTooLong)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> onDisk;
        // An empty string stands for a request without a range, an empty list for no request.
        std::vector<std::string> ranges; // asked for, in order
    };
    const std::vector<Case> cases{
        { "no local file", std::nullopt, { "" } },
        { "half of it", std::string("01234"), { "bytes=5-" } },
        { "longer than expected", std::string("0123456789ABC"), { "" } },
        { "complete already", std::string("0123456789"), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case has a file of its own, so what one case leaves behind cannot be resumed by the
        // next.
        const auto target = folder / (std::string(c.name) + ".part");
        if (c.onDisk)
            testsupport::writeFile(target, *c.onDisk);
        requestsBefore = store->contentRequests().size();
        LogCapture log("%v");

        Download download(connections);
        download.setCookies(store->cookies());
        const auto outcome = download.download(store->url("ten"), juce::File(target.string()), 10, "file 1:");

        EXPECT_EQ(outcome.getType(), OutcomeType::completed);
        // A download that needed no request reports 200 just like a whole one; only the case with
        // a range, the half file, gives 206.
        EXPECT_EQ(outcome.getHttpStatus(), c.ranges.empty() || c.ranges[0].empty() ? 200 : 206);
        // For the half file this shows that the fetched bytes were appended, and for the long one
        // that the surplus ABC is gone.
        EXPECT_EQ(testsupport::readFile(target), "0123456789");
        std::vector<std::string> ranges;
        for (const auto& [range, allowed] : newRequests())
            ranges.push_back(range);
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_TRUE(download.isCompleted());
        EXPECT_FALSE(download.isOutputOpen());
        // Counts what lay there before as well: 10 for the half file, although only 5 bytes were
        // fetched.
        EXPECT_EQ(download.getBytesOnDisk(), 10u);
        if (c.ranges.empty())
        {
            EXPECT_TRUE(log.hasLine("file 1: file already downloaded and file sizes match"));
        }
    }
}

// The address leads to content of ten bytes, so a request made by mistake would show in the
// store's list. No cookies are set because none should be needed.
TEST_P(DownloadTest, AnExpectedSizeOfZeroMakesAnEmptyFileWithoutARequest)
{
    LogCapture log("%v");
    const auto target = folder / "empty.part";
    Download download(connections);
    const auto outcome = download.download(store->url("ten"), juce::File(target.string()), 0, "part 3:");

    EXPECT_EQ(outcome.getType(), OutcomeType::completed);
    EXPECT_EQ(outcome.getHttpStatus(), 200);
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(newRequests().empty());
    EXPECT_TRUE(log.hasLine("part 3: file already downloaded and file sizes match"));
}

TEST_P(DownloadTest, OnlyTheCookiesOfTheAddressedHostAreSent)
{
    auto cookies = store->cookies();
    // at() throws if the store has no entry for localhost, so the test cannot go on with an empty
    // map by accident.
    const auto forLocalhostOnly = Download::CookieMap{ { "localhost", cookies.at("localhost") } };

    Download allowed(connections);
    allowed.setCookies(cookies);
    EXPECT_EQ(allowed.download(store->url("ten"), juce::File((folder / "a").string()), 10, "a").getHttpStatus(), 200);
    EXPECT_EQ(testsupport::readFile(folder / "a"), "0123456789");

    Download otherHost(connections);
    otherHost.setCookies(forLocalhostOnly);
    const auto refused =
        otherHost.download(store->url("ten", "127.0.0.1"), juce::File((folder / "b").string()), 10, "b");

    // Every request after the first went without cookies and was refused; no byte of the refusal reaches
    // the part file except on the stream path, which writes every body.
    const auto requests = newRequests();
    // Only a lower bound, because a refused download may ask more than once; the loop below holds
    // for whatever number came. The assertion also guards the index 0.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_TRUE(requests[0].second);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_FALSE(requests[i].second);
    EXPECT_EQ(store->contentRecords().back().at("has_cookie"), false);
    // A refusal by the server still counts as completed, since the exchange itself ended properly.
    // A caller has to look at the HTTP status to tell it from a success.
    EXPECT_EQ(refused.getType(), OutcomeType::completed);
    EXPECT_EQ(refused.getHttpStatus(), 403);
    EXPECT_EQ(testsupport::readFile(folder / "b"), GetParam() == juce ? "<Error>AccessDenied</Error>" : "");
}

TEST_P(DownloadTest, AWholeDownloadLogsOnceForEveryTenMebibytes)
{
    LogCapture log("%v");
    const auto target = folder / "big.part";
    Download download(connections);
    download.setCookies(store->cookies());
    // Atomic, so that the count is right whichever thread makes the progress calls.
    std::atomic<int> progressCalls{ 0 };
    download.onProgress = [&](std::uint64_t, std::uint64_t) { ++progressCalls; };
    const auto outcome =
        download.download(store->url("big"), juce::File(target.string()), ContentStore::bigSize, "part 2:");

    ASSERT_EQ(outcome.getType(), OutcomeType::completed) << outcome.message;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files, many MiB each, on a
    // mismatch.
    EXPECT_TRUE(testsupport::readFile(target) == store->bigContent());
    const auto lines = log.lines();
    const auto progressing = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        return line.rfind("part 2: download progressing (", 0) == 0;
    });
    EXPECT_EQ(progressing, 2); // 10 MiB and 20 MiB
    EXPECT_EQ(download.getBytesThisSession(), ContentStore::bigSize);
    // Progress calls come more often than the two log lines, so they are not tied to the ten-MiB
    // steps.
    EXPECT_GT(progressCalls.load(), 2);
}

// How a test interrupts a running download once a few MiB are on disk.
enum class Interruption
{
    pauseThenResume,
    pauseThenStop,
    stop
};

// The progress callback interrupts once 4 MiB are on disk. A stop ends the download with a partial
// file, a stop during a pause adds no byte and no request, and a resume sends a second request for
// the remainder.
TEST_P(DownloadTest, PauseResumeAndStopFromAnotherThread)
{
    for (const auto interruption : { Interruption::pauseThenResume, Interruption::pauseThenStop, Interruption::stop })
    {
        SCOPED_TRACE(static_cast<int>(interruption));
        LogCapture log("%v");
        requestsBefore = store->contentRequests().size();
        const auto target = folder / ("big-" + std::to_string(static_cast<int>(interruption)));
        Download download(connections);
        download.setCookies(store->cookies());
        std::atomic<bool> interrupted{ false };
        download.onProgress = [&](std::uint64_t onDisk, std::uint64_t) {
            // The exchange lets only the first call past 4 MiB interrupt. Without it the resumed
            // download, already beyond that size, would be paused again by its next progress call.
            if (onDisk >= 4 * 1024 * 1024 && !interrupted.exchange(true))
                interruption == Interruption::stop ? download.stop() : download.pause();
        };
        // The async policy forces a thread of its own; a deferred call would not start before
        // someone waits for it, and the wait for the pause below would see no download.
        auto running = std::async(std::launch::async, [&] {
            return download.download(store->url("big"), juce::File(target.string()), ContentStore::bigSize, "part 2:");
        });

        if (interruption == Interruption::stop)
        {
            EXPECT_EQ(mustEndSoon(running, "the stopped download").getType(), OutcomeType::stopped);
            EXPECT_TRUE(log.hasLine("part 2: download was stopped"));
            EXPECT_EQ(newRequests().size(), 1u);
            EXPECT_LT(fs::file_size(target), ContentStore::bigSize); // the partial file stays
            continue;
        }

        // The file may still grow until the pause has taken hold, so its length is read only after
        // isPaused() turns true.
        ASSERT_TRUE(eventually([&] { return download.isPaused(); }));
        const auto lengthWhenPaused = fs::file_size(target);
        // Both numbers agree, so nothing counted is still waiting to be written when the pause is
        // reported.
        EXPECT_EQ(download.getBytesOnDisk(), lengthWhenPaused);
        EXPECT_TRUE(log.hasLine("part 2: download was paused"));

        if (interruption == Interruption::pauseThenStop)
        {
            download.stop();
            EXPECT_EQ(mustEndSoon(running, "the download stopped while paused").getType(), OutcomeType::stopped);
            EXPECT_TRUE(log.hasLine("part 2: stopping while paused, will resume and then stop"));
            EXPECT_EQ(newRequests().size(), 1u);
            EXPECT_EQ(fs::file_size(target), lengthWhenPaused);
            continue;
        }

        download.resume();
        const auto outcome = mustEndSoon(running, "the resumed download");
        EXPECT_EQ(outcome.getType(), OutcomeType::completed);
        // The status is that of the last request, not of the first one that was interrupted.
        EXPECT_EQ(outcome.getHttpStatus(), 206);
        EXPECT_TRUE(testsupport::readFile(target) == store->bigContent());
        const auto requests = newRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].first, "");
        // A pause at exactly 4 MiB, for example, leads to bytes=4194304-.
        EXPECT_EQ(requests[1].first, "bytes=" + std::to_string(lengthWhenPaused) + "-");
        // The session count starts again with the resumed request and leaves out what the first
        // one brought.
        EXPECT_EQ(download.getBytesThisSession(), ContentStore::bigSize - lengthWhenPaused);
    }
}

TEST_P(DownloadTest, ResumeWithNoDownloadRunningReturnsAtOnce)
{
    Download download(connections);
    // Runs on its own thread so that a resume that blocks meets the ten-second limit.
    auto idle = std::async(std::launch::async, [&] { download.resume(); });
    mustEndSoon(idle, "resume without a download", 10s);

    // A pause that no download loop takes up must not hold a later resume.
    download.pause();
    auto afterPause = std::async(std::launch::async, [&] { download.resume(); });
    mustEndSoon(afterPause, "resume after a pause without a download", 10s);
    // The resume has to clear the pause even though no download loop ever acted on it.
    EXPECT_FALSE(download.isPaused());

    // The object still downloads afterwards.
    const auto target = folder / "after.part";
    download.setCookies(store->cookies());
    EXPECT_EQ(download.download(store->url("ten"), juce::File(target.string()), 10, "x").getType(),
              OutcomeType::completed);
    EXPECT_EQ(testsupport::readFile(target), "0123456789");
}

// The big content does not fit on the small tmpfs, so writing fails partway. The outcome must
// carry the local write error, because the server's side of the transfer looks like a success.
TEST_P(DownloadTest, AFullDiskEndsTheDownloadWithAnErrorInsteadOfACompletion)
{
    REQUIRE_ROOT("mounting a small tmpfs needs root");
    // Declared in the test body and so destroyed before the fixture's folder, which contains its
    // mount point.
    SmallTmpfs disk(folder / "disk");
    if (!disk.isMounted())
        GTEST_SKIP() << "this machine does not allow a tmpfs mount here";

    LogCapture log("%v");
    const auto target = folder / "disk" / "big.part";
    Download download(connections);
    download.setCookies(store->cookies());
    const auto outcome =
        download.download(store->url("big"), juce::File(target.string()), ContentStore::bigSize, "part 2:");

    EXPECT_EQ(outcome.getType(), OutcomeType::error);
    EXPECT_EQ(outcome.getErrorCode(), qwcore::Http::ErrorNumber::localWrite);
    EXPECT_THAT(outcome.message, testing::HasSubstr("No space left on device"));
    EXPECT_FALSE(download.isCompleted());
    EXPECT_TRUE(log.contains("part 2: download failed, message=Unable to write"));
    EXPECT_FALSE(log.contains("download completed"));
    // Only one request: a refused write is not fetched again by another transport.
    EXPECT_EQ(newRequests().size(), 1u);
}

// The folder "missing" is never created, so the output file cannot be opened. The file is opened
// before anything is sent, which the empty request list shows.
TEST(DownloadFile, AFileThatCannotBeOpenedFailsWithoutARequest)
{
    // The server would answer with the full ten bytes, so the failure cannot come from the network
    // side.
    testsupport::LoopbackServer server(nlohmann::json::array({ { { "status", 200 }, { "body", "0123456789" } } }));
    TempFolder folder;
    const auto connections = connectionsFor(curl);
    Download download(connections);
    const auto outcome =
        download.download(server.url("/x"), juce::File((folder / "missing" / "x.part").string()), 10, "x");

    EXPECT_EQ(outcome.getType(), OutcomeType::error);
    EXPECT_THAT(outcome.message, testing::HasSubstr("Unable to open file output stream"));
    EXPECT_TRUE(server.requests().empty());
}

TEST(DownloadCookies, TheHostsCookiesGoOutAsOneHeaderInNameOrder)
{
    testsupport::ScopedEnvironment environment;
    // Proxy variables of the machine running the tests could divert the requests away from the
    // loopback server.
    testsupport::unsetProxies(environment);
    for (const auto transport : { curl, juce, asio })
    {
        SCOPED_TRACE(transport);
        testsupport::LoopbackServer server(nlohmann::json::array({ { { "status", 200 }, { "body", "0123456789" } } }));
        TempFolder folder;
        const auto connections = connectionsFor(transport);
        Download download(connections);
        // The cookies are given as c, a and must go out as a, c. The entry for localhost must stay
        // out although both names mean this machine: hosts are matched by the name in the address.
        download.setCookies({ { "127.0.0.1", { { "c", "d" }, { "a", "b" } } }, { "localhost", { { "x", "y" } } } });
        ASSERT_TRUE(
            download.download(server.url("/first"), juce::File((folder / "1").string()), 10, "x").isCompleted());

        Download other(connections);
        other.setCookies({ { "localhost", { { "x", "y" } } } });
        ASSERT_TRUE(other.download(server.url("/second"), juce::File((folder / "2").string()), 10, "x").isCompleted());

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        const auto first = testsupport::headLines(requests[0]);
        // Counted separately, because Contains below would also accept a second Cookie line.
        EXPECT_EQ(
            std::count_if(first.begin(), first.end(), [](const std::string& l) { return l.rfind("Cookie:", 0) == 0; }),
            1);
        EXPECT_THAT(first, testing::Contains("Cookie: a=b; c=d"));
        const auto second = testsupport::headLines(requests[1]);
        EXPECT_THAT(second, testing::Not(testing::Contains(testing::StartsWith("Cookie"))));
    }
}
} // namespace

/*
 * Drives XPCClient over a Unix socket against a FakeHelperSocket that each test scripts with a
 * function from request to answer. The tests cover a missing helper, the conversion of values both
 * ways, time-outs, concurrent callers and requests that cannot be encoded. Results are checked at
 * both ends: the reply the client returns and the log it writes, and the requests and connections
 * the helper counted. The helper is declared before the client, so the client is destroyed first.
 */
#include "qwcore/core/XPCClient.h"
#include "qwcore/core/tests/support/FakeHelperSocket.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace VACore::PrivilegedHelper;
using testsupport::FakeHelperSocket;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{
// Sends the request's own name back as the value, which lets a test tell whose reply it got. A
// missing name gives an empty string, but a name that is not text makes the lookup throw, so the
// time-out test answers numeric names before calling this.
FakeHelperSocket::Answer echoName(const json& request)
{
    return { json{ { "result", true }, { "value", request.value("request", std::string()) } }, 0ms };
}
} // namespace

TEST(XPCClient, NoHelperListeningFailsAtOnce)
{
    testsupport::TempFolder tmp;
    testsupport::LogCapture log;
    XPCClient client("QuarrowHelper", tmp / "nobody.sock");
    const auto start = Clock::now();
    std::string version;
    EXPECT_FALSE(Client::getVersion(client, version, 5000));
    // A time-out of -1 means wait without limit, so this call would hang if the failed connection
    // were not reported by itself.
    EXPECT_FALSE(client.sendMessage({ { "request", "version" } }, -1).has_value());
    // Both calls together must end far below the 5000 ms allowed to the first, which shows that no
    // time-out was waited out.
    EXPECT_LT(Clock::now() - start, 1000ms);
    EXPECT_TRUE(log.contains("[error] Privileged helper: XPC connection invalid"));
}

TEST(XPCClient, RepliesKeepTheirTypesAndNestedMembersCrossAsObjects)
{
    testsupport::TempFolder tmp;
    FakeHelperSocket helper(tmp / "h.sock", [](const json&) {
        // The value 1 << 40 does not fit in 32 bits, so a narrowing on the way would change it.
        // The null member is expected to be missing from the reply.
        return FakeHelperSocket::Answer{ json{ { "result", true },
                                               { "value", std::int64_t{ 1 } << 40 },
                                               { "ratio", 0.5 },
                                               { "list", json::array({ 1, "two" }) },
                                               { "nothing", nullptr } } };
    });
    XPCClient client("QuarrowHelper", tmp / "h.sock");
    const json request = { { "request", "zipStart" },
                           { "zipManifest",
                             { { "items", json::array({ { { "src", "/a.zip" }, { "dst", "/out" } } }) } } },
                           { "zipDeleteExisting", false },
                           { "dropped", nullptr } };
    const auto reply = client.sendMessage(request, 2000);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, (json{ { "result", true },
                             { "value", std::int64_t{ 1 } << 40 },
                             { "ratio", 0.5 },
                             { "list", json::array({ 1, "two" }) } }));
    // Stops the test here if the count is wrong, because the next check indexes the first request.
    ASSERT_EQ(helper.requests().size(), 1u);
    // The null member was not sent; the manifest arrived as the same object.
    EXPECT_EQ(
        helper.requests()[0],
        (json{ { "request", "zipStart" }, { "zipManifest", request["zipManifest"] }, { "zipDeleteExisting", false } }));
}

TEST(XPCClient, AStalledHelperTimesOutAndItsLateReplyNeverAnswersTheNextRequest)
{
    testsupport::TempFolder tmp;
    FakeHelperSocket helper(tmp / "h.sock", [](const json& request) {
        // The 600 ms delay outlasts the 200 ms and 100 ms time-outs used below, while other names
        // are answered at once.
        if (request["request"] == "version" || request["request"].is_number())
            return FakeHelperSocket::Answer{ json{ { "result", true }, { "value", "late" } }, 600ms };
        return echoName(request);
    });
    testsupport::LogCapture log;
    XPCClient client("QuarrowHelper", tmp / "h.sock");

    std::string version = "before";
    const auto start = Clock::now();
    EXPECT_FALSE(Client::getVersion(client, version, 200));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 190ms);
    // The helper answers only after 600 ms, so returning before 590 ms proves that the time-out
    // ended the wait and not the late reply.
    EXPECT_LT(waited, 590ms);
    // A failed call leaves the output argument as it was.
    EXPECT_EQ(version, "before");
    EXPECT_TRUE(log.contains("[error] Privileged helper: Request timed out - version"));

    for (const auto* name : { "copyFile", "rename" })
    {
        // The helper has one thread and is still sleeping on the first request, so "copyFile"
        // waits roughly another 400 ms for its turn. The 3000 ms limit leaves room for that.
        const auto reply = client.sendMessage({ { "request", name } }, 3000);
        ASSERT_TRUE(reply.has_value()) << name;
        EXPECT_EQ(reply->at("value"), name) << "a late reply answered the next request";
    }
    EXPECT_EQ(helper.connections(), 2) << "the timed-out connection was dropped, the next one kept";

    // A command name that is not text cannot be named in the time-out line.
    EXPECT_FALSE(client.sendMessage({ { "request", 5 } }, 100).has_value());
    EXPECT_TRUE(log.contains("[error] Invalid JSON object when creating PrivilegedHelper message"));
}

TEST(XPCClient, WithoutTimeOutItWaitsForTheReply)
{
    testsupport::TempFolder tmp;
    FakeHelperSocket helper(tmp / "h.sock", [](const json& request) {
        auto answer = echoName(request);
        // The reply is late enough to show that -1 really waits.
        answer.delay = 700ms;
        return answer;
    });
    XPCClient client("QuarrowHelper", tmp / "h.sock");
    const auto reply = client.sendMessage({ { "request", "copyFile" } }, -1);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->at("value"), "copyFile");
}

TEST(XPCClient, TwoThreadsOnOneClientEachGetTheirOwnReply)
{
    testsupport::TempFolder tmp;
    FakeHelperSocket helper(tmp / "h.sock", echoName);
    XPCClient client("QuarrowHelper", tmp / "h.sock");
    // The worker threads only count, and the totals are checked after the joins.
    std::atomic<int> mismatches{ 0 }, missing{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i)
            {
                // Names such as "r1-7" are unique across the 90 requests, so a reply handed to the
                // wrong thread shows up as a mismatch.
                const auto name = "r" + std::to_string(t) + "-" + std::to_string(i);
                const auto reply = client.sendMessage({ { "request", name } }, 5000);
                if (!reply)
                    ++missing;
                else if (reply->at("value") != name)
                    ++mismatches;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    // The threads share one connection. The helper serves connections one after another, so a
    // second one would have to wait until the first closed.
    EXPECT_EQ(helper.connections(), 1);
}

TEST(XPCClient, ARequestThatCannotBeEncodedIsNotSent)
{
    testsupport::TempFolder tmp;
    FakeHelperSocket helper(tmp / "h.sock", echoName);
    testsupport::LogCapture log;
    XPCClient client("QuarrowHelper", tmp / "h.sock");
    // The length of 8 keeps the zero byte inside the name; without it the string would end at
    // "ver".
    EXPECT_FALSE(client.sendMessage({ { "request", std::string("ver\0sion", 8) } }, 1000).has_value());
    EXPECT_FALSE(
        client.sendMessage({ { "request", "copyFile" }, { "srcFile", std::string(2 * 1024 * 1024, 'a') } }, 1000)
            .has_value());
    EXPECT_TRUE(log.contains("[error] Invalid JSON object when creating PrivilegedHelper message"));
    // Both requests, the one with the zero byte and the one with a 2 MiB path, were turned down
    // before a frame reached the helper.
    EXPECT_TRUE(helper.requests().empty());
}

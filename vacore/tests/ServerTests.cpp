/*
 * Checks how the privileged helper's Server answers requests, by passing JSON straight to
 * handleMessage with no connection between. The "request" member selects a handler from the
 * server's table, and the handler's JSON, or a failure object with a text, is the reply. Each test
 * builds its own server, so added handlers and the shutdown flag do not carry over. Handlers added
 * by the tests make locking, type errors and the requester visible from outside.
 */
#include "vacore/PrivilegedHelper/Server.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

using namespace VACore::PrivilegedHelper;
using testsupport::LogCapture;

namespace
{
// Supplies the two overrides with empty bodies so that a server can be built without a transport.
// The commands tested, such as version and rename, come from the base class.
struct ServerTestTableServer : Server
{
    int run() override { return 0; }
    void shutdown() override {}
};

// Replies are compared as whole objects, so an extra or missing member fails a test just as a
// wrong text does.
json serverFailure(const std::string& text) { return json{ { "result", false }, { "value", text } }; }
} // namespace

TEST(ServerProtocol, RequestsWithoutACommandNameAreRefusedWithoutLogging)
{
    ServerTestTableServer server;
    LogCapture log;
    // Anything but an object holding the exact key counts as having no command, including the
    // array ["request", "version"], which only looks like a pair, and the key spelled "Request".
    for (const auto& request : { json::object(), json::array(), json::array({ "request", "version" }), json("request"),
                                 json(5), json(nullptr), json{ { "Request", "version" } } })
        EXPECT_EQ(server.handleMessage(request), serverFailure("Missing parameter: request")) << request.dump();
    EXPECT_TRUE(log.lines().empty());
}

TEST(ServerProtocol, CommandNamesAreExactAndUnknownOnesAreLogged)
{
    ServerTestTableServer server;
    LogCapture log;
    EXPECT_EQ(server.handleMessage({ { "request", "Version" } }), serverFailure("Unknown request: Version"));
    EXPECT_EQ(server.handleMessage({ { "request", "version " } }), serverFailure("Unknown request: version "));
    // An empty name is still a name: it gets the unknown reply, not the missing one.
    EXPECT_EQ(server.handleMessage({ { "request", "" } }), serverFailure("Unknown request: "));
    EXPECT_TRUE(log.contains("[info] Message received: Version"));
    EXPECT_TRUE(log.contains("[info] No handler for: Version"));
}

TEST(ServerProtocol, VersionIgnoresMembersItDoesNotUse)
{
    ServerTestTableServer server;
    const json expected{ { "result", true }, { "value", "3.4.17" } };
    EXPECT_EQ(server.handleMessage({ { "request", "version" } }), expected);
    // The extra members belong to other commands, and "x" would be no valid number for a token;
    // version must not even look at them.
    EXPECT_EQ(server.handleMessage({ { "request", "version" }, { "srcFile", "/nowhere" }, { "zipToken", "x" } }),
              expected);
}

TEST(ServerProtocol, MissingFieldsGetTheSharedRepliesSourceFirst)
{
    ServerTestTableServer server;
    const auto missingSrc = serverFailure("Missing parameter 'srcFile'");
    const auto missingDst = serverFailure("Missing parameter 'dstFile'");
    // The source is checked before the destination, so a request lacking both names srcFile. Each
    // case lacks a required path, so it is answered before any file is touched.
    const struct
    {
        json request;
        json reply;
    } cases[] = {
        { { { "request", "rename" } }, missingSrc },
        { { { "request", "rename" }, { "dstFile", "/tmp/x" } }, missingSrc },
        { { { "request", "rename" }, { "srcFile", "/tmp/x" } }, missingDst },
        { { { "request", "copyFile" } }, missingSrc },
        { { { "request", "copyFile" }, { "srcFile", "/tmp/x" } }, missingDst },
        { { { "request", "createDirectories" } }, missingSrc },
        { { { "request", "removeAll" }, { "dstFile", "/tmp/x" } }, missingSrc },
        { { { "request", "setWritable" } }, missingSrc },
        { { { "request", "setExecute" } }, missingSrc },
        { { { "request", "installUpdate" } }, missingSrc },
    };
    for (const auto& c : cases)
        EXPECT_EQ(server.handleMessage(c.request), c.reply) << c.request.dump();
}

TEST(ServerProtocol, SharedFailureRepliesForTokens)
{
    EXPECT_EQ(createMissingZipTokenResponse(), serverFailure("Missing parameter 'zipToken'"));
    EXPECT_EQ(createMissingZipperResponse(42), serverFailure("Unable to find zipper for token - 42"));
    EXPECT_EQ(createMissingZipperResponse(-42), serverFailure("Unable to find zipper for token - -42"));
    // The lowest 64-bit value has no positive counterpart, so this shows that the token is printed
    // whole, without narrowing or negating it. The first dash belongs to the text and the second
    // is the sign.
    EXPECT_EQ(createMissingZipperResponse(INT64_MIN),
              serverFailure("Unable to find zipper for token - -9223372036854775808"));
}

TEST(ServerProtocol, MembersOfTheWrongTypeFailTheRequestAndReleaseTheLock)
{
    ServerTestTableServer server;
    // Reading the token as an integer throws for the string "12", which lets the list below test
    // an added handler beside the built-in ones.
    server.addEventHandler("token", [](const json& request) {
        return json{ { "result", true }, { "value", request.at("zipToken").get<std::int64_t>() } };
    });
    // A member that is present with the wrong type is not treated as missing: a null srcFile gives
    // a type error and not the missing-parameter reply.
    const json requests[] = {
        { { "request", 5 } },
        { { "request", nullptr } },
        { { "request", "removeAll" }, { "srcFile", nullptr } },
        { { "request", "copyFile" }, { "srcFile", "/tmp/a" }, { "dstFile", json::array() } },
        { { "request", "setWritable" }, { "srcFile", 7 } },
        { { "request", "token" }, { "zipToken", "12" } },
    };
    for (const auto& request : requests)
    {
        const auto reply = server.handleMessage(request);
        EXPECT_EQ(reply.at("result"), false) << request.dump();
        const auto text = reply.at("value").get<std::string>();
        // The JSON library's exception is caught within handleMessage and its text becomes the
        // reply's value, so a bad request cannot end the server.
        EXPECT_NE(text.find("[json.exception.type_error"), std::string::npos) << text;
        EXPECT_EQ(reply.size(), 2u);

        // Another thread gets through, so the handler lock was released on the way out.
        auto other = std::async(std::launch::async, [&] { return server.handleMessage({ { "request", "version" } }); });
        // The call is made on another thread because a lock its owner may take again would let
        // this thread in even if it were still held.
        ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready) << request.dump();
        EXPECT_EQ(other.get().at("result"), true);
    }
    EXPECT_EQ(server.handleMessage({ { "request", "token" }, { "zipToken", 12 } }),
              (json{ { "result", true }, { "value", 12 } }));
}

TEST(ServerProtocol, RegisteringANameAgainReplacesItsHandler)
{
    ServerTestTableServer server;
    server.addEventHandler("echo", [](const json&) { return json{ { "result", true }, { "value", "first" } }; });
    server.addEventHandler("echo", [](const json&) { return json{ { "result", true }, { "value", "second" } }; });
    EXPECT_EQ(server.handleMessage({ { "request", "echo" } }).at("value"), "second");

    // Built-in commands sit in the same table, so registering under their name replaces them too.
    server.addEventHandler("version", [](const json&) { return json{ { "result", true }, { "value", "replaced" } }; });
    EXPECT_EQ(server.handleMessage({ { "request", "version" } }).at("value"), "replaced");
}

TEST(ServerProtocol, HandlersOfOneServerRunOneAtATime)
{
    ServerTestTableServer server;
    // The first counts the handlers running now, the second keeps the highest count seen.
    std::atomic<int> inside{ 0 }, most{ 0 };
    server.addEventHandler("slow", [&](const json&) {
        const int now = ++inside;
        int seen = most.load();
        // Raises the peak without a lock. With now at 2 and the peak at 1 the exchange stores 2;
        // if another thread got there first, the failed exchange reloads seen, and the loop ends
        // once the peak is no lower than now.
        while (now > seen && !most.compare_exchange_weak(seen, now))
        {}
        // Keeps the handler busy long enough for the calls of the other threads to overlap it if
        // nothing held them back.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --inside;
        return json{ { "result", true } };
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                server.handleMessage({ { "request", "slow" } });
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(most.load(), 1);
}

TEST(ServerProtocol, HandlersSeeWhoSentTheRequest)
{
    ServerTestTableServer server;
    server.addEventHandler("who", [&server](const json&) {
        return json{ { "result", true }, { "value", server.currentRequester().uid } };
    });
    // The requester passed with a message is what the handler sees while it runs; without one, as
    // in the next check, it is the current process's own user.
    EXPECT_EQ(server.handleMessage({ { "request", "who" } }, Requester{ 4321, 4321, 0 }).at("value"), 4321);
    EXPECT_EQ(server.handleMessage({ { "request", "who" } }).at("value"), ::getuid());
}

TEST(ServerProtocol, ShutdownSetsTheFlagForGood)
{
    ServerTestTableServer server;
    LogCapture log;
    EXPECT_FALSE(server.isShutdownRequested());
    EXPECT_EQ(server.handleMessage({ { "request", "shutdown" } }), (json{ { "result", true } }));
    EXPECT_TRUE(server.isShutdownRequested());
    EXPECT_TRUE(log.contains("[info] Shutdown Received"));
    // The flag is only a request to stop: the server goes on answering, and a later command does
    // not clear it.
    EXPECT_EQ(server.handleMessage({ { "request", "version" } }).at("result"), true);
    EXPECT_TRUE(server.isShutdownRequested());
}

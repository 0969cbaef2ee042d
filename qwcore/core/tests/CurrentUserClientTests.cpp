/*
 * Checks the helper service that answers within the application's own process, under the current
 * user. Requests go through a CurrentUserClient, which needs no server object from the test, and
 * their effects are then read from CurrentUserServer::instance() or from disk. The last test
 * builds its own server to see what the constructor logs.
 */
#include "qwcore/core/CurrentUserClient.h"
#include "qwcore/core/CurrentUserServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace VACore::PrivilegedHelper;
namespace fs = std::filesystem;

TEST(CurrentUserClient, AnswersWhateverTheTimeOut)
{
    CurrentUserClient client("");
    // The time-out has no influence on the reply: -1, 0 and 1 must give the same answer as 500.
    for (int timeout : { -1, 0, 1, 500 })
    {
        const auto reply = client.sendMessage({ { "request", "version" } }, timeout);
        ASSERT_TRUE(reply.has_value()) << timeout;
        EXPECT_EQ(*reply, (json{ { "result", true }, { "value", "3.4.17" } }));
    }
    const auto failed = client.sendMessage(json::object(), 0);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(*failed, (json{ { "result", false }, { "value", "Missing parameter: request" } }));
}

TEST(CurrentUserClient, ShutdownOnlySetsTheFlag)
{
    CurrentUserClient client("");
    EXPECT_EQ(client.sendMessage({ { "request", "shutdown" } }, 500), (json{ { "result", true } }));
    // The client was given no server, so this also shows that its requests end up at the shared
    // instance.
    EXPECT_TRUE(CurrentUserServer::instance().isShutdownRequested());
    // Still serving afterwards.
    EXPECT_EQ(client.sendMessage({ { "request", "version" } }, -1)->at("result"), true);
}

TEST(CurrentUserClient, RunsFileCommandsAsTheCurrentUserFromSeveralThreads)
{
    testsupport::TempFolder tmp;
    // Each source is a folder holding one file with its own number, so a mixed-up copy between
    // threads shows in the content.
    for (int i = 0; i < 8; ++i)
        testsupport::writeFile(tmp / ("src" + std::to_string(i)) / "file", std::to_string(i));
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{ 0 };
    // i is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and outlives the joins.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            CurrentUserClient client("");
            const auto n = std::to_string(i);
            const auto reply = client.sendMessage({ { "request", "copyFile" },
                                                    { "srcFile", (tmp / ("src" + n)).string() },
                                                    { "dstFile", (tmp / ("dst" + n)).string() } },
                                                  -1);
            if (reply && reply->at("result") == true)
                ++succeeded;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(succeeded.load(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(testsupport::readFile(tmp / ("dst" + std::to_string(i)) / "file"), std::to_string(i));
}

TEST(CurrentUserServer, LogsItsCreationAndStart)
{
    testsupport::LogCapture log;
    CurrentUserServer server;
    // Taken before run(), so both lines come from the constructor alone.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[info] Creating Normal user helper service"), std::string::npos);
    EXPECT_NE(lines[1].find("[info] Starting normal user helper service"), std::string::npos);
    EXPECT_EQ(server.run(), 1);
    server.shutdown();
    EXPECT_EQ(server.handleMessage({ { "request", "version" } }).at("value"), "3.4.17");
}

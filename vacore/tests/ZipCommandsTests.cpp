/*
 * Checks the zip commands as a client sees them: JSON requests go into handleMessage, and the
 * replies, the task table and the files on disk are compared. zipStart returns a token at once
 * while the extraction goes on in the background, so the tests poll zipStatus until it shows an
 * end. To catch a task in the middle, they hold the lock of its target and give it back when the
 * waiting has been observed. The last tests cover stopping, the removal of ended tasks and the end
 * of the server itself.
 */
#include "vacore/PrivilegedHelper/Server.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace VACore::PrivilegedHelper;
namespace fs = std::filesystem;
using testsupport::makeZip;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
// Provides the two overrides with empty bodies, so that a server can be created and given messages
// directly, without running a transport.
struct ZipTableServer : Server
{
    int run() override { return 0; }
    void shutdown() override {}
};

json zipFailure(const std::string& text) { return json{ { "result", false }, { "value", text } }; }

json item(const fs::path& src, const fs::path& dst) { return json{ { "src", src.string() }, { "dst", dst.string() } }; }

// Holds one target's lock, so that tasks extracting there wait; released at the latest when it goes.
class HeldTarget
{
public:
    // acquire returns the mutex locked and waits if a task already has it, so the holder must be
    // created before the task it is to stop. The mutex is reached through the server's lock map,
    // so the server has to outlive this object.
    HeldTarget(Server& server, const fs::path& target)
        : mutex(server.zipTasks().lockMap.acquire(VACore::Filesystem::Path(target.string())))
    {}
    ~HeldTarget() { release(); }
    void release()
    {
        // The destructor calls this again after an explicit release. The flag makes the second
        // call do nothing, as a mutex must not be unlocked twice.
        if (!std::exchange(released, true))
            mutex.unlock();
    }

private:
    std::mutex& mutex;
    bool released = false;
};

class ZipCommandsTest : public ::testing::Test
{
protected:
    TempFolder t;
    // Declared after the folder and therefore destroyed before it, so that the server can end its
    // jobs first. A HeldTarget in a test body goes earlier still, which lets waiting jobs
    // continue.
    ZipTableServer server;

    std::int64_t start(const json& manifest, bool deleteExisting = false)
    {
        const auto reply = server.handleMessage(
            { { "request", "zipStart" }, { "zipManifest", manifest }, { "zipDeleteExisting", deleteExisting } });
        EXPECT_EQ(reply.at("result"), true) << reply.dump();
        // A refused start has a text as its value. Reading that as a number throws, so the test
        // ends here and does not go on with a false token.
        return reply.at("value").get<std::int64_t>();
    }

    json status(std::int64_t token)
    {
        return server.handleMessage({ { "request", "zipStatus" }, { "zipToken", token } });
    }

    // Polls as the application does until the task has ended.
    json waitForEnd(std::int64_t token)
    {
        // 600 rounds of 50 ms give a task about 30 seconds to end.
        for (int i = 0; i < 600; ++i)
        {
            const auto reply = status(token);
            // Status 1 means running, 2 done and 3 failed. A reply with no status counts as 0, so
            // polling goes on until the time is up.
            if (reply.value("zipStatus", 0u) > 1)
                return reply;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "task did not end";
        return status(token);
    }

    fs::path zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        makeZip(t / name, entries);
        return t / name;
    }
};
} // namespace

TEST_F(ZipCommandsTest, StatusBeforeTheJobRunsAndTheOtherQueries)
{
    const auto lib = zip("Lib.zip", { { "Lib/a.txt", "aaa" }, { "Lib/b.txt", "bb" } });
    // The two files share the folder Lib, so the target to lock is out/Lib. For archives with a
    // single file at the top, other tests lock the path of that file.
    HeldTarget held(server, t / "out/Lib");
    const auto token = start(json{ { "items", { item(lib, t / "out") } } });

    // In this reply zipFileName is the archive that failed, so it stays empty here, while the
    // zipFileName command gives the name of the first archive at any time.
    const json initial{
        { "result", true }, { "errorMessage", "" }, { "zipStatus", 1 }, { "zipFileName", "" }, { "zipBytesUnzipped", 0 }
    };
    EXPECT_EQ(status(token), initial);
    EXPECT_EQ(server.handleMessage({ { "request", "zipFileName" }, { "zipToken", token } }),
              (json{ { "result", true }, { "value", "Lib.zip" } }));
    EXPECT_EQ(server.handleMessage({ { "request", "zipBytesUnzipped" }, { "zipToken", token } }),
              (json{ { "result", true }, { "value", 0 } }));
    EXPECT_EQ(server.handleMessage({ { "request", "zipErrorMessage" }, { "zipToken", token } }),
              (json{ { "result", true }, { "value", "" } }));

    held.release();
    // The count is that of the unpacked contents: three bytes of "aaa" and two of "bb".
    const json ended{
        { "result", true }, { "errorMessage", "" }, { "zipStatus", 2 }, { "zipFileName", "" }, { "zipBytesUnzipped", 5 }
    };
    EXPECT_EQ(waitForEnd(token), ended);
    EXPECT_EQ(readFile(t / "out/Lib/a.txt"), "aaa");
    EXPECT_EQ(server.handleMessage({ { "request", "zipFileName" }, { "zipToken", token } }),
              (json{ { "result", true }, { "value", "Lib.zip" } }));
}

TEST_F(ZipCommandsTest, TokensAreTheHashOfTheFirstArchivesPath)
{
    // The names differ in letter case only, which takes a file system that keeps them apart. The
    // tokens must differ too, since the hash is taken over the exact text.
    const auto lower = zip("lib.zip", { { "a.txt", "a" } });
    const auto upper = zip("LIB.zip", { { "b.txt", "b" } });
    // Keeps the first task waiting, so that it is certain to be unfinished when the second start
    // uses the same token.
    HeldTarget held(server, t / "out1/a.txt");
    const auto first = start(json{ { "items", { item(lower, t / "out1") } } });
    const auto again = start(json{ { "items", { item(lower, t / "out2"), item(upper, t / "out2") } } });
    const auto other = start(json{ { "items", { item(upper, t / "out3") } } });
    EXPECT_EQ(first, static_cast<std::int64_t>(juce::String(lower.string()).hashCode64()));
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);

    // The second task took the token over; the first one still runs to its end.
    held.release();
    // The token now leads to the second task, so this does not wait for the first.
    EXPECT_EQ(waitForEnd(first).at("zipStatus"), 2);
    EXPECT_EQ(waitForEnd(other).at("zipStatus"), 2);
    // The first task can no longer be asked for by token, so its file is awaited instead, for up
    // to 10 seconds.
    for (int i = 0; i < 200 && !fs::exists(t / "out1/a.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile(t / "out1/a.txt"), "a");
    EXPECT_EQ(readFile(t / "out2/b.txt"), "b");
}

TEST_F(ZipCommandsTest, ManifestFormsAndRefusals)
{
    const auto lib = zip("lib.zip", { { "a.txt", "a" } });
    const json items = json::array({ item(lib, t / "out") });
    // Each start waits for its end before the next. All four have the same archive and so the same
    // token, and without the wait a later task would take over the entry of an earlier one.
    for (const auto& manifest :
         { json{ { "items", items } }, items, json(json{ { "items", items } }.dump()), json(items.dump()) })
        EXPECT_EQ(waitForEnd(start(manifest)).at("zipStatus"), 2) << manifest.dump();

    EXPECT_EQ(server.handleMessage({ { "request", "zipStart" }, { "zipManifest", { { "items", json::array() } } } }),
              zipFailure("The manifest has no items"));
    EXPECT_EQ(server.handleMessage({ { "request", "zipStart" }, { "zipManifest", json::array() } }),
              zipFailure("The manifest has no items"));
    EXPECT_EQ(server.handleMessage({ { "request", "zipStart" } }), zipFailure("Missing parameter 'zipManifest'"));
    // The four are an object with no items, an item with no dst, text that is not JSON, and a
    // number. The wording of the refusal is left open, but there has to be one.
    for (const auto& bad : { json::object(), json{ { "items", { { { "src", "/a.zip" } } } } }, json("{"), json(3) })
    {
        const auto reply = server.handleMessage({ { "request", "zipStart" }, { "zipManifest", bad } });
        EXPECT_EQ(reply.at("result"), false) << bad.dump();
        EXPECT_FALSE(reply.at("value").get<std::string>().empty());
    }
    // The server keeps serving after a refused manifest.
    EXPECT_EQ(server.handleMessage({ { "request", "version" } }).at("result"), true);
}

TEST_F(ZipCommandsTest, TokenCommandsWithoutOrWithAnUnknownToken)
{
    for (const std::string command : { "zipStop", "zipStatus", "zipBytesUnzipped", "zipErrorMessage", "zipFileName" })
    {
        EXPECT_EQ(server.handleMessage({ { "request", command } }), zipFailure("Missing parameter 'zipToken'"))
            << command;
        // Tokens are signed hashes, so a negative number is a valid form. It is refused only
        // because no task has it, and the message prints it with its sign.
        EXPECT_EQ(server.handleMessage({ { "request", command }, { "zipToken", -42 } }),
                  zipFailure("Unable to find zipper for token - -42"))
            << command;
        // A number sent as text is not converted. No wording is fixed for this case, so just the
        // result is compared.
        EXPECT_EQ(server.handleMessage({ { "request", command }, { "zipToken", "42" } }).at("result"), false)
            << command;
    }
}

TEST_F(ZipCommandsTest, SecondOfThreeFailingReportsIt)
{
    const auto one = zip("one.zip", { { "One/a.txt", "a" }, { "One/b.txt", "b" } });
    const auto two = t / "two.zip";
    writeFile(two, "this is no archive");
    const auto three = zip("three.zip", { { "Three/c.txt", "c" } });
    const auto token =
        start(json{ { "items", { item(one, t / "out"), item(two, t / "out"), item(three, t / "out") } } });

    const auto reply = waitForEnd(token);
    EXPECT_EQ(reply.at("zipStatus"), 3);
    // The status names the failed archive by its full path. The zipFileName command below still
    // gives "one.zip", the first archive, whichever one failed.
    EXPECT_EQ(reply.at("zipFileName"), two.string());
    EXPECT_EQ(reply.at("errorMessage"), "Unknown Error");
    // The two bytes of one.zip stay counted although the task failed.
    EXPECT_EQ(reply.at("zipBytesUnzipped"), 2);
    // result tells whether the query was answered, not how the extraction went; a client has to
    // look at zipStatus for that.
    EXPECT_EQ(reply.at("result"), true);
    EXPECT_EQ(readFile(t / "out/One/b.txt"), "b");
    EXPECT_FALSE(fs::exists(t / "out/Three"));
    EXPECT_EQ(server.handleMessage({ { "request", "zipErrorMessage" }, { "zipToken", token } }),
              (json{ { "result", true }, { "value", "Unknown Error" } }));
    EXPECT_EQ(server.handleMessage({ { "request", "zipFileName" }, { "zipToken", token } }),
              (json{ { "result", true }, { "value", "one.zip" } }));
}

TEST_F(ZipCommandsTest, StopEndsAWaitingTaskAsFailed)
{
    const auto lib = zip("lib.zip", { { "Lib/a.txt", "a" }, { "Lib/b.txt", "b" } });
    writeFile(t / "out/Lib/old.txt", "existing copy");
    HeldTarget held(server, t / "out/Lib");
    // Deleting is switched on, so a task that cleared its target before looking at the stop
    // request would remove old.txt.
    const auto token = start(json{ { "items", { item(lib, t / "out") } } }, true);
    // The stop is answered at once, while the task is still waiting for the lock; it takes effect
    // once the task gets on.
    EXPECT_EQ(server.handleMessage({ { "request", "zipStop" }, { "zipToken", token } }), (json{ { "result", true } }));
    held.release();
    const auto reply = waitForEnd(token);
    EXPECT_EQ(reply.at("zipStatus"), 3);
    EXPECT_EQ(reply.at("errorMessage"), "Unzipping stopped");
    EXPECT_EQ(reply.at("zipFileName"), (t / "lib.zip").string());
    EXPECT_FALSE(fs::exists(t / "out/Lib/a.txt"));
    EXPECT_EQ(readFile(t / "out/Lib/old.txt"), "existing copy") << "a stopped task removes nothing";
}

// Two tasks started under one token (the same first archive): a stop reaches both, also the one a later
// start replaced in the table.
TEST_F(ZipCommandsTest, AStopReachesEveryTaskOfItsToken)
{
    const auto lib = zip("lib.zip", { { "Lib/a.txt", "a" }, { "Lib/b.txt", "b" } });
    HeldTarget first(server, t / "out1/Lib");
    HeldTarget second(server, t / "out2/Lib");
    const auto token = start(json{ { "items", { item(lib, t / "out1") } } });
    // Fetched before the second start takes over the table entry. The pointer shares ownership, so
    // the replaced task can still be examined afterwards.
    const auto replaced = server.zipTasks().find(token);
    ASSERT_EQ(start(json{ { "items", { item(lib, t / "out2") } } }), token);
    EXPECT_EQ(server.handleMessage({ { "request", "zipStop" }, { "zipToken", token } }), (json{ { "result", true } }));
    first.release();
    second.release();
    EXPECT_EQ(waitForEnd(token).at("zipStatus"), 3);
    // No token leads to the replaced task now, so its activity time is watched directly, for up to
    // 10 seconds.
    for (int i = 0; i < 400 && replaced->getLastActivity() == VACore::Zip::Task::notEnded; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(replaced->getStatus(), VACore::Zip::Task::failed);
    EXPECT_FALSE(fs::exists(t / "out1/Lib/a.txt"));
    EXPECT_FALSE(fs::exists(t / "out2/Lib/a.txt"));
}

// While one destination is busy, a second task there waits, a task elsewhere runs, and polls are answered.
TEST_F(ZipCommandsTest, SameDestinationWaitsOtherDestinationsRun)
{
    const auto a = zip("a.zip", { { "Lib/a1.txt", "1" }, { "Lib/a2.txt", "2" } });
    const auto b = zip("b.zip", { { "Lib/b1.txt", "1" }, { "Lib/b2.txt", "2" } });
    HeldTarget held(server, t / "busy/Lib");
    const auto first = start(json{ { "items", { item(a, t / "busy") } } });
    // Differs from the first destination in letter case only and so falls under the same lock,
    // even where the file system treats the two as separate folders.
    const auto second = start(json{ { "items", { item(b, t / "BUSY") } } });
    // Uses an archive of its own, because the token comes from the archive path: starting b.zip
    // again would take over the token of the second task.
    const auto c = zip("c.zip", { { "Lib/b1.txt", "1" }, { "Lib/b2.txt", "2" } });
    const auto elsewhere = start(json{ { "items", { item(c, t / "free") } } });

    EXPECT_EQ(waitForEnd(elsewhere).at("zipStatus"), 2);
    EXPECT_EQ(readFile(t / "free/Lib/b1.txt"), "1");
    // Gives a task that ignored the lock time to finish, so that status 1 below means waiting and
    // not merely a late start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(status(first).at("zipStatus"), 1);
    EXPECT_EQ(status(second).at("zipStatus"), 1);
    EXPECT_FALSE(fs::exists(t / "busy/Lib/a1.txt"));
    EXPECT_FALSE(fs::exists(t / "BUSY/Lib/b1.txt"));

    held.release();
    EXPECT_EQ(waitForEnd(first).at("zipStatus"), 2);
    EXPECT_EQ(waitForEnd(second).at("zipStatus"), 2);
}

TEST_F(ZipCommandsTest, EndedTasksAreDroppedAfterAMinute)
{
    const auto lib = zip("lib.zip", { { "a.txt", "a" } });
    const auto token = start(json{ { "items", { item(lib, t / "out") } } });
    ASSERT_EQ(waitForEnd(token).at("zipStatus"), 2);
    auto task = server.zipTasks().find(token);
    ASSERT_NE(task, nullptr);
    // The status may show the end before the activity time is written. Without this wait, the job
    // could overwrite the time that the test sets below.
    for (int i = 0; i < 200 && task->getLastActivity() == VACore::Zip::Task::notEnded; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const auto now = juce::Time::getMillisecondCounter();
    // 59 and 61 seconds lie on either side of the one-minute limit, with a second to spare for the
    // time the test itself takes.
    task->setLastActivity(now - 59000);
    server.removeOldUnzippers();
    EXPECT_EQ(status(token).at("result"), true);

    task->setLastActivity(now - 61000);
    server.removeOldUnzippers();
    EXPECT_EQ(status(token), zipFailure("Unable to find zipper for token - " + std::to_string(token)));

    // Across the counter's wrap-around, and never while the job has not ended.
    auto& tasks = server.zipTasks();
    const auto other = start(json{ { "items", { item(zip("other.zip", { { "b.txt", "b" } }), t / "out") } } });
    ASSERT_EQ(waitForEnd(other).at("zipStatus"), 2);
    const auto otherTask = tasks.find(other);
    for (int i = 0; i < 200 && otherTask->getLastActivity() == VACore::Zip::Task::notEnded; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The counter has 32 bits and starts again at zero. Unsigned subtraction bridges that: 0x100 -
    // 0xFFFFFF00 gives 0x200, which is 512 ms. The second call adds 61000, which makes 61512 ms
    // and is over the limit.
    otherTask->setLastActivity(0xFFFFFF00u);
    tasks.removeOld(0x00000100u);
    EXPECT_NE(tasks.find(other), nullptr) << "512 ms across the wrap";
    tasks.removeOld(0x00000100u + 61000);
    EXPECT_EQ(tasks.find(other), nullptr);

    otherTask->setLastActivity(VACore::Zip::Task::notEnded);
    HeldTarget held(server, t / "out2/c.txt");
    const auto running = start(json{ { "items", { item(zip("running.zip", { { "c.txt", "c" } }), t / "out2") } } });
    // The time given is 1000 seconds ahead, far beyond the limit, so only the check for a job that
    // has not ended can keep the entry.
    tasks.removeOld(juce::Time::getMillisecondCounter() + 1000000);
    EXPECT_NE(tasks.find(running), nullptr);
}

// A server going away with an extraction waiting stops it instead of leaving its job behind.
TEST_F(ZipCommandsTest, DestroyingTheServerStopsItsJobs)
{
    // Kept by pointer, so that the test can destroy the server at a chosen moment while the
    // fixture's own server is left alone.
    auto own = std::make_unique<ZipTableServer>();
    const auto lib = zip("lib.zip", { { "Lib/a.txt", "a" }, { "Lib/b.txt", "b" } });
    // The lock is taken and given back on one thread, a while after the server began to go.
    std::promise<void> taken;
    // A mutex has to be unlocked by the thread that locked it, and the test thread will be busy
    // destroying the server, so a separate thread holds it. The map's address is captured by
    // value, so the thread does not read own while that is being reset.
    std::thread holder([&, lockMap = &own->zipTasks().lockMap] {
        std::mutex& held = lockMap->acquire(VACore::Filesystem::Path((t / "out/Lib").string()));
        taken.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        held.unlock();
    });
    // The job must not be started before the lock is taken, or it could finish without waiting.
    taken.get_future().wait();
    const auto reply =
        own->handleMessage({ { "request", "zipStart" }, { "zipManifest", { { "items", { item(lib, t / "out") } } } } });
    EXPECT_EQ(reply.at("result"), true);
    // Shares ownership of the task, so its status can be read after the server and its table are
    // gone.
    auto task = own->zipTasks().find(reply.value("value", std::int64_t{ 0 }));
    // The lock is held for 400 ms and the server begins to go after about 100, so the job is still
    // waiting for some 300 ms of its destruction.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Returns only when the job has ended, which needs the lock to be given back by the holder.
    own.reset();
    // Joined before the fatal assertion: leaving the test with a thread that can still be joined
    // would terminate the whole program.
    holder.join();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->getStatus(), VACore::Zip::Task::failed);
    EXPECT_FALSE(fs::exists(t / "out/Lib/a.txt"));
}

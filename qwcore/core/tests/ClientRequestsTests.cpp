/*
 * Checks how Client's functions turn calls into requests and read the replies, mostly against a
 * ScriptedClient whose callback plays the helper and which records requests with their time-outs.
 * The unzip tests follow one path: zipStart yields a token, then zipStatus is polled with it until
 * the status is final. They pass in their own pause function, so polls can be counted without real
 * waiting. The last test sends the same calls through CurrentUserClient to work on real files and
 * archives.
 */
#include "qwcore/core/Client.h"
#include "qwcore/core/CurrentUserClient.h"
#include "qwcore/core/tests/support/ScriptedClient.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace VACore::PrivilegedHelper;
using testsupport::ScriptedClient;
using VACore::Filesystem::Path;
using namespace std::chrono_literals;

namespace
{
// A successful reply that carries a value.
json ok(json value) { return json{ { "result", true }, { "value", std::move(value) } }; }
} // namespace

// A request has to be an object with a "request" entry. Anything else is turned down before it
// reaches the client, so the recorded list stays empty.
TEST(ClientRequests, ARequestWithoutCommandNameSendsNothing)
{
    ScriptedClient client([](const json&) { return json{ { "result", true } }; });
    EXPECT_FALSE(Client::request(client, json{ { "srcFile", "/x" } }, -1).has_value());
    // An array that merely contains the text "request" has no entry of that name.
    EXPECT_FALSE(Client::request(client, json::array({ "request" }), -1).has_value());
    EXPECT_TRUE(client.requests().empty());

    // The counterpart: a well-formed request goes out once, with its time-out unchanged.
    const auto reply = Client::request(client, json{ { "request", "version" } }, 250);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(client.requests()[0].timeout, 250);
}

// Every typed request builds the command's request object and passes its time-out on.
TEST(ClientRequests, EachFunctionSendsItsCommand)
{
    // The space and the non-ASCII letter show that a path reaches the request as plain text,
    // neither escaped nor re-encoded.
    const Path a("/tmp/a b/ü.txt"), b("/tmp/dest");
    // One call and the complete request it must produce. The call takes the time-out as a
    // parameter so that the loop can check it is passed on.
    struct Case
    {
        std::function<void(Client&, int)> call;
        json expected;
    };
    // The lambdas capture the two paths by reference, which holds because both outlive the table.
    // The token 2^40 (1,099,511,627,776) would not survive being cut to 32 bits, and -42 shows
    // that tokens may be negative.
    const std::vector<Case> cases = {
        { [](Client& c, int t) {
             // getVersion needs somewhere to store its text; the value does not matter here.
             std::string v;
             Client::getVersion(c, v, t);
         },
          { { "request", "version" } } },
        { [](Client& c, int t) { Client::shutdown(c, t); }, { { "request", "shutdown" } } },
        { [&](Client& c, int t) { Client::copyFile(c, a, b, t); },
          { { "request", "copyFile" }, { "srcFile", "/tmp/a b/ü.txt" }, { "dstFile", "/tmp/dest" } } },
        { [&](Client& c, int t) { Client::createDirectories(c, b, t); },
          { { "request", "createDirectories" }, { "srcFile", "/tmp/dest" } } },
        { [&](Client& c, int t) { Client::rename(c, a, b, t); },
          { { "request", "rename" }, { "srcFile", "/tmp/a b/ü.txt" }, { "dstFile", "/tmp/dest" } } },
        { [&](Client& c, int t) { Client::removeAll(c, b, t); },
          { { "request", "removeAll" }, { "srcFile", "/tmp/dest" } } },
        { [&](Client& c, int t) { Client::setExecute(c, b, t); },
          { { "request", "setExecute" }, { "srcFile", "/tmp/dest" } } },
        { [&](Client& c, int t) { Client::setWritable(c, b, t); },
          { { "request", "setWritable" }, { "srcFile", "/tmp/dest" } } },
        { [&](Client& c, int t) { Client::installUpdate(c, b, t); },
          { { "request", "installUpdate" }, { "srcFile", "/tmp/dest" } } },
        { [](Client& c, int t) { Client::getBytesUnzipped(c, -42, t); },
          { { "request", "zipBytesUnzipped" }, { "zipToken", -42 } } },
        { [](Client& c, int t) { Client::getZipErrorMessage(c, 7, t); },
          { { "request", "zipErrorMessage" }, { "zipToken", 7 } } },
        { [](Client& c, int t) { Client::getZipFileName(c, 7, t); },
          { { "request", "zipFileName" }, { "zipToken", 7 } } },
        { [](Client& c, int t) { Client::stopUnzip(c, 1LL << 40, t); },
          { { "request", "zipStop" }, { "zipToken", 1LL << 40 } } },
        { [&](Client& c, int t) { Client::initCrashReports(c, a, b, "proxy:3128", 1, t); },
          { { "request", "crashReportInit" },
            { "crashReportHandler", "/tmp/a b/ü.txt" },
            { "crashReportDirectory", "/tmp/dest" },
            { "crashReportProxyAddress", "proxy:3128" },
            { "crashReportConsent", 1 } } },
    };
    for (const auto& c : cases)
    {
        // The reply is a bare success without a value. It must not make a function send a second
        // request, such as a shutdown from getVersion, or the count of 1 below would fail.
        ScriptedClient client([](const json&) { return json{ { "result", true } }; });
        c.call(client, 1234);
        const auto sent = client.requests();
        ASSERT_EQ(sent.size(), 1u) << c.expected.dump();
        // Whole objects are compared, so an extra entry fails as well as a missing or wrong one.
        EXPECT_EQ(sent[0].request, c.expected);
        EXPECT_EQ(sent[0].timeout, 1234) << c.expected.dump();
    }
}

// Runs the typed functions against four kinds of helper: one that does not answer, one that fails,
// one that succeeds and one whose replies have the wrong types.
TEST(ClientRequests, ResultsAndMissingReplies)
{
    const Path p("/tmp/x");
    ScriptedClient silent; // every call gets no reply
    EXPECT_FALSE(Client::removeAll(silent, p, 10));
    EXPECT_FALSE(Client::installUpdate(silent, p, 10));
    EXPECT_FALSE(Client::shutdown(silent, 10));
    // Without a reply the functions that return a value fall back to 0 or an empty text.
    EXPECT_EQ(Client::getBytesUnzipped(silent, 1, 10), 0);
    EXPECT_EQ(Client::getZipErrorMessage(silent, 1, 10), "");
    EXPECT_EQ(Client::getZipFileName(silent, 1, 10), "");
    EXPECT_FALSE(Client::copyFile(silent, p, p, 10));
    EXPECT_FALSE(Client::createDirectories(silent, p, 10));
    EXPECT_FALSE(Client::rename(silent, p, p, 10));
    EXPECT_FALSE(Client::setExecute(silent, p, 10));
    EXPECT_FALSE(Client::setWritable(silent, p, 10));
    // Eleven calls above, one request each: a missing reply is not tried again.
    EXPECT_EQ(silent.requests().size(), 11u);

    // This failure carries a text in "value", the same entry a success uses for its result. The
    // getters below must check "result" first, or they would return the error text as a file name
    // or message.
    ScriptedClient failing([](const json&) {
        return json{ { "result", false }, { "value", "Unable to find zipper for token - 1" } };
    });
    EXPECT_FALSE(Client::removeAll(failing, p, -1));
    EXPECT_FALSE(Client::copyFile(failing, p, p, -1));
    EXPECT_FALSE(Client::createDirectories(failing, p, -1));
    EXPECT_FALSE(Client::rename(failing, p, p, -1));
    EXPECT_FALSE(Client::setExecute(failing, p, -1));
    EXPECT_FALSE(Client::setWritable(failing, p, -1));
    EXPECT_EQ(Client::getBytesUnzipped(failing, 1, -1), 0);
    EXPECT_EQ(Client::getZipErrorMessage(failing, 1, -1), "");
    EXPECT_EQ(Client::getZipFileName(failing, 1, -1), "");

    // Gives the commands that return something a fitting value and the others a bare success.
    ScriptedClient answering([](const json& r) -> std::optional<json> {
        const auto command = r["request"].get<std::string>();
        // More than 32 bits can hold (4,294,967,295 at most unsigned), so a byte count narrowed on
        // the way would come out wrong.
        if (command == "zipBytesUnzipped")
            return ok(int64_t{ 5'000'000'000 });
        if (command == "zipErrorMessage")
            return ok("Corrupt Zip - a.zip");
        if (command == "zipFileName")
            return ok("a.zip");
        if (command == "shutdown")
            return json{ { "result", true } };
        return json{ { "result", true } };
    });
    EXPECT_TRUE(Client::removeAll(answering, p, -1));
    EXPECT_TRUE(Client::installUpdate(answering, p, -1));
    EXPECT_TRUE(Client::copyFile(answering, p, p, -1));
    EXPECT_TRUE(Client::createDirectories(answering, p, -1));
    EXPECT_TRUE(Client::rename(answering, p, p, -1));
    EXPECT_TRUE(Client::setExecute(answering, p, -1));
    EXPECT_TRUE(Client::setWritable(answering, p, -1));
    EXPECT_TRUE(Client::shutdown(answering, 500));
    EXPECT_EQ(Client::getBytesUnzipped(answering, 1, -1), 5'000'000'000);
    EXPECT_EQ(Client::getZipErrorMessage(answering, 1, -1), "Corrupt Zip - a.zip");
    EXPECT_EQ(Client::getZipFileName(answering, 1, -1), "a.zip");

    // A reply of the wrong shape is a failure, not an exception.
    ScriptedClient odd([](const json&) { return json{ { "result", "yes" }, { "value", "text" } }; });
    // "result" is a text here, not a boolean, and must not be taken for true.
    EXPECT_FALSE(Client::removeAll(odd, p, -1));
    EXPECT_EQ(Client::getBytesUnzipped(odd, 1, -1), 0);
    // Here the result is valid but the value has the wrong type; the getter falls back to 0.
    ScriptedClient oddValue([](const json&) { return json{ { "result", true }, { "value", "not a number" } }; });
    EXPECT_EQ(Client::getBytesUnzipped(oddValue, 1, -1), 0);
}

// Checks which replies yield a version, and which make getVersion ask the helper to shut down.
TEST(ClientRequests, GetVersion)
{
    // For each case the reply to the version request, the expected return value, the version text
    // afterwards, and whether a shutdown follows.
    struct Case
    {
        const char* name;
        std::optional<json> reply;
        bool expected;
        std::string version; // after the call; starts as "old"
        bool sendsShutdown;
    };
    // What decides on the shutdown is the "result" entry: replies without one (another shape,
    // null, empty object, empty array) lead to it, while replies that have one do not, even if
    // they failed. No reply at all sends nothing further. A different version still returns true;
    // comparing versions is left to the caller.
    const std::vector<Case> cases = {
        { "current helper", ok("3.4.17"), true, "3.4.17", false },
        { "other version", ok("3.4.16"), true, "3.4.16", false },
        { "no reply", std::nullopt, false, "old", false },
        { "older protocol", json{ { "status", 1 } }, false, "old", true },
        { "null reply", json(), false, "old", true },
        { "empty object", json::object(), false, "old", true },
        { "empty array", json::array(), false, "old", true },
        { "unknown request", json{ { "result", false }, { "value", "Unknown request: version" } }, false, "old",
          false },
        { "value not text", json{ { "result", true }, { "value", 3 } }, false, "old", false },
    };
    for (const auto& c : cases)
    {
        // Shutdown gets its own answer so that the case's reply serves only the version request.
        ScriptedClient client([&](const json& r) -> std::optional<json> {
            if (r["request"] == "shutdown")
                return json{ { "result", true } };
            return c.reply;
        });
        // A recognisable start value: still "old" afterwards means that a failed call left the
        // caller's text alone.
        std::string version = "old";
        EXPECT_EQ(Client::getVersion(client, version, 500), c.expected) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
        const auto sent = client.requests();
        ASSERT_EQ(sent.size(), c.sendsShutdown ? 2u : 1u) << c.name;
        if (c.sendsShutdown)
        {
            EXPECT_EQ(sent[1].request, (json{ { "request", "shutdown" } })) << c.name;
            // The shutdown goes out with the caller's time-out too.
            EXPECT_EQ(sent[1].timeout, 500) << c.name;
        }
    }
}

namespace
{
// A helper's extraction task as the status requests see it: `running` polls with status 1, then `final`.
struct FakeTask
{
    // How many polls report status 1 before the final reply is given.
    int running = 10;
    // Status 2 is the successful end. The 1100 bytes continue the 100 per poll of the ten running
    // replies.
    json finalReply = json{ { "result", true },
                            { "errorMessage", "" },
                            { "zipStatus", 2 },
                            { "zipFileName", "" },
                            { "zipBytesUnzipped", 1100 } };
    std::int64_t token = 77;
    int polls = 0;

    // Plays the helper: zipStart hands out the token, zipStatus needs that same token, and other
    // commands are refused as unknown.
    std::optional<json> operator()(const json& r)
    {
        const auto command = r["request"].get<std::string>();
        if (command == "zipStart")
            return ok(token);
        if (command != "zipStatus")
            return json{ { "result", false }, { "value", "Unknown request: " + command } };
        // Checked before the poll is counted, so a request with a wrong token does not move the
        // task on.
        if (r["zipToken"] != token)
            return json{ { "result", false },
                         { "value", "Unable to find zipper for token - " + r["zipToken"].dump() } };
        ++polls;
        // With running = 10, polls 1 to 10 report 100 to 1000 bytes and poll 11 gets the final
        // reply.
        if (polls <= running)
            return json{ { "result", true },
                         { "errorMessage", "" },
                         { "zipStatus", 1 },
                         { "zipFileName", "" },
                         { "zipBytesUnzipped", polls * 100 } };
        return finalReply;
    }
};

// Passed to unzip in place of the real wait, so that the polls follow each other at once.
void noPause(std::chrono::milliseconds) {}

// Builds the manifest from pairs of archive path and destination folder, keeping their order.
std::vector<VACore::Zip::ManifestItem> manifestOf(const std::vector<std::pair<std::string, std::string>>& items)
{
    std::vector<VACore::Zip::ManifestItem> list;
    for (const auto& [src, dst] : items)
        list.push_back({ Path(src), Path(dst) });
    return list;
}
} // namespace

// Follows a whole successful extraction and checks the pauses, the requests and the progress
// values one by one.
TEST(ClientUnzip, PollsEveryHalfSecondUntilTheStatusIsFinal)
{
    FakeTask task;
    // std::ref makes the client call this very task rather than a copy of it, so the poll count is
    // kept in one place.
    ScriptedClient client(std::ref(task));
    std::atomic<std::int64_t> token{ 0 };
    std::vector<std::int64_t> progress;
    const auto items = manifestOf({ { "/in/a.zip", "/out" }, { "/in/b.zip", "/out/b" } });

    // Each pause, with the number of requests sent before it: a pause comes before every poll.
    std::vector<std::pair<std::chrono::milliseconds, size_t>> pauses;
    // The progress callback collects the reported values. The pause callback returns at once but
    // notes the length asked for and how many requests had gone out by then.
    const auto result = Client::unzip(
        client, items, true, token, [&](std::int64_t bytes) { progress.push_back(bytes); }, 3000,
        [&](std::chrono::milliseconds pause) { pauses.emplace_back(pause, client.requests().size()); });

    EXPECT_EQ(result.status, 2);
    // The final reply names no archive, so the result's file is empty.
    EXPECT_EQ(result.file.getFullPathName(), "");
    EXPECT_EQ(token.load(), 77);
    // Ten running polls and the final one, with a pause before each.
    ASSERT_EQ(pauses.size(), 11u);
    for (size_t i = 0; i < pauses.size(); ++i)
    {
        EXPECT_EQ(pauses[i].first, 500ms) << i;
        // Before pause i come zipStart and i polls: the first pause sees 1 request, the last sees
        // 11.
        EXPECT_EQ(pauses[i].second, i + 1) << i;
    }

    const auto sent = client.requests();
    // One zipStart and eleven polls.
    ASSERT_EQ(sent.size(), 12u);
    // The items must keep the order they were given in; the order of the entries inside an object
    // makes no difference to the comparison.
    const json manifest = { { "items", json::array({ { { "dst", "/out" }, { "src", "/in/a.zip" } },
                                                     { { "dst", "/out/b" }, { "src", "/in/b.zip" } } }) } };
    EXPECT_EQ(sent[0].request,
              (json{ { "request", "zipStart" }, { "zipManifest", manifest }, { "zipDeleteExisting", true } }));
    // The caller's time-out applies to zipStart only; the polls are checked for -1 below.
    EXPECT_EQ(sent[0].timeout, 3000);
    for (size_t i = 1; i < sent.size(); ++i)
    {
        EXPECT_EQ(sent[i].request, (json{ { "request", "zipStatus" }, { "zipToken", 77 } }));
        EXPECT_EQ(sent[i].timeout, -1) << "status requests wait without limit";
    }
    // The leading 0 is reported once the task has started, before the first poll; after that comes
    // one value per poll.
    const std::vector<std::int64_t> expected = { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 };
    EXPECT_EQ(progress, expected);
}

// Goes through the ways an extraction can fail. They all end in status 3 and one log line, but
// differ in how far the exchange got.
TEST(ClientUnzip, FailuresEndWithStatusThree)
{
    // The expected counts show where unzip gave up: the requests sent in total and the calls of
    // the progress callback. The file stays empty unless a case names one.
    struct Case
    {
        const char* name;
        std::function<std::optional<json>(const json&)> answer;
        const char* logLine;
        size_t requests;
        int progressCalls;
        const char* file = "";
    };
    // A failed start means 1 request and no progress call. A failed poll means 2 requests and only
    // the initial 0: the byte count in a failing status reply is not passed on. A null reply
    // differs from no reply and has its own log line.
    const std::vector<Case> cases = {
        { "zipStart unanswered", [](const json&) { return std::nullopt; }, "[error] Unable to send zipStart request", 1,
          0 },
        { "zipStart null reply", [](const json&) { return json(); }, "[error] Invalid response to zipStart", 1, 0 },
        { "zipStart refused",
          [](const json&) {
              // A refused start is logged with the same line as an unanswered one; the text in
              // "value" does not appear.
              return json{ { "result", false }, { "value", "x" } };
          },
          "[error] Unable to send zipStart request", 1, 0 },
        { "status unanswered",
          [](const json& r) -> std::optional<json> {
              if (r["request"] == "zipStart")
                  return ok(5);
              return std::nullopt;
          },
          "[error] Unable to get zipStatus", 2, 1 },
        { "unknown token",
          [](const json& r) -> std::optional<json> {
              if (r["request"] == "zipStart")
                  return ok(5);
              // This refusal has neither a file name nor an "errorMessage", so both places in the
              // log line stay empty, although "value" holds a text.
              return json{ { "result", false }, { "value", "Unable to find zipper for token - 5" } };
          },
          "[error] Unzip Error -  - ", 2, 1 },
        { "task failed",
          [](const json& r) -> std::optional<json> {
              if (r["request"] == "zipStart")
                  return ok(5);
              // The status request itself succeeds here; status 3 is what tells that the task
              // failed. The archive and message go into the log, and the archive into the result.
              return json{ { "result", true },
                           { "errorMessage", "Corrupt Zip - b.zip" },
                           { "zipStatus", 3 },
                           { "zipFileName", "/in/b.zip" },
                           { "zipBytesUnzipped", 10 } };
          },
          "[error] Unzip Error - /in/b.zip - Corrupt Zip - b.zip", 2, 1, "/in/b.zip" },
        { "task failed without details",
          [](const json& r) -> std::optional<json> {
              if (r["request"] == "zipStart")
                  return ok(5);
              // Missing details must not throw; they read as empty texts.
              return json{ { "result", true }, { "zipStatus", 3 }, { "zipBytesUnzipped", 10 } };
          },
          "[error] Unzip Error -  - ", 2, 1 },
    };
    for (const auto& c : cases)
    {
        // A new capture and client for each case, so lines and requests of one case do not count
        // in the next.
        testsupport::LogCapture log;
        ScriptedClient client(c.answer);
        std::atomic<std::int64_t> token{ 0 };
        int progressCalls = 0;
        const auto result = Client::unzip(
            client, manifestOf({}), false, token, [&](std::int64_t) { ++progressCalls; }, -1, noPause);
        EXPECT_EQ(result.status, 3) << c.name;
        // An empty item list is still sent.
        EXPECT_EQ(client.requests()[0].request["zipManifest"], (json{ { "items", json::array() } })) << c.name;
        EXPECT_EQ(result.file.getFullPathName(), juce::String(c.file)) << c.name;
        EXPECT_EQ(client.requests().size(), c.requests) << c.name;
        EXPECT_EQ(progressCalls, c.progressCalls) << c.name;
        const auto lines = log.lines();
        // Exactly one line: a failure is logged once, not again on the way out.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0], c.logLine) << c.name;
    }
}

// Even when the status request itself has failed ("result" is false), an archive named in the
// reply is passed on to the caller.
TEST(ClientUnzip, AFailedStatusRequestNamingAnArchiveReturnsIt)
{
    testsupport::LogCapture log;
    ScriptedClient client([](const json& r) -> std::optional<json> {
        if (r["request"] == "zipStart")
            return ok(9);
        return json{ { "result", false }, { "zipFileName", "/in/c.zip" }, { "errorMessage", "Corrupt Zip - c.zip" } };
    });
    std::atomic<std::int64_t> token{ 0 };
    // An empty progress callback is allowed here: unzip has to run without one.
    const auto result = Client::unzip(client, manifestOf({ { "/in/c.zip", "/out" } }), false, token, {}, -1, noPause);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.file.getFullPathName(), "/in/c.zip");
    EXPECT_TRUE(log.contains("[error] Unzip Error - /in/c.zip - Corrupt Zip - c.zip"));
}

// The stop request goes out from another thread on the same client while unzip polls, with the token
// unzip stored.
TEST(ClientUnzip, AnotherThreadStopsTheTaskWithTheStoredToken)
{
    // Atomic because the stop request sets it on one thread while the polls read it on another.
    std::atomic<bool> stopped{ false };
    ScriptedClient client([&](const json& r) -> std::optional<json> {
        const auto command = r["request"].get<std::string>();
        if (command == "zipStart")
            return ok(-12);
        if (command == "zipStop")
        {
            // Only the token handed out above counts as a stop. With another one the status would
            // stay 1 and unzip would keep polling.
            stopped = r["zipToken"] == -12;
            return json{ { "result", true } };
        }
        return json{ { "result", true },
                     { "errorMessage", "" },
                     { "zipStatus", stopped ? 3 : 1 },
                     { "zipFileName", "" },
                     { "zipBytesUnzipped", 0 } };
    });
    std::atomic<std::int64_t> token{ 0 };
    // The first pause hands over to the stopper and lasts until its request went out.
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by the mutex. They fix the order: unzip pauses, the stop goes out,
    // unzip polls.
    bool pausing = false, stopSent = false;
    std::thread stopper([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return pausing; });
        // The lock is not held while the request is sent; it is taken again only to set the flag.
        lock.unlock();
        // Reads the token during the first pause, so the test passes only if unzip has stored it
        // before it starts to wait.
        Client::stopUnzip(client, token.load(), -1);
        lock.lock();
        stopSent = true;
        changed.notify_all();
    });
    const auto result = Client::unzip(client, manifestOf({}), false, token, {}, -1, [&](std::chrono::milliseconds) {
        std::unique_lock lock(mutex);
        pausing = true;
        changed.notify_all();
        // Only the first pause blocks. In a later one stopSent is already true and the wait
        // returns at once.
        changed.wait(lock, [&] { return stopSent; });
    });
    // Joined before the checks, as the thread uses local variables of this test by reference.
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(result.status, 3);
}

// The same functions with real effects: the requests are carried out in this process, and the
// results are read back from the disk.
TEST(ClientRequests, WorkThroughTheInProcessServer)
{
    testsupport::TempFolder tmp;
    testsupport::writeFile(tmp / "a" / "f.txt", "data");
    CurrentUserClient client("");

    std::string version;
    EXPECT_TRUE(Client::getVersion(client, version, 0));
    EXPECT_EQ(version, "3.4.17");

    // copyFile is given a folder here and copies it with its content. The steps build on each
    // other: a is copied to b, b is renamed to c, and c is removed.
    EXPECT_TRUE(Client::copyFile(client, Path((tmp / "a").string()), Path((tmp / "b").string()), -1));
    EXPECT_EQ(testsupport::readFile(tmp / "b" / "f.txt"), "data");
    EXPECT_TRUE(Client::rename(client, Path((tmp / "b").string()), Path((tmp / "c").string()), -1));
    EXPECT_EQ(testsupport::readFile(tmp / "c" / "f.txt"), "data");
    // Neither d nor e exists yet; both are made by the one request.
    EXPECT_TRUE(Client::createDirectories(client, Path((tmp / "d" / "e").string()), -1));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "d" / "e"));
    EXPECT_TRUE(Client::removeAll(client, Path((tmp / "c").string()), -1));
    EXPECT_FALSE(std::filesystem::exists(tmp / "c"));
    // The first folder is untouched by what was done to its copy.
    EXPECT_TRUE(std::filesystem::exists(tmp / "a" / "f.txt"));

    // A real archive, made by the zip tool, extracted by the in-process server's pool.
    testsupport::writeFile(tmp / "src" / "Lib" / "a.txt", "aaa");
    testsupport::writeFile(tmp / "src" / "Lib" / "sub" / "b.txt", "bb");
    // The tool runs inside "src" so that the names in the archive start with "Lib/", which is why
    // the files appear under out/Lib below.
    ASSERT_EQ(testsupport::runTool({ "zip", "-r", (tmp / "Lib.zip").string(), "Lib" }, tmp / "src"), 0);
    std::atomic<std::int64_t> token{ 0 };
    std::vector<std::int64_t> progress;
    // The pool works on its own thread: short real pauses between the polls.
    const auto shortPause = [](std::chrono::milliseconds) { std::this_thread::sleep_for(5ms); };
    const auto result = Client::unzip(
        client, { { Path((tmp / "Lib.zip").string()), Path((tmp / "out").string()) } }, false, token,
        [&](std::int64_t bytes) { progress.push_back(bytes); }, -1, shortPause);
    EXPECT_EQ(result.status, 2);
    // The token started as 0, so another value shows that unzip stored the task's own.
    EXPECT_NE(token.load(), 0);
    EXPECT_EQ(testsupport::readFile(tmp / "out" / "Lib" / "a.txt"), "aaa");
    EXPECT_EQ(testsupport::readFile(tmp / "out" / "Lib" / "sub" / "b.txt"), "bb");
    // At least the initial 0 and one value from a poll. How many polls it takes depends on the
    // pool's speed, so only the first and last values are fixed.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    // The unpacked size: 3 bytes of "aaa" and 2 of "bb".
    EXPECT_EQ(progress.back(), 5);
    // The finished task can still be asked by its token, and it gives the archive's name without
    // its folder.
    EXPECT_EQ(Client::getZipFileName(client, token.load(), -1), "Lib.zip");

    // Not an archive: the task fails, and its error text is there to ask for.
    testsupport::writeFile(tmp / "Bad.zip", "this is not a zip archive");
    // unzip stores the new task's token in the same variable, so the question below is about the
    // failed task, not the earlier one.
    const auto failed = Client::unzip(client, { { Path((tmp / "Bad.zip").string()), Path((tmp / "out2").string()) } },
                                      false, token, {}, -1, shortPause);
    EXPECT_EQ(failed.status, 3);
    // Only checks that there is a text; its wording is left open.
    EXPECT_NE(Client::getZipErrorMessage(client, token.load(), -1), "");
}

/*
 * Runs the helper's request server inside the test process and checks its replies together with
 * what they leave behind: files, log lines and the state of the Sentry client. Some tests call
 * parseProxyAddress() or handleMessage() directly and open no socket. The others run server.run()
 * through std::async while a HelperConnection on the test's thread plays the client. The future
 * from std::async waits for run() in its destructor, so a test that serves has "shutdown" answered
 * before it leaves. Sentry is one instance for the whole process, so tests that start its client
 * also shut it down.
 */
#include "vacore/PrivilegedHelper/SocketServer.h"
#include "vacore/Sentry/Sentry.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/LogCapture.h"
#include "testsupport/LoopbackReceiver.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <future>
#include <sched.h>
#include <sys/stat.h>
#include <thread>

using namespace VACore::PrivilegedHelper;
using testsupport::HelperConnection;
using testsupport::LogCapture;
using testsupport::TempFolder;
using Outcome = HelperConnection::Outcome;
namespace fs = std::filesystem;

namespace
{
using ScopedEnv = testsupport::ScopedEnvironment;

// Client and helper are the same process here, so the peer check has to accept this process's
// effective uid and the program that /proc/self/exe points to.
platform::AuthorisedClients thisProgram()
{
    platform::AuthorisedClients clients(::geteuid());
    clients.allow(fs::read_symlink("/proc/self/exe"));
    return clients;
}

std::size_t occurrences(const std::vector<std::string>& lines, const std::string& line)
{
    // The lambda takes each line by value because it strips the line end before comparing; the
    // captured log stays as it was. "text\r\n" counts as "text", but a line with anything more
    // around the text does not.
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&line](std::string l) {
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        return l == line;
    }));
}
} // namespace

// The port is read from the digits right after the last colon: "12x" gives 12, while "x12" and an
// address without a colon give 0. "a:b:8080" keeps "a:b" as its host.
TEST(SocketServerTest, ProxyAddressIsSplitAtItsLastColon)
{
    struct Case
    {
        std::string text;
        std::string host;
        int port;
    };
    const Case cases[] = {
        { "proxy.local:3128", "proxy.local", 3128 },
        { "proxy.local", "proxy.local", 0 },
        { "a:b:8080", "a:b", 8080 },
        { "[::1]:3128", "[::1]", 3128 },
        { "host:x12", "host", 0 },
        { "host:12x", "host", 12 },
        { "h:h:5", "h:h", 5 },
    };
    for (const auto& c : cases)
    {
        const auto proxy = parseProxyAddress(c.text);
        ASSERT_TRUE(proxy) << c.text;
        EXPECT_EQ(proxy->host, c.host) << c.text;
        EXPECT_EQ(proxy->port, c.port) << c.text;
    }
    // Empty text gives no proxy at all, which differs from a host with port 0.
    EXPECT_FALSE(parseProxyAddress(""));
}

// Calls handleMessage() directly, so the socket path is never bound. The request names a handler
// and a folder of the client's; the options checked below must show the helper's own values in
// their place.
TEST(SocketServerTest, CrashReportInitUsesOnlyTheProxyAndConsentOfTheRequest)
{
    TempFolder tmp;
    // Puts the helper's report folder inside the temporary folder; the databasePath check below
    // depends on it.
    ScopedEnv reports("VA_HELPER_CRASH_REPORTS_DIR", (tmp / "helper-reports").string());
    // Anything the client's crash reporting might send goes to a receiver of the test's own.
    testsupport::LoopbackReceiver proxy;
    const auto proxyText = "127.0.0.1:" + std::to_string(proxy.port());
    const VACore::Filesystem::Path logFile((tmp / "logs/qw-helper.log").string());
    SocketServer server({ tmp / "unused.sock", std::nullopt }, thisProgram(), logFile);
    auto& sentry = Orvane::Sentry::getInstance();

    const json request = { { "request", "crashReportInit" },
                           { "crashReportHandler", (tmp / "client/bin/handler").string() },
                           { "crashReportDirectory", (tmp / "client/App/CrashReports").string() },
                           { "crashReportProxyAddress", proxyText },
                           { "crashReportConsent", 1 } };
    EXPECT_EQ(server.handleMessage(request), (json{ { "result", true } }));

    const auto client = sentry.getClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->options().databasePath, tmp / "helper-reports");
    // The handler is the default one of this installation, not the path sent in the request.
    EXPECT_EQ(client->options().handlerPath.string(),
              sentry.getDefaultCrashpadHandler().getFullPathName().toStdString());
    EXPECT_EQ(client->options().proxy, proxyText);
    // The one attachment is the helper's own log, at the path given to the constructor.
    ASSERT_EQ(client->options().attachments.size(), 1u);
    EXPECT_EQ(client->options().attachments[0], tmp / "logs/qw-helper.log");
    EXPECT_EQ(sentry.getConsentState(), 1);
    EXPECT_FALSE(fs::exists(tmp / "client")) << "nothing is created where the client points";
    struct stat st = {};
    ASSERT_EQ(::stat((tmp / "helper-reports").c_str(), &st), 0);
    // st_mode also carries the file type, so it is masked down to the permission bits. Reports are
    // for the owner alone: 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Again without a proxy and with another consent value: consent revoked, no proxy.
    EXPECT_EQ(server.handleMessage({ { "request", "crashReportInit" },
                                     { "crashReportHandler", "/x" },
                                     { "crashReportDirectory", "/y" },
                                     { "crashReportProxyAddress", "" },
                                     { "crashReportConsent", 2 } }),
              (json{ { "result", true } }));
    EXPECT_EQ(sentry.getClient()->options().proxy, "");
    // A consent value of 2 ends as state 0, the same as a refusal.
    EXPECT_EQ(sentry.getConsentState(), 0);

    // Without the consent there is nothing to act on.
    EXPECT_EQ(server.handleMessage({ { "request", "crashReportInit" } }).at("result"), false);
    // A client left running here would carry its proxy and report folder into later tests of the
    // same process.
    sentry.shutdown();
}

// The first set-up after a start, with the consent an earlier run stored (maybe another user's) allowing
// uploads: a refusing request starts the client with the refusal, so nothing is sent even for a moment.
TEST(SocketServerTest, AFirstSetUpThatRefusesSendsNothingUnderTheConsentStoredBefore)
{
    TempFolder tmp;
    ScopedEnv reports("VA_HELPER_CRASH_REPORTS_DIR", (tmp / "helper-reports").string());
    testsupport::LoopbackReceiver proxy;
    SocketServer server({ tmp / "unused.sock", std::nullopt }, thisProgram(),
                        VACore::Filesystem::Path((tmp / "logs/qw-helper.log").string()));
    auto& sentry = Orvane::Sentry::getInstance();
    // An earlier test in this process may have left a client; the case needs a true first start.
    sentry.shutdown();
    const json refusing = { { "request", "crashReportInit" },
                            { "crashReportHandler", "/x" },
                            { "crashReportDirectory", "/y" },
                            { "crashReportProxyAddress", "127.0.0.1:" + std::to_string(proxy.port()) },
                            { "crashReportConsent", 0 } };
    // On one CPU the new client's sending thread runs as soon as it is woken, before the set-up returns: a
    // client that starts under the stored consent then sends at once. Each start writes a session record,
    // so there is always something to send.
    cpu_set_t before;
    // Kept so that the thread can go back to its former CPUs after the loop.
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the CPU this thread is on now. Threads created later inherit the mask, so the client's
    // sending thread shares that CPU.
    CPU_SET(::sched_getcpu(), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // Whether a record would slip out depends on thread timing, so one start proves little and the
    // start is repeated.
    for (int round = 0; round < 300; ++round)
    {
        // Written anew in each round, because the refusal of the round before has replaced the "1"
        // with "0".
        testsupport::writeFile(tmp / "helper-reports/user-consent", "1\n");
        // Without this, a round could pass by changing a running client instead of starting one.
        ASSERT_EQ(sentry.getClient(), nullptr);
        ASSERT_EQ(server.handleMessage(refusing), (json{ { "result", true } }));
        EXPECT_EQ(sentry.getConsentState(), 0);
        sentry.shutdown();
    }
    ::sched_setaffinity(0, sizeof before, &before);
    // The receiver lives through the whole loop, so this covers the starts of all 300 rounds.
    EXPECT_EQ(proxy.requests().size(), 0u) << "records were sent under the consent stored before";
    EXPECT_EQ(testsupport::readFile(tmp / "helper-reports/user-consent"), "0\n");
}

// Goes through the whole path: bind, serve, answer, stop, remove the socket. Request names are
// case-sensitive, so "Version" is unknown and comes back in the error text as it was sent.
TEST(SocketServerTest, ServesTheCommandTableUntilShutdownIsAnswered)
{
    TempFolder tmp;
    LogCapture log;
    SocketServer server({ tmp / "helper.sock", std::nullopt }, thisProgram(), (tmp / "qw-helper.log").string());
    auto status = std::async(std::launch::async, [&server] { return server.run(); });

    HelperConnection client(tmp / "helper.sock");
    EXPECT_EQ(client.request({ { "request", "version" } }).reply, (json{ { "result", true }, { "value", "3.4.17" } }));
    EXPECT_EQ(client.request({ { "request", "Version" } }).reply,
              (json{ { "result", false }, { "value", "Unknown request: Version" } }));

    // "shutdown" with a request right behind it on the same connection.
    client.send({ { "request", "shutdown" } });
    // Sent before the reply to "shutdown" is read, so it is already on its way when serving stops.
    client.send({ { "request", "version" } });
    const auto reply = client.receive();
    ASSERT_EQ(reply.outcome, Outcome::reply);
    EXPECT_EQ(reply.reply, (json{ { "result", true } }));
    ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);
    EXPECT_EQ(client.receive(200).outcome, Outcome::closed) << "the queued request gets no reply";
    // Only the first "version" counts: "Version" differs in case, and the one queued behind
    // "shutdown" is never taken up.
    EXPECT_EQ(occurrences(log.lines(), "[info] Message received: version"), 1u);
    EXPECT_FALSE(fs::exists(tmp / "helper.sock")) << "the socket this helper bound is removed";
    EXPECT_TRUE(log.contains("[info] Creating privileged helper service"));
    EXPECT_TRUE(log.contains("[info] Resuming service"));
}

// "zipStart" replies with a token while the extraction goes on, so the client polls "zipStatus"
// with that token until it ends.
TEST(SocketServerTest, ExtractionOverTheSocket)
{
    TempFolder tmp;
    testsupport::makeZip(tmp / "Library.zip",
                         { { "Samples/", "" }, { "Samples/a.txt", "alpha" }, { "Samples/b.txt", "beta" } });
    SocketServer server({ tmp / "helper.sock", std::nullopt }, thisProgram(), (tmp / "qw-helper.log").string());
    auto status = std::async(std::launch::async, [&server] { return server.run(); });
    HelperConnection client(tmp / "helper.sock");

    // The manifest is a nested object: it crosses as JSON text and arrives as the object.
    const json manifest = { { "items",
                              { { { "src", (tmp / "Library.zip").string() }, { "dst", (tmp / "out").string() } } } } };
    const auto started =
        client.request({ { "request", "zipStart" }, { "zipManifest", manifest }, { "zipDeleteExisting", false } });
    ASSERT_EQ(started.reply.at("result"), true) << started.reply.dump();
    const auto token = started.reply.at("value").get<std::int64_t>();

    json reply;
    // Polls for about 10 seconds at most: 200 rounds with 50 ms between them.
    for (int i = 0; i < 200; ++i)
    {
        reply = client.request({ { "request", "zipStatus" }, { "zipToken", token } }).reply;
        // A status of 0 or 1 means keep polling; a reply without the field counts as 0 and is
        // polled again.
        if (reply.value("zipStatus", 0) > 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(reply.value("zipStatus", 0), 2) << reply.dump();
    // The default "?" makes a missing errorMessage fail here instead of passing as empty.
    EXPECT_EQ(reply.value("errorMessage", "?"), "");
    // 5 bytes of "alpha" and 4 of "beta" make 9; the folder entry adds nothing.
    EXPECT_EQ(reply.value("zipBytesUnzipped", 0), 9);
    EXPECT_EQ(testsupport::readFile(tmp / "out/Samples/a.txt"), "alpha");
    // The token still works after the extraction has ended, and the name comes without its folder.
    EXPECT_EQ(client.request({ { "request", "zipFileName" }, { "zipToken", token } }).reply,
              (json{ { "result", true }, { "value", "Library.zip" } }));

    EXPECT_EQ(client.request({ { "request", "shutdown" } }).reply, (json{ { "result", true } }));
    EXPECT_EQ(status.get(), 0);
}

// The update is only put in place by "installUpdate"; its program starts once "shutdown" arrives.
// A shell script stands in for the program and writes the uid it runs under to a file, which shows
// both that it started and as whom.
TEST(SocketServerTest, ShutdownStartsTheInstalledUpdateFirst)
{
    TempFolder tmp;
    // Keeps the installation inside the temporary folder instead of the machine's real
    // applications folder.
    ScopedEnv apps("VA_APPLICATIONS_DIR", (tmp / "apps").string());
    fs::create_directories(tmp / "apps");
    const auto program = tmp / "staging/Veltrane Audio/bin/Veltrane Audio";
    testsupport::writeFile(program, "#!/bin/sh\necho \"$(id -u)\" > \"" + (tmp / "launched").string() + "\"\n");
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                 | fs::perms::others_read | fs::perms::others_exec);

    SocketServer server({ tmp / "helper.sock", std::nullopt }, thisProgram(), (tmp / "qw-helper.log").string());
    auto status = std::async(std::launch::async, [&server] { return server.run(); });
    HelperConnection client(tmp / "helper.sock");
    // srcFile names the update's top folder, not the program inside it.
    ASSERT_EQ(
        client.request({ { "request", "installUpdate" }, { "srcFile", (tmp / "staging/Veltrane Audio").string() } })
            .reply,
        (json{ { "result", true } }));
    EXPECT_FALSE(fs::exists(tmp / "launched")) << "started only at shutdown";
    EXPECT_EQ(client.request({ { "request", "shutdown" } }).reply, (json{ { "result", true } }));
    ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);

    // Started as the user who asked for the update (this test's user).
    for (int i = 0; i < 100 && testsupport::readFile(tmp / "launched").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // "id -u" prints the uid and echo adds the line end, hence the "\n".
    EXPECT_EQ(testsupport::readFile(tmp / "launched"), std::to_string(::getuid()) + "\n");
}

// A regular file already holds the socket path, so binding fails and run() returns by itself; no
// second thread is needed.
TEST(SocketServerTest, ServiceThatCannotBeCreatedEndsWithStatusOne)
{
    TempFolder tmp;
    testsupport::writeFile(tmp / "occupied", "a file");
    LogCapture log;
    SocketServer server({ tmp / "occupied", std::nullopt }, thisProgram(), (tmp / "qw-helper.log").string());
    EXPECT_EQ(server.run(), 1);
    EXPECT_TRUE(log.contains("[error] Unable to create Privileged Helper Service"));
    // The failed start must leave the file that was in the way untouched.
    EXPECT_EQ(testsupport::readFile(tmp / "occupied"), "a file");
}

// terminate() comes before run(), so the wish to stop has to be remembered until serving would
// begin. The status is still 0, although the log line is an error.
TEST(SocketServerTest, TerminationEndsServingBeforeTheNextRequest)
{
    TempFolder tmp;
    LogCapture log;
    SocketServer server({ tmp / "helper.sock", std::nullopt }, thisProgram(), (tmp / "qw-helper.log").string());
    server.terminate(); // as a signal arriving during start-up
    EXPECT_EQ(server.run(), 0);
    EXPECT_TRUE(log.contains("[error] XPC_ERROR_TERMINATION_IMMINENT"));
    EXPECT_FALSE(fs::exists(tmp / "helper.sock"));
}

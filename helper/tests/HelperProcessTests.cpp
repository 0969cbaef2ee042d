/*
 * Runs the helper as a child process and judges it from outside, by its replies, exit status, log
 * text and the files it leaves. The fixture points the helper's log, default socket and other
 * places into one temporary folder per test. A test starts the helper, talks to it through a
 * HelperConnection or a separate probe program, ends it by a shutdown request or SIGTERM, and
 * waits for the exit before it reads the log, so that the last lines are there. Where the socket
 * path cannot be bound, the helper ends by itself with status 1.
 */
#include "testsupport/AsNobody.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// The QuarrowHelper program itself, started as a separate process on a socket in a temporary folder.
namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::HelperConnection;
using testsupport::TempFolder;
using json = nlohmann::json;
using Outcome = HelperConnection::Outcome;
using namespace std::chrono_literals;

namespace
{
const std::string helperPath = QUARROW_HELPER_PATH;
const std::string probePath = HELPER_PROBE_CLIENT_PATH;

// Path of the running test program. Passed as --allow-exe, it lets connections made by the test
// itself through.
std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// Counts matches that do not overlap, since the search goes on behind each one: "aa" is found
// twice in "aaaa". The part must not be empty, or the search would never advance.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class HelperProcessTest : public ::testing::Test
{
protected:
    // As a member of the fixture it outlives the processes and connections that a test body holds
    // in local variables.
    TempFolder tmp;

    // The system places of the helper, all inside the temporary folder.
    std::vector<std::string> environment() const
    {
        // LISTEN_FDS and LISTEN_PID, by which systemd announces passed sockets, stand here without
        // "=" and a value; the socket activation test below relies on that to tell them from the
        // settings.
        return { "VA_SYSTEM_LOG_DIR=" + (tmp / "logs").string(),
                 "VA_APPLICATIONS_DIR=" + (tmp / "apps").string(),
                 "VA_HELPER_CRASH_REPORTS_DIR=" + (tmp / "crash").string(),
                 "VA_HELPER_SOCKET=" + (tmp / "default.sock").string(),
                 "LISTEN_FDS",
                 "LISTEN_PID" };
    }

    // argv0 changes only the name the program sees itself started under; the file that is run
    // stays helperPath. LogFileChoice uses this to select the other log name.
    std::unique_ptr<ChildProcess> startHelper(std::vector<std::string> args, const std::string& argv0 = helperPath)
    {
        args.insert(args.begin(), argv0);
        return std::make_unique<ChildProcess>(helperPath, args, environment(), tmp / "output.txt");
    }

    std::string log(const std::string& name = "qw-helper.log") const
    {
        return testsupport::readFile(tmp / "logs" / name);
    }
    std::string output() const { return testsupport::readFile(tmp / "output.txt"); }
};
} // namespace

TEST_F(HelperProcessTest, AnswersVersionAndEndsAfterShutdown)
{
    auto helper = startHelper({ "--socket", (tmp / "h.sock").string(), "--allow-exe", self() });
    HelperConnection client(tmp / "h.sock");
    EXPECT_EQ(client.request({ { "request", "version" } }).reply, (json{ { "result", true }, { "value", "3.4.17" } }));

    // Both requests go out before a reply is read, so the second one is queued behind shutdown.
    // The client must then see one reply, the one to shutdown, followed by the end of the
    // connection.
    client.send({ { "request", "shutdown" } });
    client.send({ { "request", "version" } });
    const auto reply = client.receive();
    ASSERT_EQ(reply.outcome, Outcome::reply);
    EXPECT_EQ(reply.reply, (json{ { "result", true } }));
    EXPECT_EQ(client.receive().outcome, Outcome::closed);
    EXPECT_EQ(helper->wait(10s), 0);

    const auto text = log();
    EXPECT_EQ(count(text, "[I] Message received: version"), 1u) << "the request behind shutdown is not served\n"
                                                                << text;
    EXPECT_EQ(count(text, "[I] Message received: shutdown"), 1u);
    EXPECT_NE(text.find("[I] Creating privileged helper service"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp / "h.sock"));
    EXPECT_FALSE(fs::exists(tmp / "default.sock")) << "--socket replaces the default place";
}

TEST_F(HelperProcessTest, AnotherProgramGetsNoReplyAndTheHelperServesOn)
{
    auto helper = startHelper({ "--socket", (tmp / "h.sock").string(), "--allow-exe", self() });
    HelperConnection allowed(tmp / "h.sock");
    ASSERT_EQ(allowed.request({ { "request", "version" } }).outcome, Outcome::reply);

    // The probe's path is not among the allowed executables, so its connection is closed without a
    // reply. It reports that as "closed" with status 3; a served probe prints the reply and ends
    // with 0.
    ChildProcess probe(probePath, { probePath, (tmp / "h.sock").string(), "version" }, {}, tmp / "probe.txt");
    EXPECT_EQ(probe.wait(10s), 3) << testsupport::readFile(tmp / "probe.txt");
    EXPECT_EQ(testsupport::readFile(tmp / "probe.txt"), "closed\n");

    // This connection was open before the refusal and must have survived it.
    EXPECT_EQ(allowed.request({ { "request", "version" } }).outcome, Outcome::reply);
    helper->signal(SIGTERM);
    EXPECT_EQ(helper->wait(10s), 0);

    const auto text = log();
    // The log names the program by its resolved path, hence canonical: a link in probePath would
    // otherwise make the texts differ.
    EXPECT_NE(text.find("[E] Refused connection from pid " + std::to_string(probe.id()) + " uid "
                        + std::to_string(::getuid()) + " (" + fs::canonical(probePath).string()
                        + "): not an authorised executable"),
              std::string::npos)
        << text;
    // The two are the allowed client's requests before and after the refusal; a request read from
    // the probe would make it three.
    EXPECT_EQ(count(text, "Message received: version"), 2u) << "nothing of the refused client was read";
    EXPECT_NE(text.find("[E] XPC_ERROR_TERMINATION_IMMINENT"), std::string::npos);
}

TEST_F(HelperProcessTest, UnprivilegedHelperServesOnlyItsOwnUser)
{
    REQUIRE_ROOT("to run the helper as another user");
    // Lets uid 65534 pass through the folder to what lies below it, without being able to list it.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (auto name : { "run", "logs" })
    {
        // The helper creates its socket and its log as uid 65534, so both folders have to belong
        // to that user.
        fs::create_directories(tmp / name);
        ASSERT_EQ(::chown((tmp / name).c_str(), 65534, 65534), 0);
    }
    const auto socket = (tmp / "run/h.sock").string();
    // Both the test program and the probe are allowed, which leaves the uid as the only ground for
    // refusing a client.
    const std::vector<std::string> args = { "setpriv",  "--reuid=65534", "--regid=65534", "--clear-groups",
                                            helperPath, "--socket",      socket,          "--allow-exe",
                                            self(),     "--allow-exe",   probePath };
    // setpriv replaces itself with the command it runs, so the signal and the exit status further
    // down are the helper's own.
    ChildProcess helper("/usr/bin/setpriv", args, environment(), tmp / "output.txt");

    // This test runs as root: an allowed program, but not the helper's user.
    HelperConnection root(socket);
    root.send({ { "request", "version" } });
    EXPECT_EQ(root.receive().outcome, Outcome::closed);

    // The allowed probe run as the helper's own user is served.
    ChildProcess probe("/usr/bin/setpriv",
                       { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", probePath, socket, "version" },
                       {}, tmp / "probe.txt");
    EXPECT_EQ(probe.wait(10s), 0);
    EXPECT_EQ(testsupport::readFile(tmp / "probe.txt"), "{\"result\":true,\"value\":\"3.4.17\"}\n");

    helper.signal(SIGTERM);
    EXPECT_EQ(helper.wait(10s), 0);
    const auto text = log();
    // The log says "unknown program" because an unprivileged process may not read the /proc exe
    // link of a process run by root.
    EXPECT_NE(text.find("[E] Refused connection from pid " + std::to_string(::getpid())
                        + " uid 0 (unknown program): runs as uid 0; this helper serves only uid 65534"),
              std::string::npos)
        << text << output();
}

TEST_F(HelperProcessTest, SocketThatCannotBeBoundEndsWithStatusOne)
{
    testsupport::writeFile(tmp / "occupied", "a file");
    // Three ways for the bind to fail: a regular file already has the name, the path is longer
    // than the 108 bytes a Unix socket address holds on Linux (the name alone has 120), or the
    // parent is a file instead of a folder.
    const std::string paths[] = { (tmp / "occupied").string(), (tmp / std::string(120, 'x')).string(),
                                  (tmp / "occupied/below.sock").string() };
    for (const auto& path : paths)
    {
        auto helper = startHelper({ "--socket", path });
        EXPECT_EQ(helper->wait(10s), 1) << path;
        EXPECT_NE(log().find("[E] Unable to create Privileged Helper Service"), std::string::npos) << path;
    }
    // The helper must not remove or overwrite a file in its way to make room for the socket.
    EXPECT_EQ(testsupport::readFile(tmp / "occupied"), "a file");
}

TEST_F(HelperProcessTest, WorksWhenSystemdPassesTheSocket)
{
    const auto socket = (tmp / "activated.sock").string();
    // The activator hands its children only the variables it is told to.
    std::vector<std::string> args = { "systemd-socket-activate", "-l", socket };
    // Entries without a value are left out: the activator itself sets LISTEN_FDS and LISTEN_PID
    // for the program it starts.
    for (const auto& entry : environment())
        if (entry.find('=') != std::string::npos)
            args.push_back("--setenv=" + entry);
    // A braced list in a range-for needs a single element type, so the literals are spelled out as
    // std::string.
    for (const auto& arg :
         { helperPath, std::string("--socket"), (tmp / "unused.sock").string(), std::string("--allow-exe"), self() })
        args.push_back(arg);
    ChildProcess activator("/usr/bin/systemd-socket-activate", args, environment(), tmp / "output.txt");
    HelperConnection client(socket);
    EXPECT_EQ(client.request({ { "request", "version" } }).reply, (json{ { "result", true }, { "value", "3.4.17" } }));
    EXPECT_EQ(client.request({ { "request", "shutdown" } }).reply, (json{ { "result", true } }));
    // Without --accept the activator turns into the helper on the first connection, so this status
    // is the helper's.
    EXPECT_EQ(activator.wait(10s), 0) << output();
    EXPECT_FALSE(fs::exists(tmp / "unused.sock")) << "the passed socket is used instead of binding";
    EXPECT_NE(log().find("[I] Listening on the socket passed in by systemd"), std::string::npos) << log();
}

TEST_F(HelperProcessTest, LogFileChoice)
{
    testsupport::writeFile(tmp / "occupied", "a file"); // ends each run at once, after logging is set up

    // Not started under the service name: "va-helper.log"; the missing folder is created.
    auto other = startHelper({ "--socket", (tmp / "occupied").string() }, "/usr/local/libexec/other-helper");
    EXPECT_EQ(other->wait(10s), 1);
    EXPECT_NE(log("va-helper.log").find("Unable to create Privileged Helper Service"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp / "logs/qw-helper.log"));

    // A log folder that is a link: nothing is written through it; the lines go to standard error.
    fs::create_directories(tmp / "elsewhere");
    // The first run left a real folder here, which has to go before the link can take its name.
    fs::remove_all(tmp / "logs");
    fs::create_symlink(tmp / "elsewhere", tmp / "logs");
    auto linked = startHelper({ "--socket", (tmp / "occupied").string() });
    // The status comes from the occupied socket path, not from the log: the helper carries on
    // without a log file and fails only at the bind.
    EXPECT_EQ(linked->wait(10s), 1);
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
    const auto text = output();
    EXPECT_NE(text.find("[I] Unable to write log to standard location - exception: " + (tmp / "logs").string()
                        + " is a symbolic link"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[E] Unable to create Privileged Helper Service"), std::string::npos) << text;
}

// The application's side of a refused authorisation: a failure of that request with its own text, never
// taken for a missing helper.
#include "testsupport/ChildProcess.h"
#include "qwcore/core/Client.h"
#include "qwcore/core/HelperInstaller.h"
#include "qwcore/core/XPCClient.h"
#include "qwcore/core/tests/support/ScriptedClient.h"
#include "helper/SelfInstall.h"
#include "testsupport/ChildAs.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace VACore::PrivilegedHelper;
using testsupport::ScriptedClient;
using VACore::Filesystem::Path;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// A reply to a request that the user refused. The "authorisation" entry sets it apart from an
// ordinary failure with a text.
const json dismissed = {
    { "result", false },
    { "value", "Not authorised to change files in shared folders: the authentication dialog was dismissed" },
    { "authorisation", "dismissed" }
};
} // namespace

// The scripted helper answers the version request normally and refuses everything else. The typed
// functions can only return false, so the reason has to show up in the log and in the raw reply.
TEST(ClientAuthorisation, ARefusedAuthorisationIsAFailureWithItsText)
{
    testsupport::LogCapture log;
    ScriptedClient client([](const json& request) -> std::optional<json> {
        if (request.at("request") == "version")
            return json{ { "result", true }, { "value", "3.4.17" } };
        return dismissed;
    });

    EXPECT_FALSE(Client::removeAll(client, Path("/opt/shared/Library"), -1));
    // The log line joins the command's name and the reply's "value".
    EXPECT_TRUE(log.contains("[error] Privileged helper: Request not authorised - removeAll - Not authorised to change "
                             "files in shared folders: the authentication dialog was dismissed"));
    EXPECT_FALSE(Client::installUpdate(client, Path("/opt/Veltrane Audio/Veltrane Audio"), -1));

    // The raw request hands the reply through, which lets a caller tell a refusal from a helper
    // that did not answer.
    const auto reply = Client::request(client, json{ { "request", "setWritable" }, { "srcFile", "/opt/shared" } }, -1);
    ASSERT_TRUE(reply.has_value()) << "a refusal is a reply, not a missing helper";
    EXPECT_TRUE(Client::isAuthorisationRefusal(*reply));
    EXPECT_EQ(Client::failureText(reply),
              "Not authorised to change files in shared folders: the authentication dialog was dismissed");

    // The helper is there and current: nothing to install.
    std::string version;
    EXPECT_TRUE(Client::getVersion(client, version, 500));
    EXPECT_EQ(version, "3.4.17");
    // getVersion follows a reply of an outdated shape with a shutdown request; the last command
    // sent being "version" shows that it did not here.
    EXPECT_EQ(client.commands().back(), "version") << "no shutdown of a helper taken for outdated";

    // Neither a failure without the "authorisation" entry nor a success that carries one is a
    // refusal.
    EXPECT_FALSE(Client::isAuthorisationRefusal(json{ { "result", false }, { "value", "Unknown request: x" } }));
    EXPECT_FALSE(Client::isAuthorisationRefusal(json{ { "result", true }, { "authorisation", "granted" } }));
    // The three outcomes of failureText: a fixed text without a reply, nothing for a success, and
    // the reply's own text for a failure.
    EXPECT_EQ(Client::failureText(std::nullopt), "No reply from the privileged helper");
    EXPECT_EQ(Client::failureText(json{ { "result", true } }), "");
    EXPECT_EQ(Client::failureText(json{ { "result", false }, { "value", "Unknown request: x" } }),
              "Unknown request: x");
}

// The real helper, no polkit authority reachable, and the application's client run by an ordinary user:
// the version check finds the helper, the privileged request fails with the helper's text.
TEST(ClientAuthorisation, AnOrdinaryUserOfTheRealHelperGetsTheRefusalText)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper runs as root and the client as uid 65534";
    testsupport::TempFolder tmp;
    // Others get the execute right only: uid 65534 can pass through the folder to the socket but
    // cannot list it.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const auto socket = tmp / "run" / "QuarrowHelper.sock";
    const std::string helperPath = QUARROW_HELPER_PATH;
    // The client's code is part of this test program, so the helper is told to allow the program's
    // own path, read from /proc/self/exe. The bus address names a socket that does not exist,
    // which leaves no polkit authority to ask.
    testsupport::ChildProcess helper(
        helperPath,
        { helperPath, "--socket", socket.string(), "--allow-exe", fs::read_symlink("/proc/self/exe").string() },
        { "VA_SYSTEM_LOG_DIR=" + (tmp / "logs").string(), "VA_HELPER_CRASH_REPORTS_DIR=" + (tmp / "crash").string(),
          "VA_APPLICATIONS_DIR=" + (tmp / "apps").string(),
          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (tmp / "no-bus").string(), "LISTEN_FDS", "LISTEN_PID" },
        tmp / "output.txt");
    // Waits up to 5 seconds (500 times 10 ms) for the helper to open its socket.
    for (int i = 0; i < 500 && !isListening(socket); ++i)
        std::this_thread::sleep_for(10ms);
    testsupport::writeFile(tmp / "shared" / "Library" / "a.txt", "a");

    // Runs the client under uid 65534. It writes what it saw as text, and the test compares that
    // text outside the child.
    testsupport::ChildAs user(65534, [&](int out) {
        XPCClient client(helperLabel, socket);
        std::string version;
        const bool found = Client::getVersion(client, version, 5000);
        const bool removed = Client::removeAll(client, Path((tmp / "shared" / "Library").string()), -1);
        // Sent a second time as a raw request, since removeAll gives no more than false and the
        // refusal's text is wanted.
        const auto reply =
            Client::request(client, json{ { "request", "removeAll" }, { "srcFile", (tmp / "shared").string() } }, -1);
        testsupport::writeAll(out, std::string(found ? "found " : "missing ") + version + "\n"
                                       + (removed ? "removed\n" : "not removed\n")
                                       + (reply && Client::isAuthorisationRefusal(*reply) ? "refusal\n" : "other\n")
                                       + Client::failureText(reply) + "\n");
        return 0;
    });
    const auto output = user.output();
    EXPECT_EQ(user.wait(), 0);
    // "No such file or directory" comes from the missing bus socket set up above.
    EXPECT_EQ(output, "found 3.4.17\nnot removed\nrefusal\nNot authorised to change files in shared folders: no "
                      "polkit authority could be asked (no system bus (No such file or directory))\n");
    // The refusal came before any deletion: the file is still there after removal requests for its
    // folder and for the parent.
    EXPECT_TRUE(fs::exists(tmp / "shared" / "Library" / "a.txt"));

    // This client runs as root again and ends the helper in an orderly way; exit code 0 shows that
    // it shut down by itself.
    XPCClient root(helperLabel, socket);
    EXPECT_TRUE(Client::shutdown(root, 2000));
    EXPECT_EQ(helper.wait(10s), 0);
}

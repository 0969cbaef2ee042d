// Which request of the helper needs which polkit action, and that the helper asks for it (with a fake
// authority) for the process that sent the request.
#include "vacore/PrivilegedHelper/Authorisation.h"
#include "vacore/PrivilegedHelper/SocketServer.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/ChildAs.h"
#include "testsupport/FakeAuthority.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/LoopbackReceiver.h"
#include "vacore/Sentry/Sentry.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>
#include <sys/stat.h>

using namespace VACore::PrivilegedHelper;
using platform::AuthorisationAnswer;
using testsupport::ChildAs;
using testsupport::FakeAuthority;
using testsupport::HelperConnection;
using testsupport::TempFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
constexpr uid_t authorisationNobody = 65534;

platform::AuthorisedClients authorisationThisProgram()
{
    platform::AuthorisedClients clients(::geteuid());
    clients.allow(fs::read_symlink("/proc/self/exe"));
    return clients;
}

// Sends the requests as `uid` on one connection; the replies, as JSON texts.
std::vector<json> requestsAs(uid_t uid, const fs::path& socket, const std::vector<json>& requests)
{
    ChildAs child(uid, [&](int out) {
        HelperConnection connection(socket);
        for (const auto& request : requests)
        {
            const auto received = connection.request(request, 20000);
            testsupport::writeAll(out, (received.outcome == HelperConnection::Outcome::reply ? received.reply.dump()
                                                                                             : std::string("null"))
                                           + "\n");
        }
        return 0;
    });
    std::istringstream lines(child.output());
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);)
        replies.push_back(json::parse(line));
    child.wait();
    return replies;
}
} // namespace

TEST(SocketServerAuthorisationTest, EachRequestNeedsItsAction)
{
    TempFolder tmp;
    SocketServer server({ tmp / "unused.sock", std::nullopt }, authorisationThisProgram(),
                        (tmp / "qw-helper.log").string(), std::make_shared<FakeAuthority>());
    const platform::PeerCredentials user{ 4242, authorisationNobody, authorisationNobody };
    const std::optional<std::string> none;
    const std::optional<std::string> write = std::string(writeAction), update = std::string(updateAction);
    const std::vector<std::pair<json, std::optional<std::string>>> cases = {
        { { { "request", "version" } }, none },
        { { { "request", "crashReportInit" }, { "crashReportConsent", 1 } }, none },
        { { { "request", "shutdown" } }, none },                         // declined while others are served
        { { { "request", "zipStatus" }, { "zipToken", 12345 } }, none }, // only the user's own tasks are reached
        { { { "request", "zipStop" } }, none },                          // answered as missing its token
        { { { "request", "installUpdate" }, { "srcFile", "/opt/Veltrane Audio/Veltrane Audio" } }, update },
        { { { "request", "copyFile" } }, write },
        { { { "request", "createDirectories" } }, write },
        { { { "request", "rename" } }, write },
        { { { "request", "removeAll" } }, write },
        { { { "request", "setWritable" } }, write },
        { { { "request", "setExecute" } }, write },
        { { { "request", "zipStart" } }, write },
        { { { "request", "somethingNew" } }, write },
        { { { "request", 5 } }, write },
        { json::object(), write },
    };
    for (const auto& [request, expected] : cases)
        EXPECT_EQ(server.requiredAction(request, user), expected) << request.dump();

    EXPECT_EQ(polkitPolicyText().find("<allow_active>auth_admin_keep</allow_active>") != std::string::npos, true);
    for (auto id : { writeAction, updateAction })
        EXPECT_NE(polkitPolicyText().find(std::string("<action id=\"") + id + "\">"), std::string::npos) << id;
}

// An ordinary user's extraction, polled without a question per poll; another user's extraction is not theirs
// to look at (it is unknown to them); and a user's "shutdown", which asks nothing, is declined while another
// user is being served.
TEST(SocketServerAuthorisationTest, ExtractionsBelongToTheUserWhoStartedThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    TempFolder tmp;
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    auto authority = std::make_shared<FakeAuthority>();
    authority->answer(authorisationNobody, writeAction, AuthorisationAnswer::denied);
    SocketServer server({ tmp / "helper.sock", std::nullopt }, authorisationThisProgram(),
                        (tmp / "qw-helper.log").string(), authority);
    auto status = std::async(std::launch::async, [&server] { return server.run(); });
    struct EndServing // should an assertion end the test early
    {
        SocketServer& server;
        ~EndServing() { server.terminate(); }
    } endServing{ server };
    auto rootConnection = std::make_optional<HelperConnection>(tmp / "helper.sock");
    auto& root = *rootConnection;

    // Root's extraction, held up while the test holds the lock of its destination.
    testsupport::makeZip(tmp / "held.zip", { { "a.txt", "alpha" }, { "b.txt", "beta" } });
    const auto heldTarget = (tmp / "held-out").string();
    std::unique_lock destinationLock(server.zipTasks().lockMap.acquire(VACore::Filesystem::Path(heldTarget)),
                                     std::adopt_lock);
    const json heldManifest = { { "items", { { { "src", (tmp / "held.zip").string() }, { "dst", heldTarget } } } } };
    const auto held = root.request({ { "request", "zipStart" }, { "zipManifest", heldManifest } });
    ASSERT_EQ(held.reply.at("result"), true) << held.reply.dump();
    const auto rootToken = held.reply.at("value").get<std::int64_t>();

    // While it runs, another user's "shutdown" is declined, and root's token is not theirs to poll or stop;
    // nothing is put to the authority.
    auto replies = requestsAs(authorisationNobody, tmp / "helper.sock",
                              { { { "request", "shutdown" } },
                                { { "request", "zipStatus" }, { "zipToken", rootToken } },
                                { { "request", "zipStop" }, { "zipToken", rootToken } } });
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], (json{ { "result", false } }));
    const auto unknown =
        json{ { "result", false }, { "value", "Unable to find zipper for token - " + std::to_string(rootToken) } };
    EXPECT_EQ(replies[1], unknown);
    EXPECT_EQ(replies[2], unknown);
    EXPECT_EQ(authority->calls().size(), 0u);
    EXPECT_FALSE(server.zipTasks().find(rootToken)->isStopRequested());

    // Allowed to write: the user's own extraction, then its polls, which ask nothing more.
    authority->answer(authorisationNobody, writeAction, AuthorisationAnswer::granted);
    testsupport::makeZip(tmp / "Library.zip", { { "Samples/", "" }, { "Samples/a.txt", "alpha" } });
    fs::create_directories(tmp / "out");
    ASSERT_EQ(::chown((tmp / "out").c_str(), authorisationNobody, authorisationNobody), 0); // the user's own folder
    const json manifest = { { "items",
                              { { { "src", (tmp / "Library.zip").string() }, { "dst", (tmp / "out").string() } } } } };
    ChildAs user(authorisationNobody, [&](int out) {
        HelperConnection connection(tmp / "helper.sock");
        const auto started = connection.request({ { "request", "zipStart" }, { "zipManifest", manifest } }).reply;
        if (started.value("result", false) != true)
        {
            testsupport::writeAll(out, started.dump());
            return 1;
        }
        const auto token = started.at("value").get<std::int64_t>();
        for (int i = 0; i < 200; ++i)
        {
            const auto polled = connection.request({ { "request", "zipStatus" }, { "zipToken", token } }).reply;
            if (polled.value("zipStatus", 0) > 1)
            {
                testsupport::writeAll(out, polled.dump());
                return 0;
            }
            std::this_thread::sleep_for(20ms);
        }
        return 2;
    });
    const auto polled = user.output();
    EXPECT_EQ(user.wait(), 0) << polled;
    EXPECT_EQ(authority->calls().size(), 1u) << "only zipStart was put to the authority";

    // Root's extraction has ended but root is still connected: declined. Once root has gone, the user's
    // "shutdown" ends the helper.
    destinationLock.unlock();
    for (int i = 0;
         i < 200
         && root.request({ { "request", "zipStatus" }, { "zipToken", rootToken } }).reply.value("zipStatus", 0) <= 1;
         ++i)
        std::this_thread::sleep_for(20ms);
    replies = requestsAs(authorisationNobody, tmp / "helper.sock", { { { "request", "shutdown" } } });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (json{ { "result", false } }));
    rootConnection.reset();
    json ended;
    for (int i = 0; i < 200 && ended != json{ { "result", true } }; ++i)
    {
        // The helper notices the closed connection on its next round.
        replies = requestsAs(authorisationNobody, tmp / "helper.sock", { { { "request", "shutdown" } } });
        ASSERT_EQ(replies.size(), 1u);
        ended = replies[0];
    }
    EXPECT_EQ(ended, (json{ { "result", true } }));
    EXPECT_EQ(authority->calls().size(), 1u);
    ASSERT_EQ(status.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);
}

// The helper serves every user of the machine: where its reports go is root's to say, and a user's consent
// counts only while authorisationNobody else is being served.
TEST(SocketServerAuthorisationTest, CrashReportSettingsOfAUserNeverReachOtherUsersReports)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    TempFolder tmp;
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    testsupport::ScopedEnvironment reports("VA_HELPER_CRASH_REPORTS_DIR", (tmp / "helper-reports").string());
    testsupport::LoopbackReceiver proxy;
    const auto proxyText = "127.0.0.1:" + std::to_string(proxy.port());
    SocketServer server({ tmp / "helper.sock", std::nullopt }, authorisationThisProgram(),
                        (tmp / "qw-helper.log").string(), std::make_shared<FakeAuthority>());
    auto status = std::async(std::launch::async, [&server] { return server.run(); });
    struct EndServing
    {
        SocketServer& server;
        ~EndServing() { server.terminate(); }
    } endServing{ server };
    auto& sentry = Orvane::Sentry::getInstance();
    const auto init = [](const std::string& proxyAddress, int consent) {
        return json{ { "request", "crashReportInit" },
                     { "crashReportProxyAddress", proxyAddress },
                     { "crashReportConsent", consent } };
    };

    auto rootConnection = std::make_optional<HelperConnection>(tmp / "helper.sock");
    ASSERT_EQ(rootConnection->request(init(proxyText, 1)).reply, (json{ { "result", true } }));
    ASSERT_NE(sentry.getClient(), nullptr);

    // While root is connected: the user's proxy and consent are both left out; the reply is as before.
    auto replies = requestsAs(authorisationNobody, tmp / "helper.sock", { init("attacker.example:8080", 2) });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (json{ { "result", true } }));
    EXPECT_EQ(sentry.getClient()->options().proxy, proxyText);
    EXPECT_EQ(sentry.getConsentState(), 1);

    // Alone, the user's consent counts; a proxy still only from root.
    rootConnection.reset();
    for (int i = 0; i < 200 && sentry.getConsentState() != 0; ++i)
        requestsAs(authorisationNobody, tmp / "helper.sock", { init("attacker.example:8080", 2) });
    EXPECT_EQ(sentry.getConsentState(), 0);
    EXPECT_EQ(sentry.getClient()->options().proxy, proxyText);
    sentry.shutdown();
}

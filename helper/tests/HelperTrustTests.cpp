// The helper against an ordinary local user (uid 65534) trying what an attacker would, with real processes:
// the root helper on a socket in a temporary folder, polkit absent (fail closed) or the real polkitd on a
// private system bus with the helper's own actions.
#include "testsupport/ChildProcess.h"
#include "platform/tests/support/PrivatePolkit.h"
#include "vacore/PrivilegedHelper/Authorisation.h"
#include "vacore/PrivilegedHelper/SocketTransport.h"
#include "helper/SelfInstall.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/ChildAs.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::HelperConnection;
using testsupport::TempFolder;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace
{
const std::string trustHelperPath = QUARROW_HELPER_PATH;
const std::string trustProbePath = HELPER_PROBE_CLIENT_PATH;
const std::string attackPath = HELPER_ATTACK_CLIENT_PATH;
const std::string preloadPath = HELPER_TEST_PRELOAD_PATH;
constexpr uid_t nobody = 65534;
constexpr uid_t daemonUser = 1; // a second ordinary user, for the rules that treat users differently

std::string trustSelf() { return fs::read_symlink("/proc/self/exe").string(); }

std::size_t trustCount(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A program run as another user, its output in a file.
std::unique_ptr<ChildProcess> programAs(uid_t uid, const std::vector<std::string>& argv, const fs::path& outputFile)
{
    const auto line = testsupport::asUser(uid, argv);
    return std::make_unique<ChildProcess>(line.front(), line, std::vector<std::string>{}, outputFile);
}

class HelperTrustTest : public ::testing::Test
{
protected:
    TempFolder tmp;
    fs::path socket = tmp / "run" / "h.sock";
    std::unique_ptr<testsupport::PrivateSystemBus> bus;
    std::unique_ptr<testsupport::PrivatePolkitd> polkitd;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the helper runs as root and the attacker as uid 65534";
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(tmp / "actions");
        fs::create_directories(tmp / "rules");
    }

    // The real polkitd with the actions the install step writes. False (and the test is skipped) where it
    // cannot run.
    bool startPolkit(const std::string& rules)
    {
        std::ofstream(tmp / "actions" / VACore::PrivilegedHelper::policyFileName)
            << VACore::PrivilegedHelper::polkitPolicyText();
        if (!rules.empty())
            std::ofstream(tmp / "rules" / "50-test.rules") << rules;
        bus = std::make_unique<testsupport::PrivateSystemBus>(tmp / "bus");
        polkitd =
            std::make_unique<testsupport::PrivatePolkitd>(*bus, tmp / "actions", tmp / "rules", tmp / "polkitd.log");
        return polkitd->failure.empty();
    }

    // The helper's system places, all inside the temporary folder; its system bus is the private one, or a
    // socket nobody listens on (no polkit authority: every privileged request of another user is refused).
    std::vector<std::string> environment() const
    {
        return { "VA_SYSTEM_LOG_DIR=" + (tmp / "logs").string(),
                 "VA_APPLICATIONS_DIR=" + (tmp / "apps").string(),
                 "VA_HELPER_CRASH_REPORTS_DIR=" + (tmp / "crash").string(),
                 "VA_HELPER_SOCKET=" + (tmp / "default.sock").string(),
                 "VA_VST_SYSTEM_DIR=" + (tmp / "vst").string(),
                 "VA_VST3_SYSTEM_DIR=" + (tmp / "vst3").string(),
                 "DBUS_SYSTEM_BUS_ADDRESS=" + (bus ? bus->address : "unix:path=" + (tmp / "no-bus").string()),
                 "LISTEN_FDS",
                 "LISTEN_PID" };
    }

    std::unique_ptr<ChildProcess> startHelper(std::vector<std::string> allowed)
    {
        std::vector<std::string> args = { trustHelperPath, "--socket", socket.string() };
        for (const auto& program : allowed)
            args.insert(args.end(), { "--allow-exe", program });
        auto helper = std::make_unique<ChildProcess>(trustHelperPath, args, environment(), tmp / "output.txt");
        EXPECT_TRUE(waitUntil([&] { return VACore::PrivilegedHelper::isListening(socket); }))
            << testsupport::readFile(tmp / "output.txt");
        return helper;
    }

    std::string log() const { return testsupport::readFile(tmp / "logs" / "qw-helper.log"); }

    // A root-owned file only root may read or write: what the attacker wants to open up.
    fs::path target() const
    {
        const auto path = tmp / "root-only";
        if (!fs::exists(path))
        {
            testsupport::writeFile(path, "secret");
            ::chmod(path.c_str(), 0600);
        }
        return path;
    }
    static mode_t modeOf(const fs::path& path)
    {
        struct stat st = {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    // Both attacks of an ordinary user: the authorised program with a library of the user's own preloaded,
    // and a connection made by the process that then execs the authorised program, used from its child
    // behind a queue of a thousand connections. Each privileged request is refused with `expected`.
    void attacksAreRefused(const std::string& expected)
    {
        const auto file = target();
        auto helper = startHelper({ trustProbePath, "/usr/bin/sleep" });

        fs::create_directories(tmp / "marks");
        ASSERT_EQ(::chown((tmp / "marks").c_str(), nobody, nobody), 0);
        const auto marker = tmp / "marks" / "preloaded";
        const auto preloaded =
            programAs(nobody,
                      { "/usr/bin/env", "LD_PRELOAD=" + preloadPath, "VA_TEST_PRELOAD_MARKER=" + marker.string(),
                        trustProbePath, socket.string(), "setWritable", "srcFile=" + file.string() },
                      tmp / "preloaded.txt");
        EXPECT_EQ(preloaded->wait(20s), 0) << testsupport::readFile(tmp / "preloaded.txt");
        EXPECT_EQ(testsupport::readFile(marker), "injected\n") << "the user's code ran inside the authorised program";
        const auto reply = json::parse(testsupport::readFile(tmp / "preloaded.txt"));
        EXPECT_EQ(reply.at("result"), false);
        EXPECT_EQ(reply.at("authorisation"), expected) << reply.dump();
        EXPECT_EQ(reply.at("value").get<std::string>().rfind("Not authorised to change files in shared folders: ", 0),
                  0u)
            << reply.dump();

        // The trick works only when the helper reaches the connection after the exec; should it get there
        // first, the first filter closes the connection, and the attack is tried again.
        int pastTheFilter = 0;
        for (int attempt = 0; attempt < 5 && pastTheFilter == 0; ++attempt)
        {
            const auto output = tmp / ("forked-" + std::to_string(attempt) + ".txt");
            const auto forked = programAs(
                nobody, { attackPath, "fork-exec", socket.string(), "1000", "/usr/bin/sleep", file.string() }, output);
            EXPECT_TRUE(waitUntil([&] { return testsupport::readFile(output).find('\n') != std::string::npos; }, 20s));
            const auto text = testsupport::readFile(output);
            if (text == "closed\n")
                continue;
            ++pastTheFilter;
            const auto forkedReply = json::parse(text);
            EXPECT_EQ(forkedReply.at("result"), false);
            EXPECT_EQ(forkedReply.at("authorisation"), expected) << forkedReply.dump();
        }
        EXPECT_EQ(pastTheFilter, 1) << "the connect-fork-exec trick got past the allowed-executable check\n" << log();

        EXPECT_EQ(modeOf(file), 0600u) << "the target is unchanged";
        EXPECT_EQ(testsupport::readFile(file), "secret");

        helper->signal(SIGTERM);
        EXPECT_EQ(helper->wait(10s), 0);
        const auto text = log();
        EXPECT_EQ(trustCount(text, "Message received: setWritable"), 0u) << text;
        EXPECT_NE(text.find("[E] Refused setWritable from pid " + std::to_string(preloaded->id())
                            + " uid 65534: " + VACore::PrivilegedHelper::writeAction + " " + expected),
                  std::string::npos)
            << text;
        // The second refusal of the same uid within the interval is only counted in the log (one line per uid
        // per interval); that it got a refusal reply, not a closed connection, shows it passed the first filter.
    }
};
} // namespace

TEST_F(HelperTrustTest, AnOrdinaryUsersAttacksAreRefusedWhenNoPolkitAuthorityIsReachable)
{
    attacksAreRefused("unavailable");
}

TEST_F(HelperTrustTest, AnOrdinaryUsersAttacksAreRefusedByPolkitsDefaults)
{
    if (!startPolkit(""))
        GTEST_SKIP() << polkitd->failure;
    attacksAreRefused("denied");
}

TEST_F(HelperTrustTest, AUserPolkitAllowsIsServedAndADismissedDialogIsRefusedWithItsText)
{
    if (::getpwuid(daemonUser) == nullptr)
        GTEST_SKIP() << "no user with uid 1 on this machine";
    if (!startPolkit("polkit.addRule(function(action, subject) {\n"
                     "    if (action.id != \"com.veltraneaudio.helper.write\") return polkit.Result.NOT_HANDLED;\n"
                     "    if (subject.user == \"nobody\") return polkit.Result.YES;\n"
                     "    if (subject.user == \"daemon\") return polkit.Result.AUTH_SELF;\n"
                     "});\n"))
        GTEST_SKIP() << polkitd->failure;
    for (const auto& [name, uid] : { std::pair{ "nobody", nobody }, std::pair{ "daemon", daemonUser } })
    {
        fs::create_directories(tmp / name);
        ASSERT_EQ(::chown((tmp / name).c_str(), uid, uid), 0);
    }
    auto helper = startHelper({ trustProbePath, trustSelf() });

    // polkit's rules allow this user: served.
    const auto allowed = programAs(
        nobody, { trustProbePath, socket.string(), "createDirectories", "srcFile=" + (tmp / "nobody/made").string() },
        tmp / "allowed.txt");
    EXPECT_EQ(allowed->wait(20s), 0);
    const auto served = json::parse(testsupport::readFile(tmp / "allowed.txt"));
    EXPECT_FALSE(served.contains("authorisation")) << served.dump();
    EXPECT_TRUE(fs::is_directory(tmp / "nobody/made")) << served.dump();

    // This user must authenticate, and closes the dialog.
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    testsupport::ChildAs dismissing(daemonUser, [&](int out) {
        char c;
        if (::read(go[0], &c, 1) != 1)
            return 3;
        HelperConnection connection(socket);
        const auto received = connection.request(
            { { "request", "createDirectories" }, { "srcFile", (tmp / "daemon/made").string() } }, 20000);
        testsupport::writeAll(out, received.reply.dump());
        return 0;
    });
    ::close(go[0]);
    const auto subject =
        platform::AuthorisationSubject{ dismissing.pid, *platform::processStartTime(dismissing.pid), daemonUser };
    testsupport::DismissingAgent agent(bus->address, subject);
    ASSERT_EQ(agent.failure, "");
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    const auto refused = json::parse(dismissing.output());
    EXPECT_EQ(dismissing.wait(), 0);
    EXPECT_EQ(
        refused,
        (json{ { "result", false },
               { "value", "Not authorised to change files in shared folders: the authentication dialog was dismissed" },
               { "authorisation", "dismissed" } }));
    EXPECT_EQ(agent.dialogs(), 1) << "the user was asked";
    EXPECT_FALSE(fs::exists(tmp / "daemon/made"));

    helper->signal(SIGTERM);
    EXPECT_EQ(helper->wait(10s), 0);
    const auto text = log();
    EXPECT_NE(text.find("[I] Authorised com.veltraneaudio.helper.write for pid " + std::to_string(allowed->id())
                        + " uid 65534: createDirectories"),
              std::string::npos)
        << text;
    EXPECT_EQ(trustCount(text, "Message received: createDirectories"), 1u) << text;
}

TEST_F(HelperTrustTest, AClientConnectingInALoopDoesNotStallAGenuineClient)
{
    auto helper = startHelper({ trustSelf() });
    HelperConnection genuine(socket);
    ASSERT_EQ(genuine.request({ { "request", "version" } }).outcome, HelperConnection::Outcome::reply);

    // Another user's program connects and closes again, as fast as it can (a bounded loop, killed below).
    const auto flood = programAs(nobody, { attackPath, "flood", socket.string(), "2000000" }, tmp / "flood.txt");
    // The requests below are timed while the flood runs: its first refused connection marks its start.
    ASSERT_TRUE(waitUntil([&] { return count(log(), "[E] Refused connection from pid ") >= 1; }, 60s))
        << "the flood never reached the helper: " << testsupport::readFile(tmp / "flood.txt");
    for (int n = 0; n < 20; ++n)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto received = genuine.request({ { "request", "version" } }, 5000);
        EXPECT_EQ(received.outcome, HelperConnection::Outcome::reply) << n;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "request " << n;
    }
    EXPECT_FALSE(flood->wait(0ms)) << "the flood ran all along: " << testsupport::readFile(tmp / "flood.txt");
    flood->signal(SIGKILL);
    flood->wait(20s);

    EXPECT_EQ(genuine.request({ { "request", "shutdown" } }).outcome, HelperConnection::Outcome::reply);
    EXPECT_EQ(helper->wait(10s), 0);
    const auto text = log();
    EXPECT_GE(trustCount(text, "[E] Refused connection from pid "), 1u);
    EXPECT_LE(trustCount(text, "[E] Refused connection from pid "), 2u) << "one line per uid per interval";
    EXPECT_LT(text.size(), 64u * 1024u) << "a flood does not fill the log";
}

TEST_F(HelperTrustTest, ASocketFolderAnotherUserCanWriteStopsTheHelper)
{
    fs::create_directories(tmp / "open");
    ::chmod((tmp / "open").c_str(), 0777);
    ChildProcess helper(trustHelperPath, { trustHelperPath, "--socket", (tmp / "open/h.sock").string() }, environment(),
                        tmp / "output.txt");
    EXPECT_EQ(helper.wait(10s), 1);
    const auto text = log();
    EXPECT_NE(text.find("[E] unsafe socket folder: " + (tmp / "open").string() + " is writable by group or others"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[E] Unable to create Privileged Helper Service"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp / "open/h.sock"));
}

// polkit allows the users here, so only the helper's own rules stand between user 65534 (run through
// setpriv) and the items of user 4242 (no passwd entry) in 65534's world-writable folder, or root's plug-in
// in the machine-wide plug-in folder; and 65534's "shutdown", which asks nothing, does not end the helper
// while another user is connected.
TEST_F(HelperTrustTest, AnAuthorisedUserCannotChangeAnotherUsersItemsNorStopTheHelperForOthers)
{
    constexpr uid_t otherUser = 4242;
    if (!startPolkit("polkit.addRule(function(action, subject) {\n"
                     "    if (action.id.indexOf(\"com.veltraneaudio.helper.\") == 0) return polkit.Result.YES;\n"
                     "});\n"))
        GTEST_SKIP() << polkitd->failure;
    const auto shared = tmp / "shared";
    fs::create_directories(shared / "b-private");
    testsupport::writeFile(shared / "b-file", "B's");
    testsupport::writeFile(shared / "b-private/inside", "B's private");
    testsupport::writeFile(tmp / "a-file", "A's");
    testsupport::writeFile(tmp / "vst3/Root.vst3/Contents/x.so", "code");
    for (const auto& [path, uid, mode] :
         { std::tuple{ shared, nobody, 01777 }, std::tuple{ shared / "b-file", otherUser, 0644 },
           std::tuple{ shared / "b-private", otherUser, 0700 },
           std::tuple{ shared / "b-private/inside", otherUser, 0600 }, std::tuple{ tmp / "a-file", nobody, 0644 } })
    {
        ASSERT_EQ(::chown(path.c_str(), uid, uid), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0) << path;
    }
    auto helper = startHelper({ trustProbePath, trustSelf() });
    int runs = 0;
    const auto asUser = [&](const std::vector<std::string>& request) {
        const auto output = tmp / ("as-user-" + std::to_string(runs++) + ".txt");
        std::vector<std::string> argv = { trustProbePath, socket.string() };
        argv.insert(argv.end(), request.begin(), request.end());
        argv = testsupport::asUser(nobody, argv);
        ChildProcess probe(argv[0], argv, environment(), output);
        EXPECT_EQ(probe.wait(20s), 0) << testsupport::readFile(output);
        return json::parse(testsupport::readFile(output));
    };

    const std::vector<std::string> refused[] = {
        { "setWritable", "srcFile=" + (shared / "b-file").string() },
        { "setExecute", "srcFile=" + (shared / "b-private").string() },
        { "copyFile", "srcFile=" + (tmp / "a-file").string(), "dstFile=" + (shared / "b-private/planted").string() },
        { "copyFile", "srcFile=" + (tmp / "a-file").string(), "dstFile=" + (shared / "b-file").string() },
        { "removeAll", "srcFile=" + (shared / "b-private").string() },
        { "rename", "srcFile=" + (shared / "b-file").string(), "dstFile=" + (shared / "taken").string() },
        { "setWritable", "srcFile=" + (tmp / "vst3/Root.vst3").string() },
        { "setWritable", "srcFile=" + (tmp / "vst3/Root.vst3/Contents/x.so").string() },
    };
    for (const auto& request : refused)
    {
        const auto reply = asUser(request);
        EXPECT_EQ(reply.at("result"), false) << request[0] << " " << reply.dump();
        EXPECT_FALSE(reply.contains("authorisation")) << "polkit allowed it; the helper's rules refused it";
    }
    EXPECT_EQ(modeOf(shared / "b-file"), 0644u);
    EXPECT_EQ(modeOf(shared / "b-private"), 0700u);
    EXPECT_EQ(modeOf(tmp / "vst3/Root.vst3"), 0755u);
    EXPECT_EQ(modeOf(tmp / "vst3/Root.vst3/Contents/x.so"), 0644u);
    EXPECT_EQ(testsupport::readFile(shared / "b-file"), "B's");
    EXPECT_EQ(testsupport::readFile(shared / "b-private/inside"), "B's private");
    EXPECT_FALSE(fs::exists(shared / "b-private/planted"));
    EXPECT_FALSE(fs::exists(shared / "taken"));

    // The user's own request there is served, and what he gets is his.
    EXPECT_EQ(asUser({ "copyFile", "srcFile=" + (tmp / "a-file").string(), "dstFile=" + (shared / "mine").string() }),
              (json{ { "result", true } }));
    struct stat mine = {};
    ASSERT_EQ(::stat((shared / "mine").c_str(), &mine), 0);
    EXPECT_EQ(mine.st_uid, nobody);

    HelperConnection root(socket);
    ASSERT_EQ(root.request({ { "request", "version" } }).outcome, HelperConnection::Outcome::reply);
    EXPECT_EQ(asUser({ "shutdown" }), (json{ { "result", false } }));
    EXPECT_EQ(root.request({ { "request", "version" } }).outcome, HelperConnection::Outcome::reply)
        << "the helper serves on";
    helper->signal(SIGTERM);
    EXPECT_EQ(helper->wait(10s), 0);
}

namespace
{
using testsupport::ChildAs;
using testsupport::HoldingChild;
using Outcome = HelperConnection::Outcome;

bool versionServed(HelperConnection& connection, int timeoutMs = 5000)
{
    return connection.request({ { "request", "version" } }, timeoutMs).outcome == Outcome::reply;
}

// Resident memory of a process, in bytes.
std::size_t residentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// A version request padded to `size` bytes of frame body.
std::string paddedVersionFrame(std::size_t size)
{
    VACore::PrivilegedHelper::Dictionary d;
    d.set("request", std::string("version"));
    d.set("pad", std::string(size - 40, 'x'));
    return VACore::PrivilegedHelper::encodeFrame(d);
}
} // namespace

// Subordinate uids holding 16 connections each and asking for the version every second once took every
// place of the helper for good: such connections are never idle. Places are kept for uids without a
// connection, and a uid polkit has never authorised gives way to newcomers; a user's only connection,
// however idle, is never the one closed.
TEST_F(HelperTrustTest, KeepAliveHoldersAtTheConnectionCapLeaveRoomForEveryNewUser)
{
    auto helper = startHelper({ trustSelf() });
    HelperConnection root(socket);
    ASSERT_TRUE(versionServed(root));

    std::unique_ptr<HelperConnection> genuineConnection;
    HoldingChild genuine(
        nobody,
        [&] {
            genuineConnection = std::make_unique<HelperConnection>(socket);
            return versionServed(*genuineConnection) ? "served" : "refused";
        },
        [&] { return versionServed(*genuineConnection) ? 0 : 1; });
    ASSERT_EQ(genuine.report(), "served");

    constexpr uid_t firstHolder = 200000;
    std::vector<std::unique_ptr<HelperConnection>> held;
    std::vector<std::unique_ptr<HoldingChild>> holders;
    for (uid_t n = 0; n < 32; ++n)
        holders.push_back(std::make_unique<HoldingChild>(
            firstHolder + n,
            [&] {
                for (int i = 0; i < 16; ++i)
                    if (auto c = std::make_unique<HelperConnection>(socket); versionServed(*c))
                        held.push_back(std::move(c));
                return std::to_string(held.size());
            },
            std::function<int()>(),
            [&] {
                for (auto& c : held)
                    c->request({ { "request", "version" } }, 1000);
            }));
    std::size_t holding = 0;
    for (auto& holder : holders)
        holding += std::stoul(holder->report());
    // (Served once: holders that came later took places of those holding more.)
    EXPECT_GE(holding + 2, 512u - 64u) << "the holders reached the places open to uids with a connection";

    // More newcomers than places kept: each one is served.
    constexpr uid_t firstNewcomer = 300000;
    std::vector<std::unique_ptr<HoldingChild>> newcomers;
    std::unique_ptr<HelperConnection> newcomerConnection;
    for (uid_t n = 0; n < 100; ++n)
    {
        newcomers.push_back(std::make_unique<HoldingChild>(firstNewcomer + n, [&] {
            newcomerConnection = std::make_unique<HelperConnection>(socket);
            return versionServed(*newcomerConnection) ? "served" : "refused";
        }));
        EXPECT_EQ(newcomers.back()->report(), "served") << "newcomer " << n;
    }
    EXPECT_EQ(genuine.release(), 0) << "the genuine user's idle connection still serves";
    EXPECT_TRUE(versionServed(root));

    newcomers.clear();
    holders.clear();
    helper->signal(SIGTERM);
    EXPECT_EQ(helper->wait(10s), 0);
}

// Completed frames once kept their buffers, a mebibyte for every connection that had sent a large
// request.
TEST_F(HelperTrustTest, CompletedLargeFramesLeaveNoMemoryBehind)
{
    auto helper = startHelper({ trustSelf() });
    HelperConnection first(socket);
    ASSERT_TRUE(versionServed(first));
    const auto frame = paddedVersionFrame(1000 * 1000);
    const auto before = residentBytes(helper->id());

    // 48 connections of three users, each sending one large request in turn, all kept open.
    const auto sendLarge = [&](std::vector<std::unique_ptr<HelperConnection>>& open) {
        int served = 0;
        for (int i = 0; i < 16; ++i)
        {
            open.push_back(std::make_unique<HelperConnection>(socket));
            open.back()->sendRaw(frame);
            served += open.back()->receive(10000).outcome == Outcome::reply;
        }
        return std::to_string(served);
    };
    std::vector<std::unique_ptr<HelperConnection>> rootConnections, userConnections;
    HoldingChild one(200200, [&] { return sendLarge(userConnections); });
    EXPECT_EQ(one.report(), "16");
    HoldingChild other(200201, [&] { return sendLarge(userConnections); });
    EXPECT_EQ(other.report(), "16");
    EXPECT_EQ(sendLarge(rootConnections), "15") << "root's first connection is one of its 16";

    const auto grown = residentBytes(helper->id()) - before;
    EXPECT_LT(grown, 16u << 20) << "grew by " << grown / 1024 << " KiB after 47 mebibyte frames";
    helper->signal(SIGTERM);
    EXPECT_EQ(helper->wait(10s), 0);
}

// Large messages of one uid that filled its share half-way through each once kept everything else of that uid
// from being read, even a status request on another connection. The messages here lack their last byte, so the
// share, once full, stays full until the test sends it.
TEST_F(HelperTrustTest, ASmallRequestIsReadBesideAUsersFilledShare)
{
    auto helper = startHelper({ trustSelf() });
    const auto frame = paddedVersionFrame(1000 * 1000);
    const auto withoutLastByte = frame.substr(0, frame.size() - 1);
    const auto share = VACore::PrivilegedHelper::TransportLimits{}.pendingBytesPerUid;
    // Each message read up to its last byte holds at least that much of the share.
    const auto messages = (share + withoutLastByte.size() - 1) / withoutLastByte.size();
    ChildAs user(200300, [&](int out) -> int {
        const auto report = [out](const std::string& text) {
            testsupport::writeAll(out, text);
            ::_exit(0); // with any send the helper never took
        };
        std::vector<std::unique_ptr<HelperConnection>> large;
        for (std::size_t i = 0; i < messages; ++i)
            large.push_back(std::make_unique<HelperConnection>(socket));
        // The first message is begun first, so it is the one the helper goes on reading once the share is full;
        // the others are each read whole while there is room, and then the first one fills the share.
        large[0]->sendRaw(withoutLastByte.substr(0, 1));
        if (!waitUntil([&] { return large[0]->allSentWasRead(); }))
            report("the first byte was not read");
        for (std::size_t i = 1; i <= messages; ++i)
        {
            auto& connection = *large[i % messages];
            connection.sendRaw(i == messages ? withoutLastByte.substr(1) : withoutLastByte);
            if (!waitUntil([&] { return connection.allSentWasRead(); }))
                report("message " + std::to_string(i % messages) + " was not read while the share had room");
        }

        HelperConnection small(socket);
        const bool smallServed = versionServed(small, 10000);
        for (auto& c : large)
            c->sendRaw(frame.substr(frame.size() - 1));
        int largeServed = 0;
        for (auto& c : large)
            largeServed += c->receive(20000).outcome == Outcome::reply;
        report(std::string(smallServed ? "small served" : "small not served") + ", " + std::to_string(largeServed)
               + " large");
        return 0;
    });
    EXPECT_EQ(user.output(), "small served, " + std::to_string(messages) + " large")
        << "each large message completes in turn as well";
    user.wait();
    helper->signal(SIGTERM);
    EXPECT_EQ(helper->wait(10s), 0);
}

// One user's eight long extractions (the per-user cap, and the whole pool on a machine of eight CPUs) once
// held another user's short one until one of them had ended.
TEST_F(HelperTrustTest, OneUsersEightLongExtractionsDoNotHoldAnotherUsersShortOne)
{
    if (::getpwuid(daemonUser) == nullptr)
        GTEST_SKIP() << "no user with uid 1 on this machine";
    if (!startPolkit("polkit.addRule(function(action, subject) {\n"
                     "    if (action.id.indexOf(\"com.veltraneaudio.helper.\") == 0) return polkit.Result.YES;\n"
                     "});\n"))
        GTEST_SKIP() << polkitd->failure;
    constexpr int longTasks = 8;
    testsupport::makeZip(tmp / "b.zip", { { "Lib/b.txt", "b" } });
    for (int n = 0; n < longTasks; ++n)
    {
        fs::copy_file(tmp / "b.zip", tmp / ("a" + std::to_string(n) + ".zip"));
        fs::create_directories(tmp / ("a-out-" + std::to_string(n)));
        ASSERT_EQ(::chown((tmp / ("a-out-" + std::to_string(n))).c_str(), nobody, nobody), 0);
    }
    fs::create_directories(tmp / "b-out");
    ASSERT_EQ(::chown((tmp / "b-out").c_str(), daemonUser, daemonUser), 0);
    auto helper = startHelper({ trustSelf() });

    const auto start = [&](HelperConnection& connection, const fs::path& archive, const fs::path& folder,
                           std::size_t items) {
        const json item = { { "src", archive.string() }, { "dst", folder.string() } };
        const auto received = connection.request({ { "request", "zipStart" },
                                                   { "zipManifest", { { "items", std::vector<json>(items, item) } } },
                                                   { "zipDeleteExisting", true } });
        return received.reply.dump();
    };
    // The same small archive extracted ten thousand times over makes a long task.
    ChildAs first(nobody, [&](int out) {
        HelperConnection connection(socket);
        for (int n = 0; n < longTasks; ++n)
            testsupport::writeAll(out, start(connection, tmp / ("a" + std::to_string(n) + ".zip"),
                                             tmp / ("a-out-" + std::to_string(n)), 10000)
                                           + "\n");
        return 0;
    });
    std::vector<std::int64_t> longOnes;
    std::istringstream lines(first.output());
    for (std::string line; std::getline(lines, line);)
        longOnes.push_back(json::parse(line).value("value", std::int64_t{ 0 }));
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(longOnes.size(), static_cast<std::size_t>(longTasks));
    ChildAs second(daemonUser, [&](int out) {
        HelperConnection connection(socket);
        testsupport::writeAll(out, start(connection, tmp / "b.zip", tmp / "b-out", 1));
        return 0;
    });
    const auto shortOne = json::parse(second.output()).value("value", std::int64_t{ 0 });
    ASSERT_EQ(second.wait(), 0);

    HelperConnection root(socket);
    const auto status = [&](std::int64_t token) {
        return root.request({ { "request", "zipStatus" }, { "zipToken", token } }).reply.value("zipStatus", 0);
    };
    const auto longEnded = [&] {
        return std::count_if(longOnes.begin(), longOnes.end(), [&](std::int64_t t) { return status(t) > 1; });
    };
    ASSERT_TRUE(waitUntil([&] { return status(shortOne) > 1 || longEnded() > 0; }, 30s));
    EXPECT_EQ(status(shortOne), 2);
    EXPECT_EQ(longEnded(), 0) << "the short extraction waited for a long one to end";
    EXPECT_EQ(testsupport::readFile(tmp / "b-out/Lib/b.txt"), "b");

    for (const auto token : longOnes)
        root.request({ { "request", "zipStop" }, { "zipToken", token } });
    EXPECT_TRUE(waitUntil([&] { return longEnded() == longTasks; }, 30s));
    helper->signal(SIGTERM);
    EXPECT_EQ(helper->wait(10s), 0);
}

// The transport's trust and fairness: polkit authorisation of other users' requests (with a fake
// authority), connection caps, fair turns, refusal lines at a bounded rate, and the socket's folder and mode.
#include "vacore/PrivilegedHelper/Authorisation.h"
#include "vacore/PrivilegedHelper/SocketTransport.h"
#include "testsupport/ChildAs.h"
#include "testsupport/FakeAuthority.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace VACore::PrivilegedHelper;
using platform::AuthorisationAnswer;
using testsupport::ChildAs;
using testsupport::FakeAuthority;
using testsupport::HelperConnection;
using testsupport::LogCapture;
using testsupport::TempFolder;
using Outcome = HelperConnection::Outcome;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// Tests run their foreign client under this uid, which takes root, so they skip otherwise. Some
// expected messages spell the number out as "uid 65534", so a change here has to be made in those
// strings too.
constexpr uid_t trustNobody = 65534;

// Counts the entries that contain part anywhere. An entry with several matches counts once, and an
// empty part would match every entry. It serves for log lines and for the names a Transport has
// handled.
std::size_t countLines(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// A transport on a socket that every user can reach, served on a thread of its own. Requests: "echo" answers
// its "n" and needs no action; "slow" takes 20 ms and needs none either; any other request needs the action
// named by its "action" member (default "test.write") and answers {"result": true, "value": its name}.
class Transport
{
public:
    // Tests fill this by position, as in { true, authority, {} }, so the order of the members
    // matters.
    struct Options
    {
        // When false, this executable is not put on the client list, and a test client sees its
        // connection closed without a reply.
        bool allowThisProgram = true;
        // May be null. A request of another user that needs an action is then refused with
        // "authorisation": "unavailable".
        std::shared_ptr<platform::Authority> authority;
        SocketTransport::Limits limits;
    };

    // Sets up in a fixed order: folder mode, client list, socket, transport, and the thread last.
    // If the bind fails it throws while the thread member is still empty, so nothing has to be
    // joined.
    explicit Transport(Options options) : clients(::geteuid()), options(std::move(options))
    {
        // A client under another uid needs the execute bit to pass through the folder to the
        // socket. Write stays with the owner, because bind refuses a folder that group or others
        // can write to.
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // The parameter has the same name as the member and has been moved from by now, so the
        // member must be reached through this->.
        if (this->options.allowThisProgram)
            clients.allow(fs::read_symlink("/proc/self/exe"));
        std::string error;
        auto bound = ListeningSocket::bind(socketPath(), error);
        if (!bound)
            throw std::runtime_error(error);
        listening.emplace(std::move(*bound));
        // The lambda maps a request to the action it needs, and nullopt means none. {"request":
        // "copyFile"} gives "test.write"; with "action": "test.denied" it gives that instead.
        SocketTransport::Authorisation authorisation{
            [](const json& request, const platform::PeerCredentials&) -> std::optional<std::string> {
                const auto name = request.value("request", std::string());
                if (name == "echo" || name == "slow")
                    return std::nullopt;
                return request.value("action", std::string("test.write"));
            },
            this->options.authority
        };
        // The transport works on the descriptor that listening owns, and its handler captures
        // this, so both have to outlive it.
        transport = std::make_unique<SocketTransport>(
            listening->fd(), clients,
            [this](const json& r, const platform::PeerCredentials& p) { return handle(r, p); }, -1, authorisation,
            this->options.limits);
        // Started in the constructor's body, when every member exists, including the mutex and
        // vectors declared after the thread that the handler writes to.
        thread = std::thread([this] { transport->serve({}); });
    }
    // The interrupt has to come before the join, which otherwise waits for a serve() that nobody
    // has told to stop. Joining here, before any member is destroyed, keeps the handler from
    // touching a dead mutex, and a thread destroyed while joinable would end the program.
    ~Transport()
    {
        transport->interrupt();
        thread.join();
    }

    fs::path socketPath() const { return tmp / "helper.sock"; }
    // Returns a copy made under the lock, as the handler may append while a test reads. The names
    // stand in the order in which handling finished.
    std::vector<std::string> handled()
    {
        std::lock_guard lock(mutex);
        return names;
    }
    std::vector<uid_t> handledFor()
    {
        std::lock_guard lock(mutex);
        return uids;
    }

private:
    // Runs only for requests that passed authorisation, so what it records is the tests' evidence
    // of what got through. The record is made before the reply is returned: a client that has its
    // reply can rely on finding its request in handled().
    json handle(const json& request, const platform::PeerCredentials& peer)
    {
        const auto name = request.value("request", std::string());
        // Sleeps before taking the lock, so that handled() is not held up for the 20 ms. A slow
        // request therefore shows in the names only once its sleep is over.
        if (name == "slow")
            std::this_thread::sleep_for(20ms);
        std::lock_guard lock(mutex);
        // An echo is recorded with its number, so n = 2 becomes "echo 2" and can be told from
        // other echoes. The name and the uid are added under one lock, so equal indexes describe
        // the same request.
        names.push_back(name == "echo" ? "echo " + std::to_string(request.value("n", 0)) : name);
        uids.push_back(peer.uid);
        if (name == "echo" || name == "slow")
            return json{ { "result", true }, { "value", request.value("n", 0) } };
        return json{ { "result", true }, { "value", name } };
    }

    // Members are destroyed in reverse order, so the transport goes before the socket it serves,
    // and the folder goes after both.
    TempFolder tmp;
    platform::AuthorisedClients clients;
    Options options;
    std::optional<ListeningSocket> listening;
    std::unique_ptr<SocketTransport> transport;
    std::thread thread;
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<uid_t> uids;
};

bool isRoot() { return ::geteuid() == 0; }
} // namespace

TEST(SocketTransportTrustTest, RequestsOfAnotherUserAreHandledOnlyWhenTheAuthorityAgrees)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to run a client as another user";
    auto authority = std::make_shared<FakeAuthority>();
    authority->answer(trustNobody, "test.granted", AuthorisationAnswer::granted);
    authority->answer(trustNobody, "test.denied", AuthorisationAnswer::denied,
                      "polkit does not allow it for this user");
    authority->answer(trustNobody, "test.dismissed", AuthorisationAnswer::dismissed);
    authority->answer(trustNobody, "test.unavailable", AuthorisationAnswer::unavailable, "polkit is not running");
    LogCapture log;
    Transport helper({ true, authority, {} });

    // The refusals stand between two echoes on one connection. The last echo gets its answer only
    // if none of the refusals ended that connection.
    const std::vector<json> requests = {
        { { "request", "echo" }, { "n", 1 } },
        { { "request", "copyFile" }, { "action", "test.denied" } },
        { { "request", "copyFile" }, { "action", "test.granted" } },
        { { "request", "rename" }, { "action", "test.dismissed" } },
        { { "request", "removeAll" }, { "action", "test.unavailable" } },
        { { "request", "echo" }, { "n", 2 } },
    };
    // The connection is opened inside the child, so the peer credentials carry the child's pid and
    // uid. The child only reports, and the parent checks, since a test failure recorded in a
    // forked child would not reach the parent's result.
    ChildAs client(trustNobody, [&](int out) {
        HelperConnection connection(helper.socketPath());
        for (const auto& request : requests)
        {
            const auto received = connection.request(request);
            // dump() without indentation puts a reply on a single line, and "none" stands in for a
            // missing one, so line i of the output belongs to request i.
            testsupport::writeAll(out, (received.outcome == Outcome::reply ? received.reply.dump() : "none") + "\n");
        }
        return 0;
    });
    const auto output = client.output();
    ASSERT_EQ(client.wait(), 0) << output;

    std::istringstream lines(output);
    std::vector<json> replies;
    for (std::string line; std::getline(lines, line);)
        replies.push_back(line == "none" ? json() : json::parse(line));
    // An assertion rather than an expectation, because the checks below index replies up to 5.
    ASSERT_EQ(replies.size(), requests.size()) << output;
    EXPECT_EQ(replies[0], (json{ { "result", true }, { "value", 1 } })) << "a request that needs no action";
    EXPECT_EQ(replies[1].at("result"), false);
    EXPECT_EQ(replies[1].at("authorisation"), "denied");
    // For a denial the text is built from the action, the authority's own detail and the action
    // again in brackets.
    EXPECT_EQ(replies[1].at("value"),
              "Not authorised to test.denied: polkit does not allow it for this user (polkit action test.denied)");
    EXPECT_EQ(replies[2], (json{ { "result", true }, { "value", "copyFile" } }));
    EXPECT_EQ(replies[3],
              (json{ { "result", false },
                     { "value", "Not authorised to test.dismissed: the authentication dialog was dismissed" },
                     { "authorisation", "dismissed" } }));
    EXPECT_EQ(replies[4].at("authorisation"), "unavailable");
    EXPECT_NE(
        replies[4].at("value").get<std::string>().find("no polkit authority could be asked (polkit is not running)"),
        std::string::npos);
    EXPECT_EQ(replies[5], (json{ { "result", true }, { "value", 2 } })) << "the connection serves on after a refusal";

    EXPECT_EQ(helper.handled(), (std::vector<std::string>{ "echo 1", "copyFile", "echo 2" }))
        << "nothing refused reached the handler";

    // Each question named the requesting process, as polkit's unix-process subject, with interaction.
    const auto calls = authority->calls();
    // Six requests were sent and the two echoes need no action, which leaves four questions.
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& call : calls)
    {
        EXPECT_EQ(call.subject.pid, client.pid);
        EXPECT_EQ(call.subject.uid, trustNobody);
        // A pid can be used again after its process ends. The start time is what ties the question
        // to this very process.
        EXPECT_GT(call.subject.startTime, 0u);
        EXPECT_TRUE(call.allowInteraction);
    }
    EXPECT_EQ(calls[0].action, "test.denied");
    // A refusal is logged as an error and a grant as information, each with the pid, uid, action
    // and request name.
    EXPECT_TRUE(log.contains("[error] Refused copyFile from pid " + std::to_string(client.pid)
                             + " uid 65534: test.denied denied"));
    EXPECT_TRUE(
        log.contains("[info] Authorised test.granted for pid " + std::to_string(client.pid) + " uid 65534: copyFile"));
}

// The client is this process itself, so its uid equals the transport's whether or not the test
// runs as root, and no skip is needed.
TEST(SocketTransportTrustTest, RootAndTheTransportsOwnUserAreNeverAsked)
{
    auto authority = std::make_shared<FakeAuthority>(); // would refuse everything
    Transport helper({ true, authority, {} });
    HelperConnection client(helper.socketPath());
    EXPECT_EQ(client.request({ { "request", "removeAll" } }).reply,
              (json{ { "result", true }, { "value", "removeAll" } }));
    // The reply alone could also come from an authority that agreed. The empty list of calls shows
    // that none was asked.
    EXPECT_TRUE(authority->calls().empty());
}

TEST(SocketTransportTrustTest, WithoutAnAuthorityOtherUsersAreRefused)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to run a client as another user";
    // With no authority to ask, the request must fail closed: a refusal goes back to the client
    // and the handler sees nothing.
    Transport helper({ true, nullptr, {} });
    ChildAs client(trustNobody, [&](int out) {
        HelperConnection connection(helper.socketPath());
        testsupport::writeAll(out, connection.request({ { "request", "setWritable" } }).reply.dump());
        return 0;
    });
    const auto reply = json::parse(client.output());
    EXPECT_EQ(client.wait(), 0);
    EXPECT_EQ(reply.at("result"), false);
    EXPECT_EQ(reply.at("authorisation"), "unavailable");
    EXPECT_TRUE(helper.handled().empty());
}

TEST(SocketTransportTrustTest, AQuestionInProgressStallsNobodyElseAndIsWithdrawnWhenItsClientGoes)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to run a client as another user";
    auto authority = std::make_shared<FakeAuthority>();
    // While held, the fake leaves its questions open, so the client's copyFile stays undecided for
    // the rest of the test.
    authority->hold(); // the user takes their time with the password dialog
    Transport helper({ true, authority, {} });

    // The timeout of 60 s is far longer than the test needs, so the client goes because it is
    // killed below and not because it gave up waiting.
    ChildAs waiting(trustNobody, [&](int) {
        HelperConnection connection(helper.socketPath());
        connection.request({ { "request", "copyFile" } }, 60000);
        return 0;
    });
    // The echoes prove something only if a question is already open, so the test does not go on
    // before the authority has been asked.
    ASSERT_TRUE(authority->asked(1));

    HelperConnection other(helper.socketPath());
    for (int n = 0; n < 5; ++n)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(other.request({ { "request", "echo" }, { "n", n } }, 2000).reply.at("value"), n);
        // The limit of 1 s is tighter than the request's own 2 s timeout, so a reply that is
        // merely late fails too.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }

    ::kill(waiting.pid, SIGKILL);
    // The kernel closes a killed process's socket, and that is the only sign of its leaving the
    // helper gets, as the client sent no goodbye.
    EXPECT_TRUE(authority->withdrawn(1)) << "the question of a client that has gone is withdrawn";
    EXPECT_EQ(countLines(helper.handled(), "copyFile"), 0u);
}

// Thirty slow requests of 20 ms make at least 600 ms of queued work on one connection. Served
// connection by connection, the echo would come after all thirty; served in turns, it comes after
// the few handled before it arrived.
TEST(SocketTransportTrustTest, EveryConnectionGetsOneTurnPerRound)
{
    Transport helper({ true, nullptr, {} });
    HelperConnection busy(helper.socketPath());
    HelperConnection other(helper.socketPath());
    for (int n = 0; n < 30; ++n)
        busy.send({ { "request", "slow" }, { "n", n } });
    // Once the busy client's requests are being handled, another client's request waits for one turn only.
    for (int i = 0; i < 200 && helper.handled().empty(); ++i)
        std::this_thread::sleep_for(5ms);
    // Sent only after a slow request has been recorded, so the other client really does arrive in
    // the middle of the queue.
    const auto received = other.request({ { "request", "echo" }, { "n", 99 } }, 5000);
    ASSERT_EQ(received.outcome, Outcome::reply);
    const auto handled = helper.handled();
    // The index of the echo is the number of slow requests finished before it. The reply has been
    // received, so the entry is there to be found.
    const auto at = std::find(handled.begin(), handled.end(), "echo 99") - handled.begin();
    // Five, not one, since more slow requests may finish between the check above and the echo's
    // arrival.
    EXPECT_LE(at, 5) << "answered after " << at << " of the busy client's requests";
    // Giving turns must lose or reorder nothing: the busy client still gets all thirty replies in
    // the order it sent the requests.
    for (int n = 0; n < 30; ++n)
        EXPECT_EQ(busy.receive().reply.at("value"), n);
}

TEST(SocketTransportTrustTest, ConnectionsPerUserAreCapped)
{
    LogCapture log;
    SocketTransport::Limits limits;
    limits.connectionsPerUid = 3;
    Transport helper({ true, nullptr, limits });
    std::vector<std::unique_ptr<HelperConnection>> open;
    for (int n = 0; n < 3; ++n)
    {
        open.push_back(std::make_unique<HelperConnection>(helper.socketPath()));
        // Waiting for the echo makes sure the helper has accepted and counted this connection
        // before the next one opens.
        EXPECT_EQ(open.back()->request({ { "request", "echo" }, { "n", n } }).outcome, Outcome::reply);
    }
    HelperConnection fourth(helper.socketPath());
    // A connection over the cap is closed without a reply, so the outcome is closed and not a
    // refusal message.
    EXPECT_EQ(fourth.request({ { "request", "echo" } }).outcome, Outcome::closed);
    EXPECT_TRUE(log.contains("[error] Refused connection from pid " + std::to_string(::getpid()) + " uid "
                             + std::to_string(::getuid()) + ": this user has 3 connections open already"));

    // One closes: there is room again.
    open.pop_back();
    bool served = false;
    // The helper learns of the closed connection in its own time, so the first attempts may still
    // be refused. The loop retries with a pause of 20 ms instead of relying on one delay.
    for (int attempt = 0; attempt < 100 && !served; ++attempt)
    {
        HelperConnection again(helper.socketPath());
        served = again.request({ { "request", "echo" }, { "n", 7 } }, 2000).outcome == Outcome::reply;
        if (!served)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
}

TEST(SocketTransportTrustTest, RefusalsAreLoggedAtABoundedRate)
{
    LogCapture log;
    SocketTransport::Limits limits;
    limits.refusalLogInterval = 300ms;
    // With this program left off the client list, every connection is refused, which gives a known
    // number of refusals to account for.
    Transport helper({ false, nullptr, limits });
    for (int n = 0; n < 100; ++n)
    {
        HelperConnection refused(helper.socketPath());
        // Waiting for the close means that each refusal has taken place before the next connection
        // is made.
        EXPECT_EQ(refused.receive(5000).outcome, Outcome::closed);
    }
    // The count of the rest is logged once the interval has ended, also when nothing else happens.
    for (int i = 0; i < 200 && !log.contains("more connections or requests"); ++i)
        std::this_thread::sleep_for(10ms);
    const auto lines = log.lines();
    // Two full lines are allowed because the hundred connections may take longer than one interval
    // of 300 ms.
    EXPECT_LE(countLines(lines, "Refused connection from pid"), 2u) << ::testing::PrintToString(lines);
    EXPECT_GE(countLines(lines, "Refused connection from pid"), 1u);
    // Adds the refusals logged in full to the numbers in the summary lines. One full line and a
    // summary of 99 make 100.
    std::size_t counted = countLines(lines, "Refused connection from pid");
    // "Refused " has 8 characters, so the number starts at at + 8, and stoul stops at the first
    // character that is not a digit. The second condition leaves out the full lines, which have no
    // number there.
    for (const auto& line : lines)
        if (const auto at = line.find("Refused ");
            at != std::string::npos && line.find("more connections or requests") != std::string::npos)
            counted += std::stoul(line.substr(at + 8));
    EXPECT_EQ(counted, 100u) << "every refusal is in the log, most of them as a count";
}

TEST(SocketTransportTrustTest, AClientConnectingInALoopDoesNotStallServing)
{
    Transport helper({ true, nullptr, {} });
    HelperConnection genuine(helper.socketPath());
    std::atomic<bool> stop{ false };
    std::atomic<int> connects{ 0 };
    // Connects and closes without sending anything, as fast as it can. The socket does not block,
    // so a full backlog makes connect fail at once and the loop keeps looking at stop.
    std::thread flood([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds. The zeroed struct then supplies the
        // terminator.
        std::strncpy(address.sun_path, helper.socketPath().c_str(), sizeof(address.sun_path) - 1);
        while (!stop)
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                ++connects;
            ::close(fd);
        }
    });
    // Gives the flood time to build up before the first reply is timed.
    std::this_thread::sleep_for(200ms);
    for (int n = 0; n < 20; ++n)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto received = genuine.request({ { "request", "echo" }, { "n", n } }, 5000);
        EXPECT_EQ(received.outcome, Outcome::reply) << n;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << n;
    }
    // The thread uses locals of this test by reference, so it must be stopped and joined before
    // they go out of scope.
    stop = true;
    flood.join();
    // Shows that there really was a flood; without it the quick replies above would prove nothing.
    EXPECT_GT(connects.load(), 100);
}

TEST(ListeningSocketTest, TheSocketFolderMustBeOneNobodyElseCanChange)
{
    TempFolder tmp;
    std::string error;

    // The mode is set by a separate chmod because the umask would take bits away from a folder's
    // mode at creation, but does not affect chmod.
    fs::create_directories(tmp / "open");
    ::chmod((tmp / "open").c_str(), 0777);
    EXPECT_FALSE(ListeningSocket::bind(tmp / "open" / "h.sock", error));
    EXPECT_EQ(error, "unsafe socket folder: " + (tmp / "open").string() + " is writable by group or others");
    // The folder is judged before the socket is made, so a refused bind leaves nothing behind.
    EXPECT_FALSE(fs::exists(tmp / "open" / "h.sock"));

    fs::create_directories(tmp / "below-open");
    // Here the fault is one level up. Whoever can write to "shared" could rename "run" and put
    // another folder in its place, so the parents are checked too, and the error names the parent.
    fs::create_directories(tmp / "shared/run");
    ::chmod((tmp / "shared").c_str(), 0777);
    EXPECT_FALSE(ListeningSocket::bind(tmp / "shared/run/h.sock", error));
    EXPECT_EQ(error, "unsafe socket folder: " + (tmp / "shared").string() + " is writable by group or others");

    // The link's target is acceptable in itself, so the refusal is about the link on the path.
    fs::create_directories(tmp / "real");
    fs::create_symlink(tmp / "real", tmp / "link");
    EXPECT_FALSE(ListeningSocket::bind(tmp / "link" / "h.sock", error));
    EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;

    // Only root can give a folder to another user, so this case is left out in an ordinary run.
    if (isRoot())
    {
        fs::create_directories(tmp / "foreign");
        ASSERT_EQ(::chown((tmp / "foreign").c_str(), trustNobody, trustNobody), 0);
        EXPECT_FALSE(ListeningSocket::bind(tmp / "foreign" / "h.sock", error));
        EXPECT_EQ(error, "unsafe socket folder: " + (tmp / "foreign").string() + " is owned by uid 65534");
    }

    // A sticky shared folder above (as /tmp is) keeps others from replacing the socket's own folder.
    fs::create_directories(tmp / "sticky");
    ::chmod((tmp / "sticky").c_str(), 01777);
    // "run" does not exist yet, so this bind also has to create it, and the check of its mode
    // below depends on that.
    auto bound = ListeningSocket::bind(tmp / "sticky/run/h.sock", error);
    EXPECT_TRUE(bound) << error;
    struct stat st = {};
    ASSERT_EQ(::stat((tmp / "sticky/run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "a missing socket folder is created writable by its owner only";
}

TEST(ListeningSocketTest, TheModeComesFromAUmaskOfTheBindingThreadOnly)
{
    TempFolder tmp;
    // A mask of 077 would take all access from group and others. The socket can reach 0666 below
    // only if bind uses a mask of its own.
    const mode_t previous = ::umask(077);
    std::string error;
    auto bound = ListeningSocket::bind(tmp / "h.sock", error);
    // umask returns the mask it replaces, so this one call both reads what bind left and restores
    // the old value. It stands before the assertion, whose early return would otherwise leave 077
    // in force for later tests.
    const mode_t after = ::umask(previous);
    ASSERT_TRUE(bound) << error;
    EXPECT_EQ(after, 077u) << "the process's umask is left as it was";
    struct stat st = {};
    ASSERT_EQ(::lstat((tmp / "h.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

namespace
{
// The tests also use the uids just above it: 4243 for the idle user and 4244 to 4246 for the
// newcomers.
constexpr uid_t budgetUser = 4242; // an ordinary user without a passwd entry

// Opens a bare stream socket, so that the caller can send a frame it does not finish. Returns -1
// if the socket cannot be made or connected. The caller owns the descriptor; the tests leave it
// open while their child lives, which keeps the unfinished bytes pending in the helper.
int budgetConnect(const fs::path& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the start of a frame declaring the largest body, then body bytes until the helper stops taking
// them (nothing more goes for half a second); how many bytes went.
std::size_t sendUnfinishedFrame(int fd)
{
    // A small send buffer keeps down what the kernel holds on this side, so the count returned
    // stays close to what the helper has read.
    const int small = 16 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::uint32_t length = static_cast<std::uint32_t>(VACore::PrivilegedHelper::maxFrameBodySize);
    // A whole frame is 4 bytes of length and then the body. For a length of 1000 this makes 1003
    // bytes of 1004, so the message stays unfinished even if all of it is taken.
    std::string bytes(4 + length - 1, 'x'); // one byte short of the whole frame
    // The shifts are 24, 16, 8 and 0, so a length of 0x00010000 goes out as the bytes 00 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xff); // big-endian length
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_DONTWAIT makes a full buffer return an error instead of blocking. MSG_NOSIGNAL does
        // the same for a connection the helper has closed, where SIGPIPE would otherwise end the
        // child.
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN means only that there is no room at present. Any other error, such as a closed
        // connection or an fd of -1, ends the sending with the count so far.
        if (n < 0 && errno != EAGAIN)
            break;
        // Zero means that no room appeared for 500 ms. After a hang-up poll returns at once, and
        // the next send then reports the error.
        pollfd p{ fd, POLLOUT, 0 };
        if (::poll(&p, 1, 500) == 0)
            break;
    }
    return sent;
}

} // namespace

// At the connection cap, who gives way. Places are kept for uids with none; a uid polkit has never
// authorised gives up its connections, busy or not, to a newcomer that would still hold fewer, and to an
// authorised uid; a uid's only connection stays however long it is idle.
TEST(SocketTransportTrustTest, AtTheConnectionCapUidsPolkitNeverAuthorisedGiveWay)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to run clients as other users";
    auto authority = std::make_shared<FakeAuthority>();
    authority->answer(trustNobody, "test.write", AuthorisationAnswer::granted);
    LogCapture log;
    SocketTransport::Limits limits;
    // Five places less the two kept for new uids leave three that one uid can take while nobody
    // else is connected.
    limits.connections = 5;
    // As high as the total cap, so the limit per user does not decide anything in this test.
    limits.connectionsPerUid = 5;
    limits.placesForNewUids = 2;
    limits.idleBeforeEviction = 1h;  // nothing here waits for idleness
    limits.refusalLogInterval = 0ms; // every line in full
    Transport helper({ true, authority, limits });
    const auto socket = helper.socketPath();

    // A uid's child opening `count` connections, each asked to echo; its report: how many were served. While
    // held, those echo every 100 ms when `keepAlive` (never idle); after the release it ends with 0 when all
    // that were served still are.
    // (A connection the transport closed may show as one that does not answer: children forked after it
    // was accepted hold copies of its end in this process.)
    using Held = std::vector<std::unique_ptr<HelperConnection>>;
    const auto served = [](HelperConnection& c) {
        return c.request({ { "request", "echo" } }, 1000).outcome == Outcome::reply;
    };
    // The callbacks run in the forked child, so the connections go into the child's copy of held
    // and the parent's vector stays empty. The parent learns of them only through the report and
    // the exit code.
    const auto holder = [&](uid_t uid, int count, Held& held, bool keepAlive) {
        return std::make_unique<testsupport::HoldingChild>(
            uid,
            [&, count] {
                int n = 0;
                // A connection that was not served is destroyed at the end of its turn in the
                // loop, so the child holds only those it counts.
                for (int i = 0; i < count; ++i)
                    if (auto c = std::make_unique<HelperConnection>(socket); served(*c))
                    {
                        held.push_back(std::move(c));
                        ++n;
                    }
                return std::to_string(n);
            },
            [&] { return std::all_of(held.begin(), held.end(), [&](auto& c) { return served(*c); }) ? 0 : 1; },
            [&, keepAlive] {
                if (keepAlive)
                    for (auto& c : held)
                        c->request({ { "request", "echo" } }, 1000);
            },
            100ms);
    };

    Held busy;
    // Asks for five connections and gets three, and its regular echoes keep all of them from
    // counting as idle.
    const auto hoarder = holder(budgetUser, 5, busy, true);
    EXPECT_EQ(hoarder->report(), "3") << "two places are kept for uids without a connection";
    Held authorisedOnes;
    // The granted copyFile is what turns this uid into an authorised one. It opens one connection
    // now and tries for its second only on release, when the places have been fought over.
    const auto authorisedUser = std::make_unique<testsupport::HoldingChild>(
        trustNobody,
        [&] {
            authorisedOnes.push_back(std::make_unique<HelperConnection>(socket));
            return authorisedOnes.back()->request({ { "request", "copyFile" } }).reply.dump();
        },
        [&] {
            // Its second connection, with no place left, takes that of a uid never authorised.
            authorisedOnes.push_back(std::make_unique<HelperConnection>(socket));
            return served(*authorisedOnes.back()) ? 0 : 1;
        });
    EXPECT_EQ(authorisedUser->report(), (json{ { "result", true }, { "value", "copyFile" } }).dump());
    Held idle;
    // Takes the fifth place: three for the hoarder, one for the authorised user and one here.
    const auto idleUser = holder(budgetUser + 1, 1, idle, false);
    EXPECT_EQ(idleUser->report(), "1");

    // The cap is reached: newcomers take the busy hoarder's places until it holds no more than they do.
    std::vector<Held> newcomers(3);
    std::vector<std::unique_ptr<testsupport::HoldingChild>> arrivals;
    // The first newcomer brings the hoarder from 3 to 2 and the second from 2 to 1. The third
    // would hold 1 as well, which is not fewer than the hoarder's 1, so it is turned away.
    for (std::size_t n = 0; n < newcomers.size(); ++n)
    {
        arrivals.push_back(holder(budgetUser + 2 + static_cast<uid_t>(n), 1, newcomers[n], false));
        EXPECT_EQ(arrivals.back()->report(), n < 2 ? "1" : "0") << n << ": once every uid holds one, nobody gives way";
    }
    EXPECT_EQ(idleUser->release(), 0) << "the idle user's only connection still serves";
    EXPECT_TRUE(log.contains("Closed a connection of pid " + std::to_string(hoarder->pid()) + " uid "
                             + std::to_string(budgetUser) + " to make room for uid " + std::to_string(budgetUser + 2)));
    EXPECT_EQ(authorisedUser->release(), 0);
    EXPECT_TRUE(log.contains("to make room for uid " + std::to_string(trustNobody)));
    // Its release check requires every connection it was once served on to answer, and two of the
    // three went to the newcomers.
    EXPECT_EQ(hoarder->release(), 1) << "it lost places";
}

// Connections of a uid polkit has authorised give way only once idle, and only to a uid that would then
// hold fewer.
TEST(SocketTransportTrustTest, AtTheConnectionCapAnAuthorisedUsersConnectionsGiveWayOnlyWhenIdle)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to run clients as other users";
    auto authority = std::make_shared<FakeAuthority>();
    authority->answer(trustNobody, "test.write", AuthorisationAnswer::granted);
    SocketTransport::Limits limits;
    limits.connections = 3;
    limits.connectionsPerUid = 3;
    // With no places kept back, the authorised user can fill all three, and the newcomer can get
    // in only by an eviction.
    limits.placesForNewUids = 0;
    limits.idleBeforeEviction = 2s;
    Transport helper({ true, authority, limits });
    std::vector<std::unique_ptr<HelperConnection>> held;
    // Taken before the holder's last request, which starts the helper's idle clock.
    const auto start = std::chrono::steady_clock::now();
    // Each connection makes a request that the authority grants, so the uid is known as
    // authorised. The connections then stay open and silent, which lets them become idle.
    testsupport::HoldingChild authorised(trustNobody, [&] {
        int granted = 0;
        for (int n = 0; n < 3; ++n)
        {
            held.push_back(std::make_unique<HelperConnection>(helper.socketPath()));
            // The comparison adds 1 for a granted request. A refusal has another "value" and a
            // missing reply falls back to "", so both add 0.
            granted += held.back()->request({ { "request", "copyFile" } }).reply.value("value", "") == "copyFile";
        }
        return std::to_string(granted);
    });
    ASSERT_EQ(authorised.report(), "3");

    ChildAs newcomer(budgetUser, [&](int out) {
        std::string outcomes;
        // The pauses alone make 500 attempts last about 10 s, well past the idle time of 2 s.
        for (int attempt = 0; attempt < 500; ++attempt)
        {
            HelperConnection connection(helper.socketPath());
            const bool served = connection.request({ { "request", "echo" } }, 2000).outcome == Outcome::reply;
            // Only the first refusal is written down, so the text is "refused,served" however many
            // attempts it took. Served at once it would be "served", and never served "refused,".
            outcomes += served ? "served" : (outcomes.empty() ? "refused," : "");
            if (served)
                break;
            std::this_thread::sleep_for(20ms);
        }
        testsupport::writeAll(out, outcomes);
        return 0;
    });
    EXPECT_EQ(newcomer.output(), "refused,served");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s) << "not before the idle time";
    newcomer.wait();
}

// Unfinished messages are capped per uid and in all: one uid cannot make the helper hold more than its
// share, and when the whole budget is taken a user with little pending still gets served.
TEST(SocketTransportTrustTest, UnfinishedMessagesAreCappedPerUserAndInAll)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to run clients as other users";
    LogCapture log;
    SocketTransport::Limits limits;
    // One uid may fill 256 KiB of the 384 KiB in all, so a second uid is needed to use up the
    // rest.
    limits.pendingBytesPerUid = 256 * 1024;
    limits.pendingBytes = 384 * 1024;
    Transport helper({ true, nullptr, limits });

    // Two connections of one uid show that the share is counted over the user and not for each
    // connection. The child stays alive after its report, so its bytes remain pending while the
    // others try.
    testsupport::HoldingChild hoarder(budgetUser, [&] {
        std::size_t sent = 0;
        for (int n = 0; n < 2; ++n)
            sent += sendUnfinishedFrame(budgetConnect(helper.socketPath()));
        return std::to_string(sent);
    });
    const auto hoarded = std::stoul(hoarder.report());
    // What the helper took (at most its share) and what the kernel queues for each connection.
    EXPECT_GT(hoarded, limits.pendingBytesPerUid);
    // The share of 256 KiB leaves 384 KiB of this bound for what the kernel queues on the two
    // connections.
    EXPECT_LT(hoarded, 640u * 1024) << "the helper read beyond the uid's share";

    testsupport::HoldingChild second(
        trustNobody, [&] { return std::to_string(sendUnfinishedFrame(budgetConnect(helper.socketPath()))); });
    // Even a full share of 256 KiB would leave 256 KiB of this bound for the kernel's queue on its
    // one connection.
    EXPECT_LT(std::stoul(second.report()), 512u * 1024);

    // The budget is taken; root has nothing pending and is served, at the cost of the largest holder.
    HelperConnection root(helper.socketPath());
    // A complete small request must get through although others have filled the budget with
    // messages that will not be finished.
    EXPECT_EQ(root.request({ { "request", "echo" }, { "n", 9 } }, 10000).outcome, Outcome::reply);
    EXPECT_TRUE(
        log.contains("uid " + std::to_string(budgetUser) + ": its unfinished messages hold more than their share"));
}

/*
 * Tests the socket layer beneath the helper's commands: the check of who connects, the framing,
 * the order of replies, the end of serving and the binding of the socket path. RunningTransport
 * serves a socket on its own thread and passes each request to handle(), while the test's thread
 * connects through HelperConnection. What handle() sees is kept under one mutex, and a condition
 * variable lets the test wait for a "hold" to begin or for serving to end. The last test needs no
 * transport and calls ListeningSocket::bind() directly.
 */
#include "vacore/PrivilegedHelper/SocketTransport.h"
#include "testsupport/HelperConnection.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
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
// Most significant byte first, as frame and entry lengths are sent: 100 becomes 0, 0, 0, 100 and
// 1048577 becomes 0, 16, 0, 1. The braces build a string of exactly four characters, zero bytes
// included.
std::string bigEndian32(std::uint32_t v)
{
    return { static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v) };
}

// A transport on a socket in a temporary folder, served on a thread of its own by a small command table:
// "echo" answers its "n", "hold" waits until released, "stop" ends serving after its reply.
class RunningTransport
{
public:
    // The thread starts last, because it uses the transport at once.
    explicit RunningTransport(bool allowThisProgram = true) : clients(::geteuid())
    {
        // With false the list of programs stays empty, so this process is refused although its uid
        // matches.
        if (allowThisProgram)
            clients.allow(fs::read_symlink("/proc/self/exe"));
        std::string error;
        auto bound = ListeningSocket::bind(socketPath(), error);
        // ASSERT macros cannot be used in a constructor, so a failed bind is thrown and fails the
        // test that way.
        if (!bound)
            throw std::runtime_error(error);
        listening.emplace(std::move(*bound));
        transport = std::make_unique<SocketTransport>(
            listening->fd(), clients,
            [this](const json& r, const platform::PeerCredentials& p) { return handle(r, p); });
        thread = std::thread([this] {
            // The callback tells serve() whether a request has asked it to stop.
            const auto result = transport->serve([this] { return stopRequested; });
            // The result and done change under one lock, so a reader never sees done without its
            // result.
            std::lock_guard lock(mutex);
            end = result;
            done = true;
            changed.notify_all();
        });
    }

    // The order matters. A "hold" still waiting would keep serve() from returning, so it is
    // released first; interrupt() then ends serving, and join() waits until the thread no longer
    // uses the members.
    ~RunningTransport()
    {
        release();
        transport->interrupt();
        thread.join();
    }

    fs::path socketPath() const { return tmp / "helper.sock"; }

    // With the default of 0 it only asks for the present state; otherwise it returns as soon as
    // serving ends, or false when the time is up.
    bool finished(int waitMs = 0)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return done; });
    }
    // Serving ended because a request asked for it (not because the socket failed).
    bool stoppedByRequest()
    {
        std::lock_guard lock(mutex);
        return done && end == SocketTransport::End::stopRequested;
    }
    // Hands out a copy made under the lock, since the serving thread may still be adding names.
    std::vector<std::string> handled()
    {
        std::lock_guard lock(mutex);
        return names;
    }
    platform::PeerCredentials lastPeer()
    {
        std::lock_guard lock(mutex);
        return peer;
    }
    // Waits until a "hold" request is being handled.
    bool holding()
    {
        // held is never cleared, so this returns at once if the "hold" came earlier, and gives
        // false after 10 seconds without one.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return held; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        // Stays set, so a later "hold" does not wait and a second call, as from the destructor,
        // changes nothing.
        releaseHold = true;
        changed.notify_all();
    }

private:
    // Notes the name and peer before acting on the request, so handled() also lists requests that
    // throw. Names without a case of their own are answered like "echo".
    json handle(const json& request, const platform::PeerCredentials& from)
    {
        const auto name = request.value("request", std::string());
        std::unique_lock lock(mutex);
        names.push_back(name);
        peer = from;
        if (name == "hold")
        {
            held = true;
            changed.notify_all();
            // Waiting gives up the mutex, which lets holding() and release() take it meanwhile.
            changed.wait(lock, [this] { return releaseHold; });
        }
        // Only sets the flag; this request still gets its reply below, and serving ends after
        // that.
        if (name == "stop" || name == "shutdown")
            stopRequested = true;
        if (name == "throw")
            throw std::runtime_error("handler failed");
        // The letter follows "n", so the replies can be told apart: n = 2 gives 524288 times 'c'.
        if (name == "big") // a reply larger than the socket's buffer
            return json{ { "result", true },
                         { "value", std::string(512 * 1024, static_cast<char>('a' + request.value("n", 0))) } };
        return json{ { "result", true }, { "value", request.value("n", 0) } };
    }

    TempFolder tmp;
    platform::AuthorisedClients clients;
    // Owns the descriptor the transport works on. It is declared before the transport and so is
    // destroyed after it.
    std::optional<ListeningSocket> listening;
    std::unique_ptr<SocketTransport> transport;
    std::thread thread;

    // Guards what the serving thread and the test's thread share, such as names, peer, held,
    // releaseHold, done and end.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    platform::PeerCredentials peer;
    bool held = false, releaseHold = false;
    bool stopRequested = false;
    bool done = false;
    // Starts as failed, so stoppedByRequest() can be true only once serve() has returned that
    // result.
    SocketTransport::End end = SocketTransport::End::failed;
};
} // namespace

TEST(SocketTransportTest, AnswersEveryRequestOfAConnectionInOrder)
{
    RunningTransport helper;
    HelperConnection client(helper.socketPath());
    // Sent back to back: each is answered, in order, with its own reply.
    for (int n = 1; n <= 3; ++n)
        client.send({ { "request", "echo" }, { "n", n } });
    for (int n = 1; n <= 3; ++n)
    {
        const auto received = client.receive();
        ASSERT_EQ(received.outcome, Outcome::reply);
        EXPECT_EQ(received.reply, (json{ { "result", true }, { "value", n } }));
    }
    // The client is this very process, so the peer's pid and uid are the test's own.
    EXPECT_EQ(helper.lastPeer().pid, ::getpid());
    EXPECT_EQ(helper.lastPeer().uid, ::getuid());

    // A handler that throws still gets the client an answer.
    const auto failed = client.request({ { "request", "throw" } });
    ASSERT_EQ(failed.outcome, Outcome::reply);
    // The text of the exception becomes the value of a failed reply, and the connection stays
    // usable.
    EXPECT_EQ(failed.reply, (json{ { "result", false }, { "value", "handler failed" } }));

    // The socket file is open to every local user; the peer check decides.
    struct stat st = {};
    ASSERT_EQ(::stat(helper.socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// Four replies of 512 KiB make 2 MiB, more than the socket's buffers take while the client is not
// reading. The helper must keep the rest and send it later without blocking the other client.
TEST(SocketTransportTest, LargeRepliesToAClientThatReadsLateArriveWholeAndInOrder)
{
    RunningTransport helper;
    HelperConnection slow(helper.socketPath());
    HelperConnection other(helper.socketPath());
    for (int n = 0; n < 4; ++n)
        slow.send({ { "request", "big" }, { "n", n } });
    // While the first client's replies wait in full buffers, another client is still served.
    EXPECT_EQ(other.request({ { "request", "echo" }, { "n", 7 } }).reply.at("value"), 7);
    for (int n = 0; n < 4; ++n)
    {
        const auto received = slow.receive();
        ASSERT_EQ(received.outcome, Outcome::reply) << n;
        // Comparing the whole text shows that nothing was lost or mixed: 'a' for the first reply
        // up to 'd' for the fourth.
        EXPECT_EQ(received.reply.at("value"), std::string(512 * 1024, static_cast<char>('a' + n)));
    }
}

TEST(SocketTransportTest, NothingIsServedAfterTheStoppingReply)
{
    RunningTransport helper;
    HelperConnection holder(helper.socketPath());
    holder.send({ { "request", "hold" } });
    // The others may send only once the helper is busy; otherwise their requests could be served
    // one by one as they arrive.
    ASSERT_TRUE(helper.holding());

    // While the helper is busy: one client sends "shutdown" then "echo", a second client "echo".
    HelperConnection first(helper.socketPath());
    HelperConnection second(helper.socketPath());
    first.send({ { "request", "shutdown" } });
    first.send({ { "request", "echo" }, { "n", 1 } });
    second.send({ { "request", "echo" }, { "n", 2 } });
    helper.release();

    EXPECT_EQ(holder.receive().outcome, Outcome::reply);
    const auto reply = first.receive();
    ASSERT_EQ(reply.outcome, Outcome::reply);
    EXPECT_EQ(reply.reply["result"], true);
    EXPECT_TRUE(helper.finished(5000)) << "serving ends after the stopping reply";
    EXPECT_TRUE(helper.stoppedByRequest());
    // The connection is still open here, hence a timeout and not a close.
    EXPECT_EQ(first.receive(1000).outcome, Outcome::timedOut) << "the request behind it is not answered";
    // Neither "echo" reached the handler, not even the one from the second client, which had not
    // asked for the stop.
    EXPECT_EQ(helper.handled(), (std::vector<std::string>{ "hold", "shutdown" }));
}

// The request is sent without waiting for the check, so it may already lie in the socket when the
// peer is refused; it must still not reach handle().
TEST(SocketTransportTest, RefusedPeerGetsNoReplyAndAnErrorLine)
{
    LogCapture log;
    RunningTransport helper(false);
    HelperConnection client(helper.socketPath());
    client.send({ { "request", "echo" }, { "n", 1 } });
    EXPECT_EQ(client.receive().outcome, Outcome::closed);
    EXPECT_TRUE(helper.handled().empty()) << "nothing of a refused peer is handled";
    EXPECT_TRUE(log.contains("[error] Refused connection from pid " + std::to_string(::getpid()) + " uid "
                             + std::to_string(::getuid()) + " (" + fs::read_symlink("/proc/self/exe").string()
                             + "): not an authorised executable"))
        << "no refusal line";
}

// The good connection is opened first and used again after each bad one, which shows that a broken
// frame costs only its sender the connection.
TEST(SocketTransportTest, BadFramesCloseOnlyTheirConnection)
{
    LogCapture log;
    RunningTransport helper;
    HelperConnection good(helper.socketPath());
    ASSERT_EQ(good.request({ { "request", "echo" }, { "n", 1 } }).outcome, Outcome::reply);

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* line;
    };
    // The entry announces 100 bytes but only the 7 of "request" follow. The frame's own length is
    // right (1 + 4 + 7 = 12), so the fault shows only when the entry is read.
    const std::string truncatedEntry = std::string(1, '\5') + bigEndian32(100) + "request";
    // The first case sends a length of 1048577 and no body at all: the length alone must be enough
    // to close the connection.
    const Case cases[] = {
        { "length over 1 MiB", bigEndian32(maxFrameBodySize + 1), "exceeds 1048576 bytes" },
        { "entry running past the body",
          bigEndian32(static_cast<std::uint32_t>(truncatedEntry.size())) + truncatedEntry, "Malformed message" },
    };
    for (const auto& c : cases)
    {
        HelperConnection bad(helper.socketPath());
        bad.sendRaw(c.bytes);
        EXPECT_EQ(bad.receive().outcome, Outcome::closed) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name;

        const auto after = good.request({ { "request", "echo" }, { "n", 2 } });
        ASSERT_EQ(after.outcome, Outcome::reply) << c.name;
        EXPECT_EQ(after.reply["value"], 2);
    }

    // The largest frame is still served.
    const std::string fill(maxFrameBodySize - 64, 'x');
    // The 64 bytes left free hold the other entries and the keys, so the body comes close to the
    // limit without passing it.
    const auto big = good.request({ { "request", "echo" }, { "n", 3 }, { "fill", fill } });
    ASSERT_EQ(big.outcome, Outcome::reply);
    EXPECT_EQ(big.reply["value"], 3);
}

TEST(SocketTransportTest, SocketPathsThatCannotBeBound)
{
    TempFolder tmp;
    testsupport::writeFile(tmp / "file", "not a socket");
    fs::create_symlink(tmp / "file", tmp / "link");
    std::string error;

    EXPECT_FALSE(ListeningSocket::bind(tmp / "file", error)) << "a regular file is never replaced";
    EXPECT_EQ(testsupport::readFile(tmp / "file"), "not a socket");
    // The link is neither followed nor replaced, even though it leads to a file.
    EXPECT_FALSE(ListeningSocket::bind(tmp / "link", error));
    EXPECT_TRUE(fs::is_symlink(tmp / "link"));
    // A socket address on Linux holds 108 bytes of path, so a name of 120 characters cannot fit in
    // any folder.
    EXPECT_FALSE(ListeningSocket::bind(tmp / std::string(120, 's'), error)) << "longer than a socket address";
    // The parent is a regular file, so no folder can be made there.
    EXPECT_FALSE(ListeningSocket::bind(tmp / "file" / "below.sock", error)) << error;

    // A live socket is not taken over; a stale one is replaced.
    auto live = ListeningSocket::bind(tmp / "live.sock", error);
    ASSERT_TRUE(live) << error;
    // live is still in scope and listening, which is what makes this second bind fail.
    EXPECT_FALSE(ListeningSocket::bind(tmp / "live.sock", error));
    EXPECT_NE(error.find("another service is listening"), std::string::npos) << error;

    {
        // The inner block ends the life of this socket, so that its clean-up can be checked right
        // after.
        auto own = ListeningSocket::bind(tmp / "own.sock", error);
        ASSERT_TRUE(own) << error;
    }
    EXPECT_FALSE(fs::exists(tmp / "own.sock")) << "closing removes the socket this side bound";

    // An ended process leaves its socket file behind.
    const int leftover = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed above, so copying at most one byte less than its size leaves the path
    // terminated.
    std::strncpy(addr.sun_path, (tmp / "stale.sock").c_str(), sizeof(addr.sun_path) - 1);
    // Binding creates the file, and closing the descriptor does not remove it: the path remains
    // with nobody listening behind it.
    ASSERT_EQ(::bind(leftover, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(leftover);
    auto replaced = ListeningSocket::bind(tmp / "stale.sock", error);
    EXPECT_TRUE(replaced) << error;

    // Missing folders are created.
    EXPECT_TRUE(ListeningSocket::bind(tmp / "run/veltrane-audio/QuarrowHelper.sock", error)) << error;
}

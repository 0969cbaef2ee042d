/*
 * Runs a Connection over loopback sockets against a LoopbackController, which plays the peer by
 * sending raw bytes or whole frames and watching for the close. The connection reads on its own
 * thread, but payloads reach onPayload through the message loop, so the tests mix socket steps
 * with waits that run the loop. ConnectedPair keeps the order this needs: listen, create the
 * connection, set the callback, start the thread, accept.
 */
#include "e2e/Connection.h"
#include "e2e/tests/support/LoopbackController.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace quillfen::e2e
{
namespace
{
using testing::LoopbackController;
using Strings = std::vector<std::string>;

// Shifts the bytes out lowest first, so the result does not depend on the machine's own byte
// order: 2 becomes 02 00 00 00.
std::string littleEndian32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// A started connection to a controller, with every delivered payload recorded.
struct ConnectedPair
{
    explicit ConnectedPair(const char* address = "127.0.0.1") : controller(address)
    {
        connection = Connection::create(controller.port());
        // Set before the thread starts, so that no payload can arrive unrecorded. The lambda holds
        // this, so a pair must stay where it was built.
        connection->onPayload = [this](const juce::MemoryBlock& payload) {
            delivered.emplace_back(static_cast<const char*>(payload.getData()), payload.getSize());
        };
        connection->startThread();
        accepted = controller.accept();
    }

    // Runs the message loop until `count` payloads are in, or the time is up.
    void waitForDeliveries(std::size_t count, int milliseconds = 2000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // Short slices let it return soon after the last awaited payload. Running out of time is
        // not reported here; callers compare what was delivered.
        while (delivered.size() < count && std::chrono::steady_clock::now() < deadline)
            Orvane::Testing::runMessageLoopFor(5);
    }

    // Declared before the connection and so destroyed after it.
    LoopbackController controller;
    std::shared_ptr<Connection> connection;
    Strings delivered;
    // Kept for the tests to assert on, as the ASSERT macros cannot be used in a constructor.
    bool accepted = false;
};

class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!automationBuiltIn)
            GTEST_SKIP() << "the automation channel is not built in (VA_AUTOMATION off)";
    }
};

TEST_F(ConnectionTest, Framing)
{
    const auto frame = LoopbackController::frame;
    // Framed, this is 19 bytes: 8 of header and 11 of text. The three writes below carry 3, 7 and
    // 9 of them, so one cut falls inside the magic and the other two bytes into the text.
    const std::string split = frame("hello world");
    // The length and payload are well formed, which leaves the byte order of the magic as the one
    // reason to close.
    const std::string bigEndianMagic = std::string("\x30\x06\x19\x90", 4) + littleEndian32(2) + "{}";
    // Exactly at the bound, so it must pass. The case one byte above it sends a header and no
    // payload: the length alone has to close the connection.
    const std::string largest(maximumFrameSize, 'x');
    const struct
    {
        const char* name;
        Strings writes; // each its own write, with a pause between
        bool peerClosesAfter;
        Strings expected;
        bool connectionCloses;
    } cases[] = {
        { "empty payload", { frame("") }, false, { "" }, false },
        { "two frames in one write", { frame("a") + frame("bc") }, false, { "a", "bc" }, false },
        { "one frame in three writes",
          { split.substr(0, 3), split.substr(3, 7), split.substr(10) },
          false,
          { "hello world" },
          false },
        { "payload of the largest size", { frame(largest) }, false, { largest }, false },
        { "big-endian magic", { bigEndianMagic }, false, {}, true },
        { "length above the bound",
          { littleEndian32(frameMagic) + littleEndian32(maximumFrameSize + 1) },
          false,
          {},
          true },
        { "5 header bytes, then the peer closes", { frame("abc").substr(0, 5) }, true, {}, true },
        { "payload cut short, then the peer closes", { frame("0123456789").substr(0, 12) }, true, {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectedPair pair;
        ASSERT_TRUE(pair.accepted);
        for (const auto& bytes : c.writes)
        {
            pair.controller.sendRaw(bytes);
            // Without a pause the writes would be likelier to reach the reader joined together.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // Once the peer has closed its end it cannot watch for the other side closing, so these
        // cases rest on isConnected below.
        if (c.peerClosesAfter)
            pair.controller.closePeer();
        else
            EXPECT_EQ(pair.controller.seesClose(300), c.connectionCloses);
        pair.waitForDeliveries(c.expected.size() + 1, 300); // one more than expected must not come
        EXPECT_EQ(pair.delivered, c.expected);
        EXPECT_EQ(pair.connection->isConnected(), !c.connectionCloses);
    }
}

TEST_F(ConnectionTest, ConnectsToAControllerOfItsOwnUserOverIPv4AndIPv6Sockets)
{
    // The controller's socket shows in the IPv4 table, or in the IPv6 one with an IPv4-mapped address.
    for (const char* address : { "127.0.0.1", "::ffff:127.0.0.1" })
    {
        SCOPED_TRACE(address);
        ConnectedPair pair(address);
        ASSERT_NE(pair.controller.port(), 0);
        ASSERT_TRUE(pair.accepted);
        pair.controller.sendFrame("{}");
        pair.waitForDeliveries(1);
        EXPECT_EQ(pair.delivered, Strings{ "{}" });
    }
}

TEST_F(ConnectionTest, NothingListening)
{
    int port = 0;
    {
        // Borrows a free port and gives it up again, which leaves a number where most likely
        // nothing listens.
        LoopbackController closedAgain;
        port = closedAgain.port();
    }
    auto connection = Connection::create(port);
    connection->startThread();
    // Nothing here asks the thread to stop; it has to give up by itself when it cannot connect.
    EXPECT_TRUE(connection->waitForThreadToExit(3500));
    EXPECT_FALSE(connection->isConnected());
}

TEST_F(ConnectionTest, DestroyingAConnectionBlockedInAReadReturnsPromptly)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.accepted);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the thread is in its read by now
    const auto start = std::chrono::steady_clock::now();
    // The controller sends nothing that would end the read, so destruction has to break it off.
    pair.connection.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(pair.controller.seesClose(1000));
}

TEST_F(ConnectionTest, APayloadPostedBeforeTheConnectionWentIsDropped)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.accepted);
    pair.controller.sendFrame("late");
    // Sleeping does not run the message loop, so the payload stays queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // read and posted, not yet delivered
    pair.connection.reset();
    // Now the loop runs and reaches the queued delivery, which must notice that its connection is
    // gone.
    pair.waitForDeliveries(1, 300);
    EXPECT_TRUE(pair.delivered.empty());
}

TEST_F(ConnectionTest, SendWritesOneFrameAndAFailedWriteClosesTheConnection)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.accepted);
    pair.connection->send(juce::MemoryBlock("answer", 6));
    EXPECT_EQ(pair.controller.readFrame(), "answer");
    pair.connection->send({});
    // An empty payload still goes out as a frame of its own, not as silence.
    EXPECT_EQ(pair.controller.readFrame(), "");

    // A controller that stops reading and then goes away while a large frame is being written: the write
    // fails, no signal ends this process, and the connection is closed.
    std::thread leaver([&pair] {
        // Time for the send below to fill the socket buffers and block, so that the close comes in
        // the middle of the write.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pair.controller.closePeer();
    });
    // This blocks the test's own thread, which is why another thread has to close the peer.
    pair.connection->send(juce::MemoryBlock(16 * 1024 * 1024, true));
    leaver.join();
    EXPECT_FALSE(pair.connection->isConnected());
}
} // namespace
} // namespace quillfen::e2e

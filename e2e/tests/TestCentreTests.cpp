/*
 * Runs an E2ETestCentre against a LoopbackController and reads its answers off the socket, after a
 * table test of the command-line option that names the port. A command goes to the added handlers
 * and to a default one, and more than one may answer. NamedHandler puts its name into its answer,
 * so the list from answersFrom shows who replied and in what order; the default handler gives no
 * name and shows up as an empty entry. The controller has to accept the connection before a test
 * sends to it or expects anything from it.
 */
#include "e2e/E2ETestCentre.h"
#include "e2e/tests/support/LoopbackController.h"

#include <gtest/gtest.h>

namespace quillfen::e2e
{
namespace
{
using testing::LoopbackController;

// Answers one command type with its own name as data.
struct NamedHandler : CommandHandler
{
    NamedHandler(const char* name, const char* type = "quit") : name(name), type(type) {}

    std::optional<Response> process(const Command& command) override
    {
        if (command.type != type)
            return std::nullopt;
        // No uuid is set here, yet answersFrom expects the command's own in the answer, so the
        // centre has to fill it in.
        return Response().withData("from", name);
    }

    juce::String name, type;
};

// In the dashed lower-case form that answers use, so it can be compared as plain text.
const juce::String uuidText = "5d1c9a3e-2b7f-4c10-9e8a-0f6b2d4c8a11";

std::string commandJson(const juce::String& type)
{
    return (R"({"type": ")" + type + R"(", "uuid": ")" + uuidText + R"(", "args": {}})").toStdString();
}

// The "from" entries of the answers that arrive, in order, until none comes for a moment.
juce::StringArray answersFrom(LoopbackController& controller)
{
    juce::StringArray from;
    // Ends after 400 ms of silence, so an unexpected extra answer lands in the list too.
    while (const auto frame = controller.readFrame(400))
    {
        const auto answer = juce::JSON::parse(juce::String::fromUTF8(frame->data(), static_cast<int>(frame->size())));
        EXPECT_EQ(answer["uuid"].toString(), uuidText);
        // An answer without data gives an empty string here, which is how the default handler is
        // recognised.
        from.add(answer["data"]["from"].toString());
    }
    return from;
}

class TestCentreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!automationBuiltIn)
            GTEST_SKIP() << "the automation channel is not built in (VA_AUTOMATION off)";
    }
    LoopbackController controller;
};

// Needs no connection and so no fixture: it also runs where the channel is not built in.
TEST(TestPortOptionTest, OnlyTheWholeOptionWithDigitsCounts)
{
    // The arguments are tried in order and unusable ones are passed over: 70000 is above the
    // highest port, 65535, so the 4000 after it counts. Signs, spaces and trailing letters rule a
    // value out, and so do too many digits, which also stops a number too long for an int.
    const struct
    {
        juce::StringArray arguments;
        std::optional<int> port;
    } cases[] = {
        { { "--e2e-test-port=2345" }, 2345 },
        { { "--e2e-test-port=22" }, 22 },
        { { "--e2e-test-port=65535" }, 65535 },
        { { "--e2e-test-port=70000", "--e2e-test-port=4000" }, 4000 },
        { { "--e2e-test-port=12ab", "--skip-helper", "--e2e-test-port=4001" }, 4001 },
        { { "veltraneaudio://x?--e2e-test-port=5000" }, std::nullopt },
        { { "x--e2e-test-port=5000" }, std::nullopt },
        { { "--e2e-test-port=12ab" }, std::nullopt },
        { { "--e2e-test-port=" }, std::nullopt },
        { { "--e2e-test-port=0" }, std::nullopt },
        { { "--e2e-test-port=-5" }, std::nullopt },
        { { "--e2e-test-port=+80" }, std::nullopt },
        { { "--e2e-test-port= 80" }, std::nullopt },
        { { "--e2e-test-port=99999999999999999999" }, std::nullopt },
        { { "--e2e-test-port=000080" }, std::nullopt }, // more digits than any port needs
        { {}, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(testPortFromArguments(c.arguments), c.port) << c.arguments.joinIntoString(" ");
}

TEST_F(TestCentreTest, TheLastAddedHandlerAnswersFirstAndEveryAnswerIsSent)
{
    E2ETestCentre centre(controller.port(), true, 0);
    NamedHandler first("first"), second("second");
    centre.addCommandHandler(&first);
    centre.addCommandHandler(&second);
    ASSERT_TRUE(controller.accept());
    EXPECT_EQ(centre.getPort(), controller.port());

    controller.sendFrame(commandJson("quit"));
    EXPECT_EQ(answersFrom(controller), juce::StringArray({ "second", "first", "" })); // the default handler last

    // A handler added twice answers twice; removing it removes every occurrence.
    centre.addCommandHandler(&first);
    controller.sendFrame(commandJson("quit"));
    // The handlers now stand as default, first, second, first, and they are asked from the end.
    EXPECT_EQ(answersFrom(controller), juce::StringArray({ "first", "second", "first", "" }));
    centre.removeCommandHandler(&first);
    // Nothing is left to remove by now, and a further call must do no harm.
    centre.removeCommandHandler(&first);
    controller.sendFrame(commandJson("quit"));
    EXPECT_EQ(answersFrom(controller), juce::StringArray({ "second", "" }));
}

TEST_F(TestCentreTest, IdleWithoutAPortUntilANewConnectionPutsTheDefaultHandlerInFront)
{
    E2ETestCentre centre(-1, true, 0);
    // A negative port means no connection, and it is reported as 0, not as the number passed in.
    EXPECT_EQ(centre.getPort(), 0);
    centre.sendEvent(Event("dropped")); // nowhere to go
    NamedHandler own("own");
    centre.addCommandHandler(&own);
    centre.createNewConnection(controller.port());
    EXPECT_EQ(centre.getPort(), controller.port());
    ASSERT_TRUE(controller.accept());
    controller.sendFrame(commandJson("quit"));
    // The default handler joins with the first connection, here after own, so it is the newest and
    // answers first. In a centre created with a port it is there before the others and answers
    // last.
    EXPECT_EQ(answersFrom(controller), juce::StringArray({ "", "own" }));
}

TEST_F(TestCentreTest, ANewConnectionReplacesTheOldOne)
{
    E2ETestCentre centre(controller.port(), true, 0);
    ASSERT_TRUE(controller.accept());
    LoopbackController next;
    centre.createNewConnection(next.port());
    EXPECT_TRUE(controller.seesClose(1500));
    ASSERT_TRUE(next.accept());
    next.sendFrame(commandJson("quit"));
    // A single entry: replacing the connection must not leave a second default handler answering.
    EXPECT_EQ(answersFrom(next), juce::StringArray({ "" }));
}

TEST_F(TestCentreTest, PayloadsThatAreNotCommandsGetNoAnswer)
{
    E2ETestCentre centre(controller.port(), true, 0);
    ASSERT_TRUE(controller.accept());
    // The last payload is as long as a frame may be, so it passes the framing and has to be
    // refused as a command.
    const std::string ignored[] = {
        R"({"type": "quit", "args": {}})", // no uuid
        R"({"uuid": "5d1c9a3e2b7f4c109e8a0f6b2d4c8a11"})",
        "{\"type\": \"quit\", \"uuid\": \"5d1c9a3e2b7f4c109e8a0f6b2d4c8a11\", \"args\": \"\xff\xfe\"}", // not UTF-8
        "not json",
        "",
        std::string(maximumFrameSize, '['),
    };
    for (const auto& payload : ignored)
        controller.sendFrame(payload);
    // Follows the ignored payloads on the same connection, so if one of them had been answered,
    // that answer would be read first in place of this one.
    controller.sendFrame(commandJson("no-such-command"));
    const auto answer = controller.readFrame();
    ASSERT_TRUE(answer.has_value());
    const auto parsed = juce::JSON::parse(juce::String(answer->c_str()));
    // An unknown type in a well-formed command is still answered, with an error, so the controller
    // is not left waiting.
    EXPECT_EQ(parsed["error"].toString(), "Unhandled message");
    EXPECT_EQ(parsed["uuid"].toString(), uuidText);
    EXPECT_FALSE(controller.readFrame(300).has_value());
    EXPECT_FALSE(controller.closed());
}

TEST_F(TestCentreTest, EventsAreSentAsTheyCome)
{
    E2ETestCentre centre(controller.port(), true, 0);
    ASSERT_TRUE(controller.accept());
    // The controller may see the connection before the centre has finished its own side, and an
    // event sent with no connection is dropped.
    Orvane::Testing::runMessageLoopFor(50);
    centre.sendEvent(Event("changed").withData("count", 2));
    const auto frame = controller.readFrame();
    ASSERT_TRUE(frame.has_value());
    const auto event = juce::JSON::parse(juce::String(frame->c_str()));
    EXPECT_EQ(event["type"].toString(), "event");
    EXPECT_EQ(event["name"].toString(), "changed");
    EXPECT_EQ(static_cast<int>(event["data"]["count"]), 2);
}
} // namespace
} // namespace quillfen::e2e

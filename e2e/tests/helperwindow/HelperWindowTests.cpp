// The helper window in process: its layout, the keys that open it, what Send writes and what the hover shows.
// It listens on its fixed port, so these tests run one at a time and skip when another process holds the port.
#include "e2e/Connection.h"
#include "e2e/TestingHelperManger.h"
#include "e2e/TestingHelperWindow.h"
#include "orvane/svg/tests/support/GuiTest.h"
#include "testsupport/ArchiveTools.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfen::e2e
{
namespace
{
using Orvane::Testing::runMessageLoopFor;

// Records where the helper window points the channel.
struct RecordingCentre : TestCentre
{
    void addCommandHandler(CommandHandler*) override {}
    void removeCommandHandler(CommandHandler*) override {}
    // getPort() answers with the new port from here on, so a window that later hands back 5000
    // must have learned it before this call.
    void createNewConnection(int newPort) override
    {
        ports.push_back(newPort);
        port = newPort;
    }
    int getPort() override { return port; }
    void sendEvent(const Event&) override {}
    void setComponentFinder(std::shared_ptr<ComponentFinder>) override {}

    int port = 5000;
    // The whole history in call order, so a test can tell one switch from a switch and its return.
    std::vector<int> ports;
};

// Passes the finder's calls on to the free functions. It does not own its root, which must outlive
// it; tests that look up no component pass null.
struct RootFinder : ComponentFinder
{
    explicit RootFinder(juce::Component* rootComponent) { root = rootComponent; }
    juce::Component* findComponent(const juce::String& id, int skip, bool allowHidden) override
    {
        // The member hides the free function of the same name, so the call has to be qualified. In
        // findWindow below, where the parameters match too, an unqualified call would recurse for
        // ever.
        return quillfen::e2e::findComponent(id, root, skip, allowHidden);
    }
    juce::Component* findWindow(const juce::String& windowId) override { return quillfen::e2e::findWindow(windowId); }
    juce::String getComponentId(juce::Component& component) override { return getTestId(component); }
};

// Tries to bind the port on the loopback address, and closes the probe again before returning so
// that the window can take the port itself.
bool helperPortIsFree()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With SO_REUSEADDR, connections of an earlier test still in TIME_WAIT do not make the port
    // look taken; a socket listening on it still does.
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(helperWindowPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return free;
}

// A client of the helper window's server, speaking frames; waiting pumps the message loop.
struct Client
{
    // connect() succeeds once the kernel has queued the connection on the listening socket, so it
    // needs no message loop; the window notices the client only when the loop runs. The result is
    // kept for the test to check, since a constructor cannot use ASSERT macros.
    Client()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(helperWindowPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd); }

    // Reads the header, then as many bytes as its little-endian length at offset 4 says: 05 00 00
    // 00 there means a payload of 5 bytes. A length of 0 gives an empty string, not nullopt.
    // Header and payload each have their own time limit.
    std::optional<std::string> readFrame()
    {
        std::string header, payload;
        if (!readExactly(header, frameHeaderSize))
            return std::nullopt;
        if (!readExactly(payload, juce::ByteOrder::littleEndianInt(header.data() + 4)))
            return std::nullopt;
        return payload;
    }

    void sendFrame(const std::string& payload)
    {
        const auto header = frameHeader(static_cast<std::uint32_t>(payload.size()));
        const auto bytes = std::string(static_cast<const char*>(header.getData()), header.getSize()) + payload;
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the test program. A failed ASSERT leaves only this method, not the calling test.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Appends to what is already in the string until it holds count bytes. Each round adds 10 to
    // waited, whether data came or not, so it gives up after 300 rounds.
    bool readExactly(std::string& into, std::size_t count)
    {
        for (int waited = 0; into.size() < count && waited < 3000; waited += 10)
        {
            pollfd p{ fd, POLLIN, 0 };
            // The poll must not block: the window lives on this same thread, and a click from
            // triggerClick() is only a posted message until the loop runs.
            if (::poll(&p, 1, 0) <= 0)
            {
                runMessageLoopFor(10);
                continue;
            }
            char buffer[4096];
            // Never asks for more than is still missing, so the next frame stays in the socket.
            // For 5000 bytes the first call asks for 4096, and if it gets them the next asks for
            // 904.
            const auto n = ::recv(fd, buffer, std::min(sizeof buffer, count - into.size()), 0);
            // 0 means the peer closed the connection, a negative value an error; neither can bring
            // the missing bytes.
            if (n <= 0)
                return false;
            into.append(buffer, static_cast<std::size_t>(n));
        }
        return into.size() == count;
    }

    int fd = -1;
    bool connected = false;
};

template <typename Type>
Type& child(juce::Component& window, const char* id)
{
    // Searches direct children only. A missing child and one of another type both end as null
    // here, so one check reports either, with the id.
    auto* found = dynamic_cast<Type*>(window.findChildWithID(id));
    EXPECT_NE(found, nullptr) << id;
    return *found;
}

class HelperWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (!helperPortIsFree())
            GTEST_SKIP() << "port " << helperWindowPort << " is held by another process";
    }

    // New for each test, and outlives the windows and managers that the test bodies create with a
    // reference to it.
    RecordingCentre centre;
};

TEST_F(HelperWindowTest, LaysOutItsBoxesAndHandsTheChannelBackWhenDestroyed)
{
    {
        // The enclosing block destroys the window before the last expectation, which looks at what
        // its destructor did.
        TestingHelperWindow window(centre, std::make_shared<RootFinder>(nullptr));
        EXPECT_EQ(centre.ports, std::vector<int>{ helperWindowPort });
        // Bounds are x, y, width, height. At width 500 the right-hand boxes end at 485, a margin
        // of 15: the output box has 15 + 470. At width 20 the same margins would leave 20 - 30 =
        // -10, and the expected width is 0.
        const struct
        {
            int width, height;
            const char* id;
            juce::Rectangle<int> bounds;
        } cases[] = {
            { 500, 600, "hoveredId", { 190, 5, 295, 25 } },
            { 500, 600, "siblingIds", { 190, 35, 295, 80 } },
            { 500, 600, "commandType", { 95, 150, 235, 30 } },
            { 500, 600, "send", { 368, 152, 117, 26 } },
            { 500, 600, "arguments", { 15, 195, 470, 85 } },
            { 500, 600, "output", { 15, 295, 470, 155 } },
            // Too small for the lower part: nothing there gets a negative size.
            { 20, 200, "commandType", { 95, 150, 0, 0 } },
            { 20, 200, "send", { 15, 152, 0, 0 } },
            { 20, 200, "output", { 15, 150, 0, 0 } },
        };
        for (const auto& c : cases)
        {
            // The same window is resized from case to case, and setSize() lays out the children at
            // once, so the bounds can be read without running the loop.
            window.setSize(c.width, c.height);
            EXPECT_EQ(window.findChildWithID(c.id)->getBounds(), c.bounds) << c.width << "x" << c.height << " " << c.id;
        }
        EXPECT_EQ(child<juce::TextEditor>(window, "commandType").getText(), "get-component-text");
    }
    EXPECT_EQ(centre.ports, (std::vector<int>{ helperWindowPort, 5000 }));
}

TEST_F(HelperWindowTest, CommandOOpensADialogThatClosingDestroys)
{
    juce::Component root;
    const auto finder = std::make_shared<RootFinder>(&root);
    TestingHelperManger manager(centre, finder);
    // The command modifier is Ctrl on Linux. The letter's case and an added Shift make no
    // difference, but the letter without Ctrl must not open anything.
    const struct
    {
        juce::KeyPress key;
        bool opens;
    } cases[] = {
        { juce::KeyPress('O', juce::ModifierKeys::commandModifier, 0), true },
        { juce::KeyPress('o', juce::ModifierKeys::commandModifier, 0), true }, // as X11 reports Ctrl+O
        { juce::KeyPress('O', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), true },
        { juce::KeyPress('O', 0, 0), false },
        { juce::KeyPress('o', juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress('P', juce::ModifierKeys::commandModifier, 0), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key.getTextDescription());
        // Only the history needs clearing: the dialog of the case before has already put the port
        // back to 5000.
        centre.ports.clear();
        // The result says whether the key was used up, so it must be false for the keys that open
        // nothing, leaving them to other listeners.
        EXPECT_EQ(manager.keyPressed(c.key, &root), c.opens);
        auto* dialog = manager.getLastHelperDialog();
        ASSERT_EQ(dialog != nullptr, c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(dialog->getName(), "Testing Helper Window");
        EXPECT_EQ(dialog->getContentComponent()->getBounds().getWidth(), 500);
        EXPECT_EQ(centre.ports, std::vector<int>{ helperWindowPort });
        // The escape key (or the close button) hides the dialog; it then goes, and the channel goes back.
        EXPECT_TRUE(static_cast<juce::Component*>(dialog)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        // Lets the loop carry out the dialog's removal. The dialog pointer must not be used after
        // this.
        runMessageLoopFor(50);
        EXPECT_EQ(manager.getLastHelperDialog(), nullptr);
        EXPECT_EQ(centre.ports, (std::vector<int>{ helperWindowPort, 5000 }));
    }
}

TEST_F(HelperWindowTest, SendWritesTheTypedCommandAndTheAnswerFillsTheOutputBox)
{
    TestingHelperWindow window(centre, std::make_shared<RootFinder>(nullptr));
    auto& arguments = child<juce::TextEditor>(window, "arguments");
    auto& send = child<juce::Button>(window, "send");
    send.triggerClick(); // no client yet: nothing happens

    Client client;
    ASSERT_TRUE(client.connected);
    // The client's connect() has already returned, but the window's side catches up only while
    // messages are handled.
    for (int waited = 0; !window.hasConnection() && waited < 3000; waited += 10)
        runMessageLoopFor(10);
    ASSERT_TRUE(window.hasConnection());

    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // would join \x9f. The text has 7 characters but 11 bytes in UTF-8, so a frame length counted
    // in characters would cut the payload short.
    const juce::String text = juce::CharPointer_UTF8("Gr\xc3\xbc\xc3\x9f"
                                                     "e \xe2\x9c\x93");
    const struct
    {
        juce::String argumentsText;
        juce::var args;
    } cases[] = {
        { "{\"name\": \"" + text + "\"}", juce::JSON::parse("{\"name\": \"" + text + "\"}") },
        { "{not json", juce::var() },
    };
    // Text that is not valid JSON still sends a command; its args then read as a void value.
    for (const auto& c : cases)
    {
        arguments.setText(c.argumentsText, false);
        send.triggerClick();
        const auto frame = client.readFrame();
        ASSERT_TRUE(frame.has_value());
        const auto command = juce::JSON::parse(juce::String::fromUTF8(frame->data(), static_cast<int>(frame->size())));
        EXPECT_EQ(command["type"].toString(), "get-component-text");
        EXPECT_TRUE(command["uuid"].toString().containsOnly("0123456789abcdef"));
        // Needed beside the check above, since containsOnly() is also true for an empty string.
        EXPECT_EQ(command["uuid"].toString().length(), 32);
        // Compared as JSON text because two juce::var objects are equal only when they are the
        // same object, not when their contents match.
        EXPECT_EQ(juce::JSON::toString(command["args"], true), juce::JSON::toString(c.args, true)) << c.argumentsText;
    }

    // This answer carries no uuid, and the box is still expected to show it exactly as sent,
    // spaces included.
    client.sendFrame(R"({"type": "response", "success": true})");
    auto& output = child<juce::TextEditor>(window, "output");
    for (int waited = 0; output.isEmpty() && waited < 3000; waited += 10)
        runMessageLoopFor(10);
    EXPECT_EQ(output.getText(), R"({"type": "response", "success": true})");
}

TEST_F(HelperWindowTest, ShowsTheIdUnderThePointerAndItsSiblings)
{
    // The finder's root with two named children and one without a name, and a window outside the root.
    juce::DocumentWindow mainWindow("main", juce::Colours::white, 0), otherWindow("other", juce::Colours::white, 0);
    juce::Component root, first, second, unnamed, outside;
    setTestId(first, "/root/first");
    setTestId(second, "/root/second");
    setTestId(outside, "/other/outside");
    // The order of adding is the order in which the sibling ids are expected later.
    for (auto* c : { &first, &second, &unnamed })
        root.addAndMakeVisible(c);
    first.setBounds(0, 0, 100, 50);
    second.setBounds(0, 50, 100, 50);
    unnamed.setBounds(0, 100, 100, 50);
    // Both contents need their size before they go into the windows, which setContentNonOwned()
    // fits to them.
    root.setSize(100, 150);
    outside.setSize(100, 50);
    // The second window starts at x = 300, well clear of the 100 wide root, so the pointer is over
    // one content at a time.
    for (auto [window, content, x] : { std::tuple(&mainWindow, &root, 0), std::tuple(&otherWindow, &outside, 300) })
    {
        window->setUsingNativeTitleBar(true);
        window->setContentNonOwned(content, true);
        window->setTopLeftPosition(x, 0);
        window->setVisible(true);
    }
    TestingHelperWindow window(centre, std::make_shared<RootFinder>(&root));
    auto& hovered = child<juce::TextEditor>(window, "hoveredId");
    auto& siblings = child<juce::TextEditor>(window, "siblingIds");

    // Moves the real pointer to the middle of the component, then gives the window 300 ms to
    // notice. Returns false only for 127, the usual exit code for a command that was not found.
    const auto hoverOver = [](juce::Component& component) {
        const auto centre = component.getScreenBounds().getCentre();
        if (testsupport::runTool({ "xdotool", "mousemove", std::to_string(centre.x), std::to_string(centre.y) }) == 127)
            return false;
        runMessageLoopFor(300);
        return true;
    };
    if (!hoverOver(second))
        GTEST_SKIP() << "xdotool is not installed";
    EXPECT_EQ(hovered.getText(), "/root/second");
    // The hovered component is listed among its siblings, each id ends with a newline, and the
    // unnamed child adds no line.
    EXPECT_EQ(siblings.getText(), "/root/first\n/root/second\n");

    hoverOver(unnamed); // no id: the box empties, the siblings stay
    EXPECT_EQ(hovered.getText(), "");
    EXPECT_EQ(siblings.getText(), "/root/first\n/root/second\n");

    // Fills the box again after the unnamed child emptied it; otherwise an unchanged box could not
    // be told from a cleared one.
    hoverOver(first);
    hoverOver(outside); // outside the root: nothing changes
    EXPECT_EQ(hovered.getText(), "/root/first");
}
} // namespace
} // namespace quillfen::e2e

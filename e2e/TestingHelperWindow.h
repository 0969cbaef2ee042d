#pragma once

#include "e2e/ComponentFinder.h"
#include "e2e/ServerConnection.h"
#include "e2e/TestCentre.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>
#include <vector>

namespace quillfen::e2e
{
// The port the helper window listens on (loopback only) while it is open.
inline constexpr int helperWindowPort = 7384;

// A window for driving the automation channel by hand: it becomes the controller itself by listening on the
// helper port and pointing the test centre's connection there; it shows the id of the component under the
// mouse and its siblings' ids, sends a typed command with Send and shows the last answer. Destroying it hands
// the channel back to the port it had before.
class TestingHelperWindow : public juce::Component,
                            public juce::Timer,
                            public juce::InterprocessConnectionServer,
                            public juce::ValueTree::Listener,
                            private juce::ComponentListener
{
public:
    TestingHelperWindow(TestCentre& testCentre, std::shared_ptr<ComponentFinder> finder);
    ~TestingHelperWindow() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // For a window outliving its test centre's owner: it then leaves the test centre alone when destroyed.
    void detachFromTestCentre() { testCentre = nullptr; }

    // Whether a client is connected and serves as the other end of Send.
    bool hasConnection() const { return current != nullptr; }

private:
    void timerCallback() override;
    juce::InterprocessConnection* createConnectionObject() override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override {}
    void componentVisibilityChanged(juce::Component& component) override;

    void send();
    void showSiblingIds(juce::Component& hovered);
    void adopt(ServerConnection* connection);
    void watchTopLevel(juce::Component* topLevel);

    TestCentre* testCentre;
    std::shared_ptr<ComponentFinder> finder;
    int previousPort = 0;
    std::unique_ptr<ServerConnection> current;

    juce::TextEditor hoveredId, siblingIds;
    juce::TextButton sendButton{ "Send" };
    juce::TextEditor commandType;
    juce::Label commandTypeLabel{ {}, "Command Type:" };
    juce::TextEditor arguments;
    juce::Label argumentsLabel;
    juce::TextEditor output;

    // Connections the server thread has made and not yet handed over: they are created and checked there and
    // adopted on the message thread. Rejected ones are kept until their hand-over has surely finished.
    std::mutex incomingLock;
    std::vector<std::unique_ptr<ServerConnection>> incoming, rejected;

    juce::ValueTree state;
    juce::Component::SafePointer<juce::Component> watchedTopLevel;
    // Made here so the server thread only ever copies it.
    const juce::Component::SafePointer<TestingHelperWindow> self{ this };
};
} // namespace quillfen::e2e

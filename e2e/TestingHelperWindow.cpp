/*
 * Runs a small server on loopback and points the test centre's connection at it, so a command
 * typed here reaches the handlers as one from a controller would and the answer appears in the
 * output box. A client is created on the server's thread and waits in a locked list; once its
 * owner check passes, it is adopted on the message thread as the connection that Send uses.
 * Meanwhile a timer shows the id of the component under the mouse and the ids of its siblings.
 * Destroying the window returns the channel to the port it had before.
 */
#include "e2e/TestingHelperWindow.h"

namespace quillfen::e2e
{
TestingHelperWindow::TestingHelperWindow(TestCentre& centre, std::shared_ptr<ComponentFinder> finderToUse)
    : testCentre(&centre),
      finder(std::move(finderToUse))
{
    // Loopback only: the window drives the application.
    beginWaitingForSocket(helperWindowPort, "127.0.0.1");
    // Must be read before the next line, which changes the centre's port; the destructor needs the
    // old one.
    previousPort = centre.getPort();
    centre.createNewConnection(helperWindowPort);
    startTimerHz(10);

    hoveredId.setComponentID("hoveredId");
    hoveredId.setReadOnly(true);
    addAndMakeVisible(hoveredId);
    siblingIds.setComponentID("siblingIds");
    siblingIds.setReadOnly(true);
    siblingIds.setMultiLine(true, true);
    addAndMakeVisible(siblingIds);
    commandType.setComponentID("commandType");
    commandType.setTextToShowWhenEmpty("Command Type", juce::Colours::green);
    commandType.setText("get-component-text", false);
    addAndMakeVisible(commandType);
    commandTypeLabel.attachToComponent(&commandType, true);
    arguments.setComponentID("arguments");
    arguments.setMultiLine(true, true);
    arguments.setText("{\n\t\t\t\"component-id\": \"/LoginView/createAccountButton/label\"\n}", false);
    addAndMakeVisible(arguments);
    argumentsLabel.attachToComponent(&arguments, false);
    sendButton.setComponentID("send");
    sendButton.onClick = [this] { send(); };
    addAndMakeVisible(sendButton);
    output.setComponentID("output");
    output.setMultiLine(true, true);
    addAndMakeVisible(output);

    // The tree reports changes anywhere below it to its listeners; they need nothing here.
    if (finder != nullptr && finder->state.isValid())
    {
        // The listener is registered on this member, and the destructor has to remove it from the
        // same one.
        state = finder->state;
        state.addListener(this);
    }
}

TestingHelperWindow::~TestingHelperWindow()
{
    // Timer and listeners go first, so that none of their callbacks reaches a window that is
    // partly taken down.
    stopTimer();
    if (state.isValid())
        state.removeListener(this);
    watchTopLevel(nullptr);
    stop(); // no connection is made or handed over after this
    {
        // Clients that were never adopted end here. An adopt call still in the message queue finds
        // its window pointer empty and does nothing.
        const std::lock_guard lock(incomingLock);
        incoming.clear();
        rejected.clear();
    }
    current.reset();
    // The channel goes back where it was; 0 (idle before) makes an attempt that fails quietly.
    if (testCentre != nullptr)
        testCentre->createNewConnection(previousPort);
}

void TestingHelperWindow::paint(juce::Graphics& g)
{
    const auto fitted = [&](const juce::String& text, int x, int y) {
        g.drawFittedText(text, juce::Rectangle<int>(x, y, getWidth(), getHeight()), juce::Justification::topLeft, 1);
    };
    fitted("Last Hovered Component ID: ", 15, 10);
    fitted("Sibling IDs: ", 15, 55);
}

void TestingHelperWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    hoveredId.setBounds(190, 5, w - 205, 25);
    siblingIds.setBounds(190, 35, w - 205, 80);

    // The layout at 500 by 600: f is 470, d is 300 and r is 30, so the command field is 235 wide
    // and the button 117, ending at x = 485. With both gaps at 15, the arguments get y = 195 and
    // height 85, and the output y = 295 and height 155.
    const int f = std::max(w - 30, 0);
    // The height shared by the command row, the two boxes and their gaps: 100 for a window 400
    // high, 300 for 600, 400 for 800. At 300 or less it is 0.
    const int d = std::min(std::max(h - 300, 0), h / 2);
    const int r = std::min(d, 30);
    commandType.setBounds(95, 150, f / 2, r);
    const int g = (f - f / 2) / 2;
    sendButton.setBounds(15 + f - g, 152, std::max(g, 0), std::max(r, 4) - 4);

    // Each gap takes at most what is left, so in a low window the heights shrink to 0 and do not
    // turn negative.
    const int gap1 = std::min(d - r, 15);
    const int top = 150 + r + gap1;
    const int d2 = d - r - gap1;
    const int a = d2 / 3;
    arguments.setBounds(15, top, f, a);
    const int gap2 = std::min(d2 - a, 15);
    output.setBounds(15, top + a + gap2, f, d2 - a - gap2);
}

void TestingHelperWindow::timerCallback()
{
    repaint();
    auto* hovered = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    // The root's descendants count at any depth, but not the root itself. Elsewhere, as over this
    // dialog, the last id stays, so it can still be read after the mouse has moved here.
    if (hovered == nullptr || finder == nullptr || finder->root == nullptr || !finder->root->isParentOf(hovered))
        return;
    // Read before the field is overwritten: the sibling list is rebuilt when the id changes, not
    // on all ten ticks a second. An empty id clears the field but leaves the list.
    const auto remembered = hoveredId.getText();
    const auto id = finder->getComponentId(*hovered);
    hoveredId.setText(id, false);
    if (id.isNotEmpty() && id != remembered)
        showSiblingIds(*hovered);
}

void TestingHelperWindow::showSiblingIds(juce::Component& hovered)
{
    siblingIds.clear();
    auto* parent = hovered.getParentComponent();
    if (parent == nullptr)
        return;
    juce::String ids;
    // The hovered component is among its parent's children, so its own id is listed too; children
    // without an id are left out.
    for (auto* child : parent->getChildren())
        if (const auto id = finder->getComponentId(*child); id.isNotEmpty())
            ids << id << "\n";
    siblingIds.setText(ids, false);
}

void TestingHelperWindow::send()
{
    // No client has been adopted yet, or none passed the check, so there is nothing to send
    // through.
    if (current == nullptr)
        return;
    auto* command = new juce::DynamicObject();
    command->setProperty("type", commandType.getText());
    command->setProperty("uuid", juce::Uuid().toString()); // 32 lower-case hexadecimal digits
    // Text that is not valid JSON parses to a void value, so the command still goes out, with null
    // as its args.
    command->setProperty("args", juce::JSON::parse(arguments.getText()));
    const auto text = juce::JSON::toString(juce::var(command), false, 15);
    current->sendMessage(juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// On the server's thread, once per accepted client; the server starts the returned connection on its socket.
juce::InterprocessConnection* TestingHelperWindow::createConnectionObject()
{
    auto connection = std::make_unique<ServerConnection>();
    // Ownership moves into the list below; the plain pointer stays behind to find the entry again
    // and to hand to the server.
    auto* made = connection.get();
    connection->onMessage = [this](const juce::String& text) { output.setText(text, false); };
    // This runs inside the connection's own connectionMade, so a refused connection cannot be
    // deleted here. It moves to the rejected list and is freed when the next client arrives or the
    // window goes.
    connection->onChecked = [this, made, window = self](bool accepted) {
        if (!accepted)
        {
            const std::lock_guard lock(incomingLock);
            for (auto& entry : incoming)
                if (entry.get() == made)
                    rejected.push_back(std::move(entry));
            // Moving an entry out leaves a null in its place; erasing after the loop keeps the
            // iteration valid.
            std::erase(incoming, nullptr);
            return;
        }
        // Adoption changes `current`, which the message thread uses without a lock, so it has to
        // happen there. The window may be gone by then, hence the check.
        juce::MessageManager::callAsync([window, made] {
            if (auto* helper = window.getComponent())
                helper->adopt(made);
        });
    };

    const std::lock_guard lock(incomingLock);
    // The server is back here, so every earlier connection has been fully handed over.
    rejected.clear();
    // Stored before returning, because the owner check follows as soon as the server has the
    // pointer and looks for this entry.
    incoming.push_back(std::move(connection));
    return made;
}

// A newer client takes over Send; the one before is closed.
void TestingHelperWindow::adopt(ServerConnection* connection)
{
    // Declared outside the locked block so that the replaced connection is destroyed after the
    // lock is released; disconnecting may wait for its reading thread.
    std::unique_ptr<ServerConnection> adopted;
    {
        const std::lock_guard lock(incomingLock);
        for (auto& entry : incoming)
            if (entry.get() == connection)
                adopted = std::move(entry);
        std::erase(incoming, nullptr);
    }
    if (adopted != nullptr)
        std::swap(current, adopted); // the previous one is disconnected as it goes
}

void TestingHelperWindow::parentHierarchyChanged()
{
    // A component without a parent is its own top level, and then there is no dialog to watch.
    auto* topLevel = getTopLevelComponent();
    watchTopLevel(topLevel != this ? topLevel : nullptr);
}

void TestingHelperWindow::watchTopLevel(juce::Component* topLevel)
{
    // The hierarchy can change without giving a new top level; the listener then stays as it is.
    if (watchedTopLevel == topLevel)
        return;
    if (auto* old = watchedTopLevel.getComponent())
        old->removeComponentListener(this);
    watchedTopLevel = topLevel;
    if (topLevel != nullptr)
        topLevel->addComponentListener(this);
}

// Closing the dialog (close button, escape key) only hides it: destroy it, so that the channel goes back and the
// port is free again.
void TestingHelperWindow::componentVisibilityChanged(juce::Component& component)
{
    if (&component != watchedTopLevel.getComponent() || component.isVisible())
        return;
    // Deleting the dialog destroys this window as well, and both are still inside the visibility
    // callback, so the delete is posted. By the time it runs the dialog may be gone or shown
    // again, and both are checked.
    juce::MessageManager::callAsync([dialog = juce::Component::SafePointer<juce::Component>(&component)] {
        if (auto* closed = dialog.getComponent(); closed != nullptr && !closed->isVisible())
            delete closed;
    });
}
} // namespace quillfen::e2e

#pragma once

#include "e2e/Connection.h"
#include "e2e/DefaultCommandHandler.h"
#include "e2e/TestCentre.h"
#include "e2e/TestingHelperManger.h"

#include <memory>
#include <optional>
#include <vector>

namespace quillfen::e2e
{
// The port given by launch arguments: the first argument that is exactly "--e2e-test-port=" followed by
// decimal digits only with a value from 1 to 65535. Other arguments, the option included, are passed over.
std::optional<int> testPortFromArguments(const juce::StringArray& arguments);

// Runs the automation channel on the message thread: one connection at a time, every received command
// offered to each handler in turn, every answer sent back with the command's uuid. "quit" quits the
// application after its answer unless quitting is disabled.
class E2ETestCentre : public TestCentre
{
public:
    // The launch option's port wins; otherwise `port`, and with -1 the centre stays idle (no handler, no
    // connection) until createNewConnection. A non-zero verbose logs commands and answers.
    E2ETestCentre(int port, bool quitDisabled, int verbose);
    ~E2ETestCentre() override;

    // The port from the application's launch arguments; nothing when they give none (or the channel is not
    // built in).
    static std::optional<int> getTestPortFromCommandLine();

    void addCommandHandler(CommandHandler* handler) override;
    void removeCommandHandler(CommandHandler* handler) override;
    void createNewConnection(int port) override;
    int getPort() override;
    void sendEvent(const Event& event) override;
    void setComponentFinder(std::shared_ptr<ComponentFinder> finder) override;

    // The key listener that opens the helper window; null until a finder with a root is set.
    TestingHelperManger* getHelperManager() const { return helperManager.get(); }

private:
    void handlePayload(const juce::MemoryBlock& payload);
    void sendText(const juce::String& text);

    std::unique_ptr<TestingHelperManger> helperManager;
    int verbose = 0;
    DefaultCommandHandler defaultHandler;
    std::vector<CommandHandler*> handlers;
    std::shared_ptr<Connection> connection;
    bool quitDisabled = false;
    int port = 0;
};
} // namespace quillfen::e2e

/*
 * Connects the application to a controller over one replaceable connection. Each payload that
 * arrives is checked as UTF-8, parsed into a command and offered to the handler chain, and answers
 * and events leave through one shared sender that drops text while nothing is connected. The
 * handler list holds plain pointers, newest first; the centre's own default handler joins it in
 * the constructor or, for a centre that began idle, with the first connection. Replacing the
 * connection keeps the handlers and the finder.
 */
#include "e2e/E2ETestCentre.h"

#include <algorithm>

namespace quillfen::e2e
{
namespace
{
const juce::String portOption = "--e2e-test-port=";
}

std::optional<int> testPortFromArguments(const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        if (!argument.startsWith(portOption))
            continue;
        const auto digits = argument.substring(portOption.length());
        // Digits only, and few enough that the value cannot overflow.
        if (digits.isEmpty() || digits.length() > 5 || !digits.containsOnly("0123456789"))
            continue;
        // Five digits reach 99999 at most, so the range still has to be checked: 65536 is passed
        // over and the search goes on with the next argument, while 00080 gives 80.
        if (const int value = digits.getIntValue(); value >= 1 && value <= 65535)
            return value;
    }
    return std::nullopt;
}

E2ETestCentre::E2ETestCentre(int portToUse, bool quitDisabledToUse, int verboseToUse)
    : verbose(verboseToUse),
      quitDisabled(quitDisabledToUse)
{
    if (const auto fromCommandLine = getTestPortFromCommandLine())
        portToUse = *fromCommandLine;
    else if (portToUse == -1)
        return;
    handlers.insert(handlers.begin(), &defaultHandler);
    createNewConnection(portToUse);
}

E2ETestCentre::~E2ETestCentre()
{
    helperManager.reset(); // its windows go while this centre is whole
    connection.reset();
}

std::optional<int> E2ETestCentre::getTestPortFromCommandLine()
{
    // Without the channel built in the arguments are not even read, and the constructor is left
    // with the port it was passed.
    if constexpr (!automationBuiltIn)
        return std::nullopt;
    return testPortFromArguments(juce::JUCEApplicationBase::getCommandLineParameterArray());
}

void E2ETestCentre::addCommandHandler(CommandHandler* handler) { handlers.insert(handlers.begin(), handler); }

void E2ETestCentre::removeCommandHandler(CommandHandler* handler) { std::erase(handlers, handler); }

void E2ETestCentre::createNewConnection(int newPort)
{
    // A centre that began idle has no default handler yet. The search keeps it from being added
    // again on later calls, which would answer each command twice.
    if (std::find(handlers.begin(), handlers.end(), &defaultHandler) == handlers.end())
        handlers.insert(handlers.begin(), &defaultHandler);
    connection = Connection::create(newPort); // the previous one closes when this was its last owner
    // Set before the thread starts, so that the thread does not run without a receiver.
    connection->onPayload = [this](const juce::MemoryBlock& payload) { handlePayload(payload); };
    connection->startThread();
    port = newPort;
}

int E2ETestCentre::getPort() { return port; }

void E2ETestCentre::sendEvent(const Event& event) { sendText(event.toJson()); }

void E2ETestCentre::setComponentFinder(std::shared_ptr<ComponentFinder> finder)
{
    // A finder with a root also gets the key listener that opens the helper window (only where the channel is
    // built in).
    if (automationBuiltIn && finder != nullptr && finder->root != nullptr)
        helperManager = std::make_unique<TestingHelperManger>(*this, finder);
    // Last, because the move empties the pointer that the helper manager above is built from.
    defaultHandler.setComponentFinder(std::move(finder));
}

void E2ETestCentre::handlePayload(const juce::MemoryBlock& payload)
{
    const auto* bytes = static_cast<const char*>(payload.getData());
    const auto size = static_cast<int>(payload.getSize());
    if (!juce::CharPointer_UTF8::isValidString(bytes, size))
        return; // not text: not a command
    const auto command = Command::fromJson(juce::String::fromUTF8(bytes, size));
    if (!command.isValid())
        return;
    if (verbose != 0)
    {
        juce::Logger::writeToLog("Received command: ");
        juce::Logger::writeToLog(command.toString());
    }

    bool answered = false;
    const auto chain = handlers; // a handler may change the list while it runs
    // The loop does not stop at the first answer: two handlers that both respond send two answers
    // with the same uuid.
    for (auto* handler : chain)
    {
        const auto response = handler->process(command);
        if (!response)
            continue;
        if (verbose != 0)
        {
            juce::Logger::writeToLog("Sending response: ");
            juce::Logger::writeToLog(response->toString());
        }
        sendText(response->withUuid(command.uuid).toJson());
        // Reached only when a handler has answered, and after that answer was sent. quit() asks
        // the message loop to end, so the remaining handlers still get the command.
        if (command.type == "quit" && !quitDisabled)
            juce::JUCEApplicationBase::quit();
        answered = true;
    }
    // A valid command that no handler takes still gets a reply; a payload that failed the checks
    // above gets none.
    if (!answered)
        sendText(Response::failure("Unhandled message").withUuid(command.uuid).toJson());
}

void E2ETestCentre::sendText(const juce::String& text)
{
    if (connection == nullptr || !connection->isConnected())
        return;
    // The byte count leaves out the terminating zero, so the frame holds the text alone.
    const juce::MemoryBlock bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    connection->send(bytes);
}
} // namespace quillfen::e2e

/*
 * Dispatches JSON requests to handlers registered by name and turns unknown names, malformed
 * requests and thrown standard exceptions into failure replies. The constructor passes the server
 * to the file and zip command setup; handleMessage then looks up the handler and runs it under the
 * same lock that guards registration. The application to relaunch is kept apart under its own
 * lock.
 */
#include "vacore/PrivilegedHelper/Server.h"

#include "vacore/Log.h"

#include <unistd.h>

namespace VACore::PrivilegedHelper
{
json createFailureResponse(const std::string& text) { return json{ { resultId, false }, { valueId, text } }; }

json createMissingSrcResponse() { return createFailureResponse("Missing parameter 'srcFile'"); }
json createMissingDstResponse() { return createFailureResponse("Missing parameter 'dstFile'"); }
json createMissingZipTokenResponse() { return createFailureResponse("Missing parameter 'zipToken'"); }

json createMissingZipperResponse(std::int64_t token)
{
    return createFailureResponse("Unable to find zipper for token - " + std::to_string(token));
}

Requester Requester::currentProcess() { return Requester{ ::getuid(), ::getgid(), ::getpid() }; }

Server::Server()
{
    addFileCommands(*this);
    addZipCommands(*this);
}

Server::~Server() = default;

// Registering a name a second time replaces the earlier handler.
void Server::addEventHandler(const std::string& name, Handler handler)
{
    std::lock_guard lock(handlersLock);
    handlers[name] = std::move(handler);
}

// Without an explicit requester, the request counts as coming from this process's own real user
// and group.
json Server::handleMessage(const json& request) { return handleMessage(request, Requester::currentProcess()); }

json Server::handleMessage(const json& request, const Requester& requester)
{
    if (!request.is_object() || !request.contains(requestId))
        return createFailureResponse("Missing parameter: request");

    try
    {
        // A request name that is not a string throws here and is answered by the catch below.
        const auto name = request.at(requestId).get<std::string>();
        spdlog::info("Message received: {}", name);

        std::lock_guard lock(handlersLock);
        const auto handler = handlers.find(name);
        if (handler == handlers.end())
        {
            spdlog::info("No handler for: {}", name);
            return createFailureResponse("Unknown request: " + name);
        }
        // Set under the lock, which stays held while the handler runs, so a request on another
        // thread cannot replace the requester midway.
        activeRequester = requester;
        json reply = handler->second(request);
        if (!reply.is_object() || !reply.contains(resultId))
            return createFailureResponse("Invalid reply to: " + name);
        return reply;
    }
    catch (const std::exception& e)
    {
        // Typically a member of the wrong JSON type; the lock has been released on the way out.
        spdlog::error("Request failed: {}", e.what());
        return createFailureResponse(e.what());
    }
}

void Server::removeOldUnzippers() { unzipState.removeOld(juce::Time::getMillisecondCounter()); }

Relaunch Server::getRelaunchApplication() const
{
    std::lock_guard lock(relaunchLock);
    return relaunchApplication;
}

// Application and requester are stored together under one lock, so getRelaunchApplication never
// returns one paired with another call's other half.
void Server::setRelaunchApplication(const juce::String& application, const Requester& requester)
{
    std::lock_guard lock(relaunchLock);
    relaunchApplication = Relaunch{ application, requester };
}
} // namespace VACore::PrivilegedHelper

#pragma once

#include "vacore/Filesystem/Path.h"
#include "vacore/PrivilegedHelper/ZipTasks.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <unordered_map>

// The helper's command table: named commands that take a flat JSON request object and answer with a flat
// JSON reply object whose boolean "result" says whether the command did what was asked. The privileged
// helper serves it over its socket as root; the application serves the same table in process as the
// current user.
namespace VACore::PrivilegedHelper
{
using json = nlohmann::json;

// Keys shared by the server and the application's clients.
inline constexpr const char* requestId = "request";
inline constexpr const char* resultId = "result";
inline constexpr const char* valueId = "value";
inline constexpr const char* errorMessageId = "errorMessage";

namespace Request
{
inline constexpr const char* srcFile = "srcFile";
inline constexpr const char* dstFile = "dstFile";
inline constexpr const char* zipToken = "zipToken";
inline constexpr const char* zipStatus = "zipStatus";
inline constexpr const char* zipFileName = "zipFileName";
inline constexpr const char* zipBytesUnzipped = "zipBytesUnzipped";
inline constexpr const char* crashReportProxyAddress = "crashReportProxyAddress";
} // namespace Request

// The "version" reply; the application reinstalls the helper when it differs from the one it expects.
inline constexpr const char* helperVersion = "3.4.17";

// Takes the whole request ("request" member included) and returns the reply.
using Handler = std::function<json(const json&)>;

// The shared failure replies.
json createMissingSrcResponse();
json createMissingDstResponse();
json createMissingZipTokenResponse();
json createMissingZipperResponse(std::int64_t token);
// {"result": false, "value": text}
json createFailureResponse(const std::string& text);

// Who sent the request being handled. The socket transport passes the peer's credentials; a request
// handed in without them counts as coming from this process's own user.
struct Requester
{
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;               // 0: unknown
    std::vector<gid_t> groups{}; // supplementary groups of the requesting process, as its credentials say

    static Requester currentProcess();
};

// An application installed by "installUpdate", to be started when the helper shuts down, as the user
// who asked for the update.
struct Relaunch
{
    juce::String application; // the application folder's full path; empty: none
    Requester requester;
};

class Server
{
public:
    // Registers every command set (see below) through addEventHandler.
    Server();
    virtual ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The transport's serving loop; returns the process's exit status.
    virtual int run() = 0;
    // The transport's reaction to a completed "shutdown" command (the reply has been sent).
    virtual void shutdown() = 0;

    // Inserts the handler under the name (exact, case-sensitive), replacing one already registered there.
    // Derived transports add their own commands this way.
    void addEventHandler(const std::string& name, Handler handler);

    // Runs one request on the caller's thread and returns its reply, never an empty object. One handler of
    // a server runs at a time. A member of the wrong JSON type (or any other exception of a handler) gives
    // {"result": false, "value": the exception's text}; the server keeps serving.
    json handleMessage(const json& request);
    json handleMessage(const json& request, const Requester& requester);

    // Set by "shutdown"; never goes back to false.
    bool isShutdownRequested() const { return shutdownRequested.load(); }
    void requestShutdown() { shutdownRequested.store(true); }

    // Set by "installUpdate"; the last one set wins.
    Relaunch getRelaunchApplication() const;
    void setRelaunchApplication(const juce::String& application, const Requester& requester);

    // For handlers: the sender of the request being handled (only valid while a handler runs).
    const Requester& currentRequester() const { return activeRequester; }

    // Drops the extraction tasks whose job ended more than a minute ago; the socket transport calls it
    // before each request.
    void removeOldUnzippers();
    // The extraction jobs, their tasks by token and the destination locks.
    ZipTasks& zipTasks() { return unzipState; }

protected:
    std::atomic<bool> shutdownRequested{ false };

private:
    mutable std::mutex relaunchLock;
    Relaunch relaunchApplication;

    std::mutex handlersLock; // held while a handler runs
    std::unordered_map<std::string, Handler> handlers;
    Requester activeRequester;

    // Last, so that it goes first: its pool's jobs end before anything else of the server is released.
    ZipTasks unzipState;
};

// Command sets, each defined in its own source file and registered by the Server constructor.
// "version", "shutdown", "copyFile", "createDirectories", "rename", "removeAll", "setWritable",
// "setExecute", "installUpdate".
void addFileCommands(Server& server);
// "zipBytesUnzipped", "zipErrorMessage", "zipFileName", "zipStart", "zipStop", "zipStatus".
void addZipCommands(Server& server);
} // namespace VACore::PrivilegedHelper

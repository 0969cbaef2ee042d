#pragma once

#include "vacore/Sentry/Dsn.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The crash-report client beneath Orvane::Sentry. Events, messages, sessions and crash records are kept as
// envelope files in the database folder and sent from a background thread to the project's envelope
// endpoint, only while the user's consent allows it. A record that could not be sent stays for the next
// attempt; at most maxPendingRecords are kept, the oldest going first.
//
// Database folder:
//   user-consent          "1" given, "0" revoked; missing: unknown
//   pending/<id>.envelope a record waiting to be sent
//   pending/<id>.crash/   written by the crash handler (event.json, attachments/); turned into an
//                         envelope at the next start
namespace VACore::CrashReports
{
using json = nlohmann::json;

enum class Consent
{
    unknown = -1,
    revoked = 0,
    given = 1
};

// The crash service's level numbering.
enum class Level
{
    debug = -1,
    info = 0,
    warning = 1,
    error = 2,
    fatal = 3
};

// Copies of the attachment files made for one event; the before-send hook may change them, and what they
// hold then is what is sent. The files the options name are never changed.
struct Hint
{
    std::vector<std::filesystem::path> attachments;
};

// Returns the event to keep (null drops it).
using BeforeSend = std::function<json(json event, Hint& hint)>;

struct ClientOptions
{
    std::string dsn; // empty: records are kept but never sent
    std::filesystem::path databasePath;
    std::filesystem::path handlerPath; // recorded only: crash records are written in process
    bool requireUserConsent = true;
    std::vector<std::filesystem::path> attachments;
    std::string proxy; // "host:port"; empty: none
    std::string release;
    bool autoSessionTracking = true;
    BeforeSend beforeSend;
    std::chrono::milliseconds shutdownTimeout{ 2000 };
    size_t maxPendingRecords = 50;
    // Given or revoked: stored at start, in place of the stored one, before anything can be sent.
    Consent startingConsent = Consent::unknown;
};

class Client
{
public:
    explicit Client(ClientOptions options);
    ~Client(); // close()

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Prepares the database folder, installs the crash handler, turns crash records of earlier runs into
    // envelopes, opens a session when asked and starts sending. 0 on success.
    int start();
    // Ends the session, sends what it can within the shutdown time-out and removes the crash handler.
    void close();

    const ClientOptions& options() const { return opts; }

    // Stores the event (after the before-send hook) and returns its id; the nil id when it was dropped or
    // the client is not started.
    std::string captureEvent(json event);
    void setUser(json user);

    Consent consent() const;
    // Stored in the database folder; giving consent sends what is pending.
    void setConsent(Consent consent);

    // Lets the worker try every pending record once (within the time-out); true when nothing that may be
    // sent is left.
    bool flush(std::chrono::milliseconds timeout);

    static std::string nilId();
    static json messageEvent(Level level, const std::string& logger, const std::string& message);

private:
    bool uploadAllowed() const;
    void writeEnvelope(const std::string& id, const std::string& envelope);
    void convertCrashRecords();
    void sendSession(bool ending);
    void workerLoop();
    std::vector<std::filesystem::path> pendingEnvelopes() const;
    void updateCrashState();

    ClientOptions opts;
    std::optional<Dsn> dsn;
    std::filesystem::path pending;

    mutable std::mutex lock;
    std::condition_variable wake, idle;
    bool started = false, stopping = false, busy = false, wakeRequested = false;
    std::uint64_t rounds = 0; // rounds of the worker completed
    Consent consentState = Consent::unknown;
    json user;
    std::string sessionId, sessionStarted;
    std::chrono::steady_clock::time_point sessionStart;
    std::thread worker;
    std::shared_ptr<std::atomic<bool>> abortUpload = std::make_shared<std::atomic<bool>>(false);
};
} // namespace VACore::CrashReports

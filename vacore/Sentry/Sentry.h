#pragma once

#include "vacore/Sentry/CrashReportClient.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Orvane
{
// The process's crash reporting: options with their defaults, consent, report user, messages, and the
// masking of the account name in attached files before a report leaves the machine.
class Sentry
{
public:
    struct Options
    {
        bool requireUserConsent = true;
        juce::String name = "veltrane-app";
        juce::String dsn = defaultDsn();
        juce::String version = "3.4.17";
        juce::String handlerPath; // empty: getDefaultCrashpadHandler()
        juce::File databasePath = defaultDatabasePath();
        std::vector<juce::File> attachments;
        juce::String proxyHost; // a proxy is used only with a host and a port other than -1
        int proxyPort = -1;
        int consent = -1; // 1 given, 0 refused: the new client starts with it; -1: the one stored before
    };

    struct Message
    {
        juce::String logger;
        juce::String message;
        int level = 0; // -1 debug, 0 info, 1 warning, 2 error, 3 fatal
        std::vector<std::pair<juce::String, juce::String>> extras;
    };

    // The project's address: its public key, the crash service's ingest host and the project number.
    static juce::String defaultDsn();
    // The per-user application data folder's "CrashReports".
    static juce::File defaultDatabasePath();

    static Sentry& getInstance();
    ~Sentry();

    Sentry(const Sentry&) = delete;
    Sentry& operator=(const Sentry&) = delete;

    // Replaces any running set-up; returns 0 on success.
    int initialise(const Options& options, bool sessionTracking);

    // "Resources/crashpad_handler" beside the running executable's folder.
    juce::File getDefaultCrashpadHandler() const;

    // Captures a message event; returns its id (the nil id when nothing was captured).
    std::string sendMessage(const Message& message);

    // -1 unknown, 0 revoked, 1 given.
    int getConsentState() const;
    void setConsent(bool given);
    void setUser(const juce::String& id);

    // Closes the client; what is pending is sent within its shutdown time-out, or at a later start.
    void shutdown();

    // The set-up of the running client (for diagnostics); nullptr when none runs.
    std::shared_ptr<const VACore::CrashReports::Client> getClient() const;
    juce::String getReleaseName() const;

    // The before-send hook: in the copies of the attachments made for the event, the home folder's path
    // text has the account name replaced by "USERNAME". The event is returned unchanged.
    static VACore::CrashReports::json strip_sensitive_data(VACore::CrashReports::json event,
                                                           VACore::CrashReports::Hint& hint);

private:
    Sentry() = default;
    std::shared_ptr<VACore::CrashReports::Client> current() const;

    mutable std::mutex lock;
    juce::String releaseName;
    std::vector<juce::File> attachments;
    std::shared_ptr<VACore::CrashReports::Client> client;
};
} // namespace Orvane

/*
 * Wraps the crash-report client in one process-wide object that translates JUCE-typed options and
 * messages into the client's own types. initialise() builds and starts a client, and the other
 * calls forward to whichever one is running or fall back to a neutral result. The mutex guards the
 * client pointer and the release name. Forwarding calls take a shared copy of the pointer and work
 * without the lock, so a client being replaced stays alive until they finish.
 */
#include "vacore/Sentry/Sentry.h"

#include "platform/SystemPlaces.h"

#include <spdlog/spdlog.h>

#ifndef VA_CRASH_REPORT_KEY
#define VA_CRASH_REPORT_KEY "5b1e9a3c70f4d2e86a9c1b3e5d7f0a24"
#endif
#ifndef VA_CRASH_REPORT_HOST
#define VA_CRASH_REPORT_HOST "crash-reports.veltraneaudio.com"
#endif
#ifndef VA_CRASH_REPORT_PROJECT
#define VA_CRASH_REPORT_PROJECT "1"
#endif

namespace Orvane
{
using namespace VACore::CrashReports;

juce::String Sentry::defaultDsn()
{
    return juce::String("https://") + VA_CRASH_REPORT_KEY + "@" + VA_CRASH_REPORT_HOST + "/" + VA_CRASH_REPORT_PROJECT;
}

juce::File Sentry::defaultDatabasePath()
{
    return juce::File(juce::String(platform::places::appSupportDir().string())).getChildFile("CrashReports");
}

Sentry& Sentry::getInstance()
{
    // The logging library's registry is made before this object, so that it is destroyed after it: closing a
    // client at exit may still have something to log (a record that could not be stored).
    spdlog::default_logger_raw();
    static Sentry instance;
    return instance;
}

// After an explicit shutdown() this finds no client and does nothing.
Sentry::~Sentry() { shutdown(); }

int Sentry::initialise(const Options& options, bool sessionTracking)
{
    // Held until the new client has started, so other threads wait here instead of seeing a
    // half-made set-up. Nothing called below may take this lock again, as the mutex is not
    // recursive.
    std::lock_guard guard(lock);
    if (client)
        client->close();
    client.reset();

    ClientOptions settings;
    settings.dsn = options.dsn.toStdString();
    settings.requireUserConsent = options.requireUserConsent;
    settings.databasePath = options.databasePath.getFullPathName().toStdString();
    settings.handlerPath =
        (options.handlerPath.isEmpty() ? getDefaultCrashpadHandler().getFullPathName() : options.handlerPath)
            .toStdString();
    for (const auto& file : options.attachments)
        settings.attachments.emplace_back(file.getFullPathName().toStdString());
    attachments = options.attachments;
    if (options.proxyPort != -1 && options.proxyHost.isNotEmpty())
        settings.proxy = (options.proxyHost + ":" + juce::String(options.proxyPort)).toStdString();
    releaseName = options.name.toLowerCase().replaceCharacter(' ', '-');
    settings.release = (releaseName + "@" + options.version).toStdString();
    settings.autoSessionTracking = sessionTracking;
    // With any other value startingConsent keeps its default.
    if (options.consent == 0 || options.consent == 1)
        settings.startingConsent = options.consent == 1 ? Consent::given : Consent::revoked;
    settings.beforeSend = &Sentry::strip_sensitive_data;

    auto started = std::make_shared<Client>(std::move(settings));
    const int result = started->start();
    // A client that fails to start is dropped. The old one is already closed by then, so no client
    // runs until a later call succeeds.
    if (result == 0)
        client = std::move(started);
    return result;
}

// For "/opt/app/bin/tool" this is "/opt/app/Resources/crashpad_handler".
juce::File Sentry::getDefaultCrashpadHandler() const
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile("Resources")
        .getChildFile("crashpad_handler");
}

std::shared_ptr<Client> Sentry::current() const
{
    std::lock_guard guard(lock);
    return client;
}

std::shared_ptr<const Client> Sentry::getClient() const { return current(); }

juce::String Sentry::getReleaseName() const
{
    std::lock_guard guard(lock);
    return releaseName;
}

std::string Sentry::sendMessage(const Message& message)
{
    const auto running = current();
    if (!running)
        return Client::nilId();
    // Clamped before the cast so that it stays within the documented levels: 7 becomes 3 (fatal),
    // -5 becomes -1 (debug).
    const auto level = static_cast<Level>(juce::jlimit(-1, 3, message.level));
    auto event = Client::messageEvent(level, message.logger.toStdString(), message.message.toStdString());
    if (!message.extras.empty())
    {
        json extra = json::object();
        // When a key occurs twice, the later text wins.
        for (const auto& [key, text] : message.extras)
            extra[key.toStdString()] = text.toStdString();
        event["extra"] = extra;
    }
    return running->captureEvent(std::move(event));
}

int Sentry::getConsentState() const
{
    const auto running = current();
    return running ? static_cast<int>(running->consent()) : static_cast<int>(Consent::unknown);
}

// Without a running client the choice is dropped, not remembered, so initialise() has to come
// first; setUser() behaves the same way.
void Sentry::setConsent(bool given)
{
    if (const auto running = current())
        running->setConsent(given ? Consent::given : Consent::revoked);
}

void Sentry::setUser(const juce::String& id)
{
    if (const auto running = current())
        running->setUser(json{ { "id", id.toStdString() } });
}

void Sentry::shutdown()
{
    std::lock_guard guard(lock);
    if (client)
        client->close();
    client.reset();
}

// Static, because the client calls it as a plain function; it therefore uses none of the
// instance's state or its lock.
json Sentry::strip_sensitive_data(json event, Hint& hint)
{
    // The home folder's last component is the account name.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    const auto account = home.fromLastOccurrenceOf("/", false, false);
    if (account.isEmpty())
        return event;
    // With the home folder "/home/anna", the account is "anna" and the masked path
    // "/home/USERNAME".
    const auto masked = home.replace(account, "USERNAME");

    for (const auto& path : hint.attachments)
    {
        const juce::File copy(juce::String(path.string()));
        if (!copy.hasWriteAccess())
            continue;
        const auto text = copy.loadFileAsString();
        // A copy that does not mention the home folder is not rewritten, so its bytes stay as they
        // were.
        if (text.contains(home))
            copy.replaceWithText(text.replace(home, masked));
    }
    return event;
}
} // namespace Orvane

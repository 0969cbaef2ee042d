/*
 * Stores events, sessions and converted crash records as envelope files, and lets one worker
 * thread send them. Each producer ends in writeEnvelope, which stores the file, trims the oldest
 * ones and wakes the worker; the worker lists the folder afresh each round, so the files
 * themselves are the queue. The mutex guards consent, user, session and worker flags, and it is
 * not recursive: methods that take it are called after the caller has released it. start settles
 * consent and old crash records before the worker runs, and close flushes before it tells the
 * worker to stop.
 */
#include "vacore/Sentry/CrashReportClient.h"

#include "platform/Text.h"
#include "vacore/JsonNesting.h"
#include "vacore/Sentry/CrashHandler.h"
#include "vacore/Sentry/EnvelopeUpload.h"

#include <spdlog/spdlog.h>

#include <signal.h>
#include <sys/stat.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace VACore::CrashReports
{
namespace fs = std::filesystem;

namespace
{
std::string newId()
{
    uuid_t raw;
    uuid_generate_random(raw);
    return platform::hexEncode(raw, sizeof raw);
}

std::string isoTime(std::chrono::system_clock::time_point when)
{
    const auto t = std::chrono::system_clock::to_time_t(when);
    // The remainder is the part below one second: 1234 ms gives 234, and 7 is later padded to
    // "007".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(ms));
    return full;
}

std::string readAll(const fs::path& p)
{
    // A file that cannot be opened reads as an empty string, which callers treat as no stored
    // consent or as an unreadable record.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written beside the target and renamed over it, so that a reader never sees half a file. What a failed
// write left (a full drive leaves an empty file) is removed again.
bool writeAtomically(const fs::path& target, const std::string& content)
{
    // Being in the same folder keeps the rename within one file system, and the ".tmp" ending
    // keeps a half-written envelope out of pendingEnvelopes.
    const auto temporary = target.parent_path() / ("." + target.filename().string() + ".tmp");
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // Closed explicitly, because buffered data may fail to reach the drive only at this point;
        // the destructor would hide that failure.
        out.close();
        if (out.fail())
        {
            fs::remove(temporary, ec);
            return false;
        }
    }
    ::chmod(temporary.c_str(), 0600);
    fs::rename(temporary, target, ec);
    if (!ec)
        return true;
    fs::remove(temporary, ec);
    return false;
}

void appendItem(std::string& envelope, json header, const std::string& payload)
{
    // The byte length lets a reader find the end of a payload that itself contains line breaks, as
    // attachments may.
    header["length"] = payload.size();
    envelope += header.dump();
    envelope += '\n';
    envelope += payload;
    envelope += '\n';
}

const char* levelText(Level level)
{
    switch (level)
    {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
    case Level::fatal: return "fatal";
    }
    return "info";
}

} // namespace

//--------------------------------------------------------------------------------------------------------------

Client::Client(ClientOptions options) : opts(std::move(options)) {}

Client::~Client() { close(); }

// As long as a real id, 32 digits, so callers can compare against it to see that nothing was
// stored.
std::string Client::nilId() { return std::string(32, '0'); }

json Client::messageEvent(Level level, const std::string& logger, const std::string& message)
{
    json event{ { "level", levelText(level) }, { "message", { { "formatted", message } } } };
    if (!logger.empty())
        event["logger"] = logger;
    return event;
}

int Client::start()
{
    std::error_code ec;
    if (opts.databasePath.empty())
        return 1;
    pending = opts.databasePath / "pending";
    fs::create_directories(pending, ec);
    if (ec)
    {
        spdlog::error("Crash reports: unable to create {}: {}", pending.string(), ec.message());
        return 1;
    }
    ::chmod(opts.databasePath.c_str(), 0700);
    // With an empty address dsn stays unset, and uploadAllowed then refuses every upload while
    // records are still stored.
    if (!opts.dsn.empty())
    {
        dsn = Dsn::parse(opts.dsn);
        if (!dsn)
        {
            spdlog::error("Crash reports: the project address is not valid");
            return 1;
        }
    }

    if (opts.startingConsent != Consent::unknown)
        writeAtomically(opts.databasePath / "user-consent", opts.startingConsent == Consent::given ? "1\n" : "0\n");
    const auto stored = readAll(opts.databasePath / "user-consent");
    {
        std::lock_guard guard(lock);
        // The option wins even if writing it failed. Otherwise only the first character of the
        // file counts, so "1\n" is given, "0\n" is revoked, and an empty or missing file is
        // unknown.
        consentState = opts.startingConsent != Consent::unknown ? opts.startingConsent
                       : stored.rfind("1", 0) == 0              ? Consent::given
                       : stored.rfind("0", 0) == 0              ? Consent::revoked
                                                                : Consent::unknown;
        started = true;
        stopping = false;
    }

    // Runs after the lock is released, since writeEnvelope takes it, and after consent is settled,
    // since a refusal discards the records. The worker starts last and so finds the converted
    // envelopes in its first round.
    convertCrashRecords();
    updateCrashState();
    installCrashHandler();
    if (opts.autoSessionTracking)
        sendSession(false);
    worker = std::thread([this] { workerLoop(); });
    return 0;
}

void Client::close()
{
    {
        // Returning here makes a second close, or one after a failed start, do nothing. The scope
        // ends before the calls below because they lock again.
        std::lock_guard guard(lock);
        if (!started)
            return;
    }
    removeCrashHandler();
    if (opts.autoSessionTracking)
        sendSession(true);
    // Must come before stopping is set: flush does not wait once it is, and the worker leaves its
    // loop without sending.
    flush(opts.shutdownTimeout);
    {
        std::lock_guard guard(lock);
        stopping = true;
        started = false;
    }
    abortUpload->store(true); // an upload still running past the time-out is abandoned, its record kept
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void Client::setUser(json newUser)
{
    {
        std::lock_guard guard(lock);
        user = std::move(newUser);
        // Before the start the user is only remembered; start arms the crash record with it. Later
        // changes need a new record, because the user is already baked into the prepared JSON
        // text.
        if (!started)
            return;
    }
    updateCrashState();
}

Consent Client::consent() const
{
    std::lock_guard guard(lock);
    return started ? consentState : Consent::unknown;
}

void Client::setConsent(Consent value)
{
    {
        std::lock_guard guard(lock);
        if (!started || value == Consent::unknown)
            return;
        consentState = value;
        // Set under the lock and tested by the worker's wait, so a request made while the worker
        // is busy is not lost but starts another round.
        wakeRequested = true;
    }
    writeAtomically(opts.databasePath / "user-consent", value == Consent::given ? "1\n" : "0\n");
    wake.notify_all();
}

// The caller holds the lock. Unknown consent allows uploads only when consent is not required.
bool Client::uploadAllowed() const
{
    // A stored refusal always holds; where consent is required, only a given one opens the way.
    if (!dsn || consentState == Consent::revoked)
        return false;
    return !opts.requireUserConsent || consentState == Consent::given;
}

std::vector<fs::path> Client::pendingEnvelopes() const
{
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(pending, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".envelope" && it->is_regular_file(ec))
            found.emplace_back(it->last_write_time(ec), it->path());
    // Sorts by modification time, then by path on a tie. This oldest-first order serves both the
    // trimming and the sending.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

void Client::writeEnvelope(const std::string& id, const std::string& envelope)
{
    if (!writeAtomically(pending / (id + ".envelope"), envelope))
    {
        spdlog::error("Crash reports: unable to store record {}", id);
        return;
    }
    auto all = pendingEnvelopes();
    std::error_code ec;
    // Removes just the surplus from the front: with 53 files and a limit of 50, the test holds for
    // i = 0, 1 and 2. The envelope just written counts too, so a limit of 0 keeps nothing.
    for (size_t i = 0; all.size() > opts.maxPendingRecords + i; ++i)
        fs::remove(all[i], ec);
    {
        std::lock_guard guard(lock);
        wakeRequested = true;
    }
    wake.notify_all();
}

namespace
{
// Copies of the attachment files in a working folder of the event, for the hook to change.
Hint copyAttachments(const std::vector<fs::path>& sources, const fs::path& work)
{
    Hint hint;
    std::error_code ec;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        if (!fs::is_regular_file(sources[i], ec))
            continue;
        // A numbered subfolder per source keeps files of the same name from different folders
        // apart while preserving the name that is sent.
        const auto copy = work / std::to_string(i) / sources[i].filename();
        fs::create_directories(copy.parent_path(), ec);
        if (!ec && fs::copy_file(sources[i], copy, fs::copy_options::overwrite_existing, ec) && !ec)
            hint.attachments.push_back(copy);
    }
    return hint;
}

std::string eventEnvelope(const json& event, const std::string& id, const std::string& dsnText, const Hint& hint)
{
    json header{ { "event_id", id }, { "sent_at", isoTime(std::chrono::system_clock::now()) } };
    if (!dsnText.empty())
        header["dsn"] = dsnText;
    std::string envelope = header.dump() + "\n";
    appendItem(envelope, { { "type", "event" } }, event.dump());
    std::error_code ec;
    // Checked again here because the hook may have deleted a copy or altered the list; an entry
    // that is no longer a regular file is skipped.
    for (const auto& file : hint.attachments)
        if (fs::is_regular_file(file, ec))
            appendItem(envelope, { { "type", "attachment" }, { "filename", file.filename().string() } }, readAll(file));
    return envelope;
}

// The signal number the crash handler wrote into the record; nothing when the record is not an object or its
// "signal" is missing or not a number of the int range.
std::optional<int> signalOf(const json& event)
{
    if (!event.is_object())
        return std::nullopt;
    const auto it = event.find("signal");
    if (it == event.end())
        return std::nullopt;
    // Tested first because the library also counts unsigned values as integers, and one beyond the
    // int64 range would be misread by the branch below.
    if (it->is_number_unsigned())
    {
        const auto n = it->get<std::uint64_t>();
        return n <= static_cast<std::uint64_t>(INT_MAX) ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
    }
    if (it->is_number_integer())
    {
        const auto n = it->get<std::int64_t>();
        return n >= INT_MIN && n <= INT_MAX ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
    }
    return std::nullopt;
}

// The record's "event_id" when it is an id as this client makes them (32 hexadecimal digits); empty otherwise.
std::string eventIdOf(const json& event)
{
    const auto it = event.find("event_id");
    if (it == event.end() || !it->is_string())
        return {};
    const auto& id = it->get_ref<const std::string&>();
    const bool hex = id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                     });
    return hex ? id : std::string();
}

std::string signalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal " + std::to_string(signal);
    }
}
} // namespace

std::string Client::captureEvent(json event)
{
    const auto id = newId();
    {
        std::lock_guard guard(lock);
        // Only a refusal drops the event. With consent still unknown it is stored and waits for a
        // decision.
        if (!started || consentState == Consent::revoked || !event.is_object())
            return nilId();
        // Replaces an id supplied by the caller, whereas an existing timestamp or user is kept.
        event["event_id"] = id;
        if (!event.contains("timestamp"))
            event["timestamp"] = isoTime(std::chrono::system_clock::now());
        event["platform"] = "native";
        if (!opts.release.empty())
            event["release"] = opts.release;
        if (user.is_object() && !event.contains("user"))
            event["user"] = user;
    }
    const auto work = opts.databasePath / ("tmp-" + id);
    auto hint = copyAttachments(opts.attachments, work);
    // Called without the lock, so a slow hook does not hold up the worker, and the hook may itself
    // use methods that lock.
    if (opts.beforeSend)
        event = opts.beforeSend(std::move(event), hint);
    std::error_code ec;
    if (event.is_null())
    {
        fs::remove_all(work, ec);
        return nilId();
    }
    const auto envelope = eventEnvelope(event, id, opts.dsn, hint);
    fs::remove_all(work, ec);
    writeEnvelope(id, envelope);
    return id;
}

void Client::convertCrashRecords()
{
    std::error_code ec;
    // Collected before any is handled, since handling adds envelopes to this folder and removes
    // records from it.
    std::vector<fs::path> records;
    for (fs::directory_iterator it(pending, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".crash")
            records.push_back(it->path());

    for (const auto& record : records)
    {
        const auto eventFile = record / "event.json";
        const auto text = readAll(eventFile);
        // The nesting is checked before parsing. A rejected text becomes null, and a parse error
        // gives a discarded value instead of an exception; signalOf refuses both, as neither is an
        // object.
        auto event = findJsonNestingBeyond(text) ? json() : json::parse(text, nullptr, false);
        const auto signal = signalOf(event);
        if (!signal)
        {
            spdlog::error("Crash reports: the record {} is unreadable; it is removed", record.filename().string());
        }
        else if (consentState != Consent::revoked)
        {
            // The bare number only served the handler. On Linux, 11 becomes an exception of type
            // "SIGSEGV" with the value "Fatal signal 11".
            event.erase("signal");
            event["exception"] = {
                { "values",
                  json::array({ { { "type", signalName(*signal) },
                                  { "value", "Fatal signal " + std::to_string(*signal) },
                                  { "mechanism", { { "type", "signalhandler" }, { "handled", false } } } } }) }
            };
            // The handler records no time, so the moment event.json was last written stands for
            // the time of the crash.
            const auto written = fs::last_write_time(eventFile, ec);
            if (!ec)
                event["timestamp"] = isoTime(std::chrono::file_clock::to_sys(written));

            // The copies the handler made are named "<index>_<name>"; the hook works on them in place.
            Hint hint;
            const auto work = record / "attachments";
            std::vector<fs::path> copies;
            for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec))
                copies.push_back(it->path());
            std::sort(copies.begin(), copies.end());
            for (const auto& copy : copies)
            {
                const auto name = copy.filename().string();
                // Only the first underscore separates the index, so "0_my_log.txt" becomes
                // "my_log.txt". If the rename fails, the copy is sent under its prefixed name.
                const auto underscore = name.find('_');
                const auto renamed =
                    copy.parent_path() / (underscore == std::string::npos ? name : name.substr(underscore + 1));
                fs::rename(copy, renamed, ec);
                hint.attachments.push_back(ec ? copy : renamed);
            }
            if (opts.beforeSend)
                event = opts.beforeSend(std::move(event), hint);
            if (!event.is_null())
            {
                // The id names the stored envelope: one of another form is replaced, never used as a file name.
                auto id = eventIdOf(event);
                if (id.empty())
                {
                    id = newId();
                    event["event_id"] = id;
                }
                writeEnvelope(id, eventEnvelope(event, id, opts.dsn, hint));
            }
        }
        // Done on every path, whether the record was unreadable, refused, dropped by the hook or
        // converted, so that the next start does not handle it again.
        fs::remove_all(record, ec);
    }
}

void Client::updateCrashState()
{
    // Each arming gets a fresh id and folder name; the folder itself is created only if a crash
    // happens.
    const auto id = newId();
    CrashRecordPlan plan;
    plan.folder = pending / (id + ".crash");

    json prefix{ { "event_id", id }, { "level", "fatal" }, { "platform", "native" } };
    {
        std::lock_guard state(lock);
        if (!opts.release.empty())
            prefix["release"] = opts.release;
        if (user.is_object())
            prefix["user"] = user;
    }
    plan.eventPrefix = prefix.dump();
    // For example {"level":"fatal"} becomes {"level":"fatal","signal": and the handler adds 11 and
    // the brace. The comma is valid because the object always has members.
    plan.eventPrefix.pop_back(); // the closing brace; the handler appends the signal number and closes it
    plan.eventPrefix += ",\"signal\":";
    // The index prefix keeps attachments of the same name apart in the one folder;
    // convertCrashRecords strips it again.
    for (size_t i = 0; i < opts.attachments.size(); ++i)
        plan.attachments.emplace_back(opts.attachments[i],
                                      plan.folder / "attachments"
                                          / (std::to_string(i) + "_" + opts.attachments[i].filename().string()));
    armCrashRecord(plan);
}

void Client::sendSession(bool ending)
{
    if (opts.release.empty())
        return;
    const auto now = std::chrono::system_clock::now();
    json session;
    {
        std::lock_guard guard(lock);
        if (!ending)
        {
            sessionId = newId();
            sessionStarted = isoTime(now);
            // A steady clock measures the duration, so changes to the system time during the
            // session do not distort it.
            sessionStart = std::chrono::steady_clock::now();
        }
        // An ending without an opened session has nothing to report.
        if (sessionId.empty())
            return;
        session = { { "sid", sessionId },
                    { "init", !ending },
                    { "started", sessionStarted },
                    { "timestamp", isoTime(now) },
                    { "status", ending ? "exited" : "ok" },
                    { "errors", 0 },
                    { "attrs", { { "release", opts.release } } } };
        if (ending)
            session["duration"] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sessionStart).count();
        if (user.is_object() && user.contains("id"))
            session["did"] = user["id"];
    }
    std::string envelope = json{ { "sent_at", isoTime(now) } }.dump() + "\n";
    appendItem(envelope, { { "type", "session" } }, session.dump());
    // Stored under an id of its own rather than the session's, as the opening and the ending share
    // one "sid" and the second file would otherwise replace the first.
    writeEnvelope(newId(), envelope);
}

bool Client::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    // With no worker to wait for, the answer is simply whether the folder is empty.
    if (!worker.joinable() || stopping)
        return pendingEnvelopes().empty();
    // One whole round of the worker after this call: a round already running may have passed records.
    const auto wanted = rounds + (busy ? 2 : 1);
    wakeRequested = true;
    wake.notify_all();
    // Waiting releases the lock, which the worker needs to finish its round.
    idle.wait_for(guard, timeout, [&] { return rounds >= wanted; });
    return !uploadAllowed() || pendingEnvelopes().empty();
}

void Client::workerLoop()
{
    std::unique_lock guard(lock);
    for (;;)
    {
        // The wait also ends after 60 seconds without a request, which is what retries envelopes
        // left by a failed upload.
        wake.wait_for(guard, std::chrono::seconds(60), [this] { return stopping || wakeRequested; });
        if (stopping)
            break;
        wakeRequested = false;
        if (!uploadAllowed())
        {
            // A round without permission still counts, so that flush returns at once instead of
            // waiting out its time-out.
            ++rounds;
            idle.notify_all();
            continue;
        }
        busy = true;
        // Copied under the lock, which is then released so that capturing events does not wait for
        // the network.
        const auto target = *dsn;
        const auto proxy = opts.proxy;
        guard.unlock();
        for (const auto& file : pendingEnvelopes())
        {
            {
                std::lock_guard check(lock);
                // Asked again before each file, so that consent withdrawn during a round stops the
                // remaining uploads.
                if (stopping || !uploadAllowed())
                    break;
            }
            const auto result = postEnvelope(target, proxy, readAll(file), *abortUpload);
            // A retry result ends the round and leaves this file and the later ones for the next.
            // With any other result the file is deleted.
            if (result == UploadResult::retry)
                break;
            std::error_code ec;
            fs::remove(file, ec);
        }
        guard.lock();
        busy = false;
        ++rounds;
        idle.notify_all();
    }
    busy = false;
    idle.notify_all();
}
} // namespace VACore::CrashReports

#include "vacore/Sentry/CrashReportClient.h"

#include "platform/Text.h"

#include <spdlog/spdlog.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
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
constexpr const char* clientName = "veltrane-crash-reports/1.0";

std::string newId()
{
    uuid_t raw;
    uuid_generate_random(raw);
    return platform::hexEncode(raw, sizeof raw);
}

std::string isoTime(std::chrono::system_clock::time_point when)
{
    const auto t = std::chrono::system_clock::to_time_t(when);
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
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written beside the target and renamed over it, so that a reader never sees half a file.
bool writeAtomically(const fs::path& target, const std::string& content)
{
    const auto temporary = target.parent_path() / ("." + target.filename().string() + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
            return false;
    }
    ::chmod(temporary.c_str(), 0600);
    std::error_code ec;
    fs::rename(temporary, target, ec);
    return !ec;
}

void appendItem(std::string& envelope, json header, const std::string& payload)
{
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
    case Level::debug:
        return "debug";
    case Level::info:
        return "info";
    case Level::warning:
        return "warning";
    case Level::error:
        return "error";
    case Level::fatal:
        return "fatal";
    }
    return "info";
}

//--------------------------------------------------------------------------------------------------------------
// Upload over libcurl.

enum class UploadResult
{
    sent,
    rejected, // the service refused the record for good
    retry
};

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

int abortCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

UploadResult post(const Dsn& dsn, const std::string& proxy, const std::string& body, std::atomic<bool>& abort)
{
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return UploadResult::retry;
    curl_slist* rawHeaders = nullptr;
    rawHeaders = curl_slist_append(rawHeaders, "Content-Type: application/x-sentry-envelope");
    rawHeaders = curl_slist_append(rawHeaders, dsn.authHeader().c_str());
    rawHeaders = curl_slist_append(rawHeaders, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(rawHeaders, &curl_slist_free_all);

    const auto url = dsn.envelopeUrl();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, clientName);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discardBody);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &abortCheck);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abort);
    if (!proxy.empty())
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    else
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // no proxy from the environment either

    const auto code = curl_easy_perform(c);
    if (code != CURLE_OK)
    {
        spdlog::warn("Crash report not sent: {}", curl_easy_strerror(code));
        return UploadResult::retry;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300)
        return UploadResult::sent;
    if (status >= 400 && status < 500 && status != 429)
    {
        spdlog::warn("Crash report refused by the service: HTTP {}", status);
        return UploadResult::rejected;
    }
    return UploadResult::retry;
}

//--------------------------------------------------------------------------------------------------------------
// The crash handler. Everything it needs is prepared beforehand in fixed buffers; in the handler only
// async-signal-safe calls are made.

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t maxCrashAttachments = 8;

struct CrashBuffers
{
    char folder[PATH_MAX];            // pending/<id>.crash
    char attachmentsFolder[PATH_MAX]; // pending/<id>.crash/attachments
    char eventTemporary[PATH_MAX];    // pending/<id>.crash/event.json.tmp
    char eventFile[PATH_MAX];         // pending/<id>.crash/event.json
    char eventPrefix[8192];           // the event's JSON up to the signal number
    char attachmentSources[maxCrashAttachments][PATH_MAX];
    char attachmentCopies[maxCrashAttachments][PATH_MAX];
    size_t attachmentCount;
};

CrashBuffers crashBuffers[2];
std::atomic<int> activeCrashBuffer{-1};
std::atomic_flag crashing = ATOMIC_FLAG_INIT;
struct sigaction previousActions[NSIG];
bool handlerInstalled = false;
char alternateStack[1 << 16];

void writeText(int fd, const char* text)
{
    size_t length = std::strlen(text);
    while (length > 0)
    {
        const auto n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void copyInHandler(const char* from, const char* to)
{
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0)
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(in, buffer, sizeof buffer)) > 0)
            if (::write(out, buffer, static_cast<size_t>(n)) != n)
                break;
        ::close(out);
    }
    ::close(in);
}

void onCrash(int signal, siginfo_t*, void*)
{
    const int index = activeCrashBuffer.load();
    if (index >= 0 && !crashing.test_and_set())
    {
        const CrashBuffers& b = crashBuffers[index];
        ::mkdir(b.folder, 0700);
        ::mkdir(b.attachmentsFolder, 0700);
        for (size_t i = 0; i < b.attachmentCount; ++i)
            copyInHandler(b.attachmentSources[i], b.attachmentCopies[i]);
        const int fd = ::open(b.eventTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            char number[16];
            int n = signal, at = sizeof number - 1;
            number[at] = '\0';
            do
                number[--at] = static_cast<char>('0' + n % 10);
            while ((n /= 10) > 0 && at > 0);
            writeText(fd, b.eventPrefix);
            writeText(fd, number + at);
            writeText(fd, "}");
            ::close(fd);
            ::rename(b.eventTemporary, b.eventFile);
        }
    }
    // Hand the signal on: the previous handler or the default action ends the process.
    ::sigaction(signal, &previousActions[signal], nullptr);
    ::raise(signal);
}

bool copyText(char* target, size_t size, const std::string& text)
{
    if (text.size() + 1 > size)
        return false;
    std::memcpy(target, text.c_str(), text.size() + 1);
    return true;
}

void installCrashHandler()
{
    if (handlerInstalled)
        return;
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_sigaction = &onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : crashSignals)
        ::sigaction(s, &action, &previousActions[s]);
    handlerInstalled = true;
}

void removeCrashHandler()
{
    activeCrashBuffer.store(-1);
    if (!handlerInstalled)
        return;
    for (int s : crashSignals)
        ::sigaction(s, &previousActions[s], nullptr);
    handlerInstalled = false;
}
} // namespace

//--------------------------------------------------------------------------------------------------------------

std::optional<Dsn> Dsn::parse(const std::string& text)
{
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    Dsn dsn;
    dsn.scheme = text.substr(0, schemeEnd);
    if (dsn.scheme != "https" && dsn.scheme != "http")
        return std::nullopt;
    const auto rest = text.substr(schemeEnd + 3);
    const auto at = rest.find('@');
    const auto slash = rest.find('/', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || slash == std::string::npos || at == 0)
        return std::nullopt;
    dsn.publicKey = rest.substr(0, at);
    if (const auto colon = dsn.publicKey.find(':'); colon != std::string::npos)
        dsn.publicKey.resize(colon); // a secret part is not used
    auto hostPort = rest.substr(at + 1, slash - at - 1);
    if (const auto colon = hostPort.rfind(':'); colon != std::string::npos && hostPort.find(']', colon) == std::string::npos)
    {
        const auto portText = hostPort.substr(colon + 1);
        if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5)
            return std::nullopt;
        dsn.port = std::stoi(portText);
        hostPort.resize(colon);
    }
    dsn.host = hostPort;
    auto path = rest.substr(slash); // "/prefix/project"
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const auto lastSlash = path.rfind('/');
    dsn.projectId = path.substr(lastSlash + 1);
    dsn.pathPrefix = path.substr(0, lastSlash);
    if (dsn.host.empty() || dsn.projectId.empty() || dsn.publicKey.empty()
        || dsn.publicKey.find_first_of(" ,\r\n") != std::string::npos)
        return std::nullopt;
    return dsn;
}

std::string Dsn::envelopeUrl() const
{
    std::string url = scheme + "://" + host;
    if (port != 0)
        url += ":" + std::to_string(port);
    return url + pathPrefix + "/api/" + projectId + "/envelope/";
}

std::string Dsn::authHeader() const
{
    return "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=" + std::string(clientName) + ", sentry_key=" + publicKey;
}

//--------------------------------------------------------------------------------------------------------------

Client::Client(ClientOptions options) : opts(std::move(options)) {}

Client::~Client() { close(); }

std::string Client::nilId() { return std::string(32, '0'); }

json Client::messageEvent(Level level, const std::string& logger, const std::string& message)
{
    json event{{"level", levelText(level)}, {"message", {{"formatted", message}}}};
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
    if (!opts.dsn.empty())
    {
        dsn = Dsn::parse(opts.dsn);
        if (!dsn)
        {
            spdlog::error("Crash reports: the project address is not valid");
            return 1;
        }
    }

    const auto stored = readAll(opts.databasePath / "user-consent");
    {
        std::lock_guard guard(lock);
        consentState = stored.rfind("1", 0) == 0 ? Consent::given : stored.rfind("0", 0) == 0 ? Consent::revoked : Consent::unknown;
        started = true;
        stopping = false;
    }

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
        std::lock_guard guard(lock);
        if (!started)
            return;
    }
    removeCrashHandler();
    if (opts.autoSessionTracking)
        sendSession(true);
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
        wakeRequested = true;
    }
    writeAtomically(opts.databasePath / "user-consent", value == Consent::given ? "1\n" : "0\n");
    wake.notify_all();
}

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
        const auto copy = work / std::to_string(i) / sources[i].filename();
        fs::create_directories(copy.parent_path(), ec);
        if (!ec && fs::copy_file(sources[i], copy, fs::copy_options::overwrite_existing, ec) && !ec)
            hint.attachments.push_back(copy);
    }
    return hint;
}

std::string eventEnvelope(const json& event, const std::string& id, const std::string& dsnText, const Hint& hint)
{
    json header{{"event_id", id}, {"sent_at", isoTime(std::chrono::system_clock::now())}};
    if (!dsnText.empty())
        header["dsn"] = dsnText;
    std::string envelope = header.dump() + "\n";
    appendItem(envelope, {{"type", "event"}}, event.dump());
    std::error_code ec;
    for (const auto& file : hint.attachments)
        if (fs::is_regular_file(file, ec))
            appendItem(envelope, {{"type", "attachment"}, {"filename", file.filename().string()}}, readAll(file));
    return envelope;
}

std::string signalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal " + std::to_string(signal);
    }
}

std::mutex crashStateLock;
} // namespace

std::string Client::captureEvent(json event)
{
    const auto id = newId();
    {
        std::lock_guard guard(lock);
        if (!started || consentState == Consent::revoked || !event.is_object())
            return nilId();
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
    std::vector<fs::path> records;
    for (fs::directory_iterator it(pending, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".crash")
            records.push_back(it->path());

    for (const auto& record : records)
    {
        const auto eventFile = record / "event.json";
        auto event = json::parse(readAll(eventFile), nullptr, false);
        if (event.is_object() && consentState != Consent::revoked)
        {
            const int signal = event.value("signal", 0);
            event.erase("signal");
            event["exception"] = {{"values",
                                   json::array({{{"type", signalName(signal)},
                                                 {"value", "Fatal signal " + std::to_string(signal)},
                                                 {"mechanism", {{"type", "signalhandler"}, {"handled", false}}}}})}};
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
                const auto underscore = name.find('_');
                const auto renamed = copy.parent_path() / (underscore == std::string::npos ? name : name.substr(underscore + 1));
                fs::rename(copy, renamed, ec);
                hint.attachments.push_back(ec ? copy : renamed);
            }
            if (opts.beforeSend)
                event = opts.beforeSend(std::move(event), hint);
            if (!event.is_null())
                writeEnvelope(event.value("event_id", newId()), eventEnvelope(event, event.value("event_id", ""), opts.dsn, hint));
        }
        fs::remove_all(record, ec);
    }
}

void Client::updateCrashState()
{
    std::lock_guard guard(crashStateLock);
    const int next = activeCrashBuffer.load() == 0 ? 1 : 0;
    CrashBuffers& b = crashBuffers[next];
    const auto id = newId();
    const auto folder = pending / (id + ".crash");

    json prefix{{"event_id", id}, {"level", "fatal"}, {"platform", "native"}};
    {
        std::lock_guard state(lock);
        if (!opts.release.empty())
            prefix["release"] = opts.release;
        if (user.is_object())
            prefix["user"] = user;
    }
    auto text = prefix.dump();
    text.pop_back(); // the closing brace; the handler appends the signal number and closes it
    text += ",\"signal\":";

    bool ok = copyText(b.folder, sizeof b.folder, folder.string())
              && copyText(b.attachmentsFolder, sizeof b.attachmentsFolder, (folder / "attachments").string())
              && copyText(b.eventTemporary, sizeof b.eventTemporary, (folder / "event.json.tmp").string())
              && copyText(b.eventFile, sizeof b.eventFile, (folder / "event.json").string())
              && copyText(b.eventPrefix, sizeof b.eventPrefix, text);
    b.attachmentCount = 0;
    for (size_t i = 0; ok && i < opts.attachments.size() && b.attachmentCount < maxCrashAttachments; ++i)
    {
        const auto copy = folder / "attachments" / (std::to_string(i) + "_" + opts.attachments[i].filename().string());
        if (copyText(b.attachmentSources[b.attachmentCount], PATH_MAX, opts.attachments[i].string())
            && copyText(b.attachmentCopies[b.attachmentCount], PATH_MAX, copy.string()))
            ++b.attachmentCount;
    }
    activeCrashBuffer.store(ok ? next : -1);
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
            sessionStart = std::chrono::steady_clock::now();
        }
        if (sessionId.empty())
            return;
        session = {{"sid", sessionId},
                   {"init", !ending},
                   {"started", sessionStarted},
                   {"timestamp", isoTime(now)},
                   {"status", ending ? "exited" : "ok"},
                   {"errors", 0},
                   {"attrs", {{"release", opts.release}}}};
        if (ending)
            session["duration"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - sessionStart).count();
        if (user.is_object() && user.contains("id"))
            session["did"] = user["id"];
    }
    std::string envelope = json{{"sent_at", isoTime(now)}}.dump() + "\n";
    appendItem(envelope, {{"type", "session"}}, session.dump());
    writeEnvelope(newId(), envelope);
}

bool Client::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    if (!worker.joinable() || stopping)
        return pendingEnvelopes().empty();
    // One whole round of the worker after this call: a round already running may have passed records.
    const auto wanted = rounds + (busy ? 2 : 1);
    wakeRequested = true;
    wake.notify_all();
    idle.wait_for(guard, timeout, [&] { return rounds >= wanted; });
    return !uploadAllowed() || pendingEnvelopes().empty();
}

void Client::workerLoop()
{
    std::unique_lock guard(lock);
    for (;;)
    {
        wake.wait_for(guard, std::chrono::seconds(60), [this] { return stopping || wakeRequested; });
        if (stopping)
            break;
        wakeRequested = false;
        if (!uploadAllowed())
        {
            ++rounds;
            idle.notify_all();
            continue;
        }
        busy = true;
        const auto target = *dsn;
        const auto proxy = opts.proxy;
        guard.unlock();
        for (const auto& file : pendingEnvelopes())
        {
            {
                std::lock_guard check(lock);
                if (stopping || !uploadAllowed())
                    break;
            }
            const auto result = post(target, proxy, readAll(file), *abortUpload);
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

#include "vacore/Sentry/Sentry.h"
#include "testsupport/AsNobody.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LogCapture.h"
#include "testsupport/LoopbackReceiver.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>

using Orvane::Sentry;
using testsupport::LoopbackReceiver;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;
using VACore::CrashReports::Client;
using VACore::CrashReports::Hint;
using VACore::CrashReports::json;
namespace fs = std::filesystem;

namespace
{
using ScopedEnv = testsupport::ScopedEnvironment;

// One part of an envelope: its JSON header line and the raw bytes that follow, left unparsed
// because an attachment need not be JSON.
struct Item
{
    json header;
    std::string payload;
};

struct Envelope
{
    json header;
    std::vector<Item> items;

    // Gives the first item of that type, or null if there is none. The pointer refers into items,
    // so it must not outlive the envelope or a change to the vector.
    const Item* find(const std::string& type) const
    {
        for (const auto& item : items)
            if (item.header.value("type", "") == type)
                return &item;
        return nullptr;
    }
};

// Reads a header line, then repeated pairs of item header line and payload. The payload is cut by
// its stated length and not at a newline, so log attachments with many lines survive. Malformed
// JSON or a missing length throws, which fails the calling test.
Envelope parseEnvelope(const std::string& body)
{
    Envelope envelope;
    auto lineEnd = body.find('\n');
    envelope.header = json::parse(body.substr(0, lineEnd));
    size_t at = lineEnd + 1;
    while (at < body.size())
    {
        lineEnd = body.find('\n', at);
        Item item;
        item.header = json::parse(body.substr(at, lineEnd - at));
        const auto length = item.header.at("length").get<size_t>();
        item.payload = body.substr(lineEnd + 1, length);
        envelope.items.push_back(item);
        // Steps over the header's newline, the payload and the newline after it. For the body
        // {}\n{"length":2}\nhi\n the item header ends at 15, the payload starts at 16, and the
        // next position is 15 + 1 + 2 + 1 = 19, the body's size, so the loop ends. It ends the
        // same way if the final newline is absent.
        at = lineEnd + 1 + length + 1;
    }
    return envelope;
}

// Goes into the DSN as its key part; the same text is later looked for in the x-sentry-auth
// header.
const std::string key = "0123456789abcdef0123456789abcdef";

class SentryTest : public ::testing::Test
{
protected:
    // Must stay the first member: the two environment overrides below build their paths from it,
    // and members are destroyed in reverse order, so the folder outlives them.
    TempFolder tmp;
    ScopedEnv appSupport{ "VA_APP_SUPPORT_DIR", (tmp / "config/Veltrane Audio").string() };
    ScopedEnv home{ "HOME", (tmp / "home/sampleuser").string() };
    // A process-wide object, so whatever one test leaves in it is seen by the next.
    Sentry& sentry = Sentry::getInstance();

    // Runs before the members are destroyed, so reporting stops while its folder still exists.
    // Some tests have already called shutdown, and others never start a client, so shutdown has to
    // accept both.
    void TearDown() override { sentry.shutdown(); }

    Sentry::Options optionsFor(const LoopbackReceiver& receiver) const
    {
        Sentry::Options options;
        options.dsn = "http://" + key + "@127.0.0.1:" + std::to_string(receiver.port()) + "/42";
        options.databasePath = juce::File(juce::String((tmp / "reports").string()));
        return options;
    }

    // Parses every request body as an envelope, in the order the receiver lists them, so an index
    // here matches one in requests().
    std::vector<Envelope> received(const LoopbackReceiver& receiver) const
    {
        std::vector<Envelope> out;
        for (const auto& r : receiver.requests())
            out.push_back(parseEnvelope(r.body));
        return out;
    }

    // Counts the direct entries of the pending folder, files and directories alike. A folder that
    // does not exist sets ec and gives 0 instead of throwing.
    size_t pendingFiles() const
    {
        size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(tmp / "reports/pending", ec), end; !ec && it != end; it.increment(ec))
            ++n;
        return n;
    }
};
} // namespace

TEST_F(SentryTest, OptionsStartWithTheirDefaults)
{
    const Sentry::Options options;
    EXPECT_TRUE(options.requireUserConsent);
    EXPECT_EQ(options.name, "veltrane-app");
    EXPECT_EQ(options.version, "3.4.17");
    EXPECT_TRUE(options.handlerPath.isEmpty());
    // The default folder follows VA_APP_SUPPORT_DIR, which the fixture has pointed into the
    // temporary folder before this object is built.
    EXPECT_EQ(options.databasePath.getFullPathName().toStdString(),
              (tmp / "config/Veltrane Audio/CrashReports").string());
    EXPECT_TRUE(options.attachments.empty());
    EXPECT_TRUE(options.proxyHost.isEmpty());
    EXPECT_EQ(options.proxyPort, -1);

    EXPECT_TRUE(options.dsn.startsWith("https://5b1e9a3c70f4d2e86a9c1b3e5d7f0a24@")) << options.dsn;
    const auto dsn = VACore::CrashReports::Dsn::parse(options.dsn.toStdString());
    // Stops the test here when parsing fails, since the checks below dereference the optional.
    ASSERT_TRUE(dsn.has_value());
    EXPECT_EQ(dsn->publicKey, "5b1e9a3c70f4d2e86a9c1b3e5d7f0a24");
    EXPECT_FALSE(dsn->host.empty());
    EXPECT_FALSE(dsn->projectId.empty());

    const Sentry::Message message;
    EXPECT_EQ(message.level, 0);
    EXPECT_TRUE(message.extras.empty());
}

TEST_F(SentryTest, InitialiseTranslatesTheOptions)
{
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    // The handler is looked for beside the executable's folder: for /a/bin/app, two parent steps
    // give /a, and the result is /a/Resources/crashpad_handler.
    EXPECT_EQ(sentry.getDefaultCrashpadHandler().getFullPathName().toStdString(),
              (exe.parent_path().parent_path() / "Resources/crashpad_handler").string());

    // A proxy is used only when both halves are set. A host with port -1, or a port with no host,
    // must come out as an empty proxy rather than as half an address.
    const struct
    {
        juce::String host;
        int port;
        std::string proxy;
    } proxies[] = { { "proxy.local", -1, "" }, { "", 8080, "" }, { "proxy.local", 8080, "proxy.local:8080" } };
    // Each pass initialises again with no shutdown between, so a second initialise has to replace
    // the client of the first.
    for (const auto& p : proxies)
    {
        Sentry::Options options;
        options.dsn = "";
        options.databasePath = juce::File(juce::String((tmp / "reports").string()));
        options.name = "Veltrane App";
        options.proxyHost = p.host;
        options.proxyPort = p.port;
        ASSERT_EQ(sentry.initialise(options, false), 0);
        const auto client = sentry.getClient();
        ASSERT_TRUE(client);
        EXPECT_EQ(client->options().proxy, p.proxy) << p.host << ":" << p.port;
        EXPECT_EQ(client->options().handlerPath, sentry.getDefaultCrashpadHandler().getFullPathName().toStdString());
        // The display name "Veltrane App" is expected in release form, lower case with a hyphen,
        // joined by @ to the default version.
        EXPECT_EQ(client->options().release, "veltrane-app@3.4.17");
        EXPECT_EQ(sentry.getReleaseName(), "veltrane-app");
        EXPECT_TRUE(client->options().requireUserConsent);
        EXPECT_FALSE(client->options().autoSessionTracking);
    }

    Sentry::Options own;
    own.dsn = "";
    own.databasePath = juce::File(juce::String((tmp / "reports").string()));
    own.handlerPath = "/opt/handler";
    own.requireUserConsent = false;
    // The second argument of initialise is what reaches the client as autoSessionTracking; the
    // loop above passed false and saw it off.
    ASSERT_EQ(sentry.initialise(own, true), 0);
    EXPECT_EQ(sentry.getClient()->options().handlerPath, "/opt/handler");
    EXPECT_FALSE(sentry.getClient()->options().requireUserConsent);
    EXPECT_TRUE(sentry.getClient()->options().autoSessionTracking);

    Sentry::Options broken = own;
    broken.dsn = "not an address";
    // A DSN that cannot be parsed gives a non-zero result and also leaves no client, although one
    // was running just before. Sending then returns the nil id instead of failing.
    EXPECT_NE(sentry.initialise(broken, false), 0);
    EXPECT_FALSE(sentry.getClient());
    EXPECT_EQ(sentry.sendMessage({ "test", "nothing runs", 2, {} }), Client::nilId());
}

TEST_F(SentryTest, NothingIsSentWithoutConsent)
{
    LoopbackReceiver receiver;
    ASSERT_EQ(sentry.initialise(optionsFor(receiver), false), 0);
    // The state has three values in this test: -1 while the user has not answered, 1 once consent
    // is given and 0 after a refusal.
    EXPECT_EQ(sentry.getConsentState(), -1);

    const auto id = sentry.sendMessage({ "test", "waiting for consent", 2, {} });
    // A real id is returned although nothing may be sent yet, because the message is captured and
    // stored; only the sending waits.
    EXPECT_NE(id, Client::nilId());
    // Absence can only be shown by waiting for a while; a longer time makes the check stricter but
    // slows every run.
    EXPECT_FALSE(receiver.waitFor(1, std::chrono::milliseconds(500)));
    EXPECT_EQ(pendingFiles(), 1u);

    // Consent given later sends what was kept.
    sentry.setConsent(true);
    ASSERT_TRUE(receiver.waitFor(1));
    EXPECT_EQ(sentry.getConsentState(), 1);
    const auto first = received(receiver);
    ASSERT_EQ(first.size(), 1u);
    // The id handed out before consent is the one that arrives, so this is the kept record and not
    // a new one.
    EXPECT_EQ(first[0].header.at("event_id"), id);

    // Revoked: nothing more is captured, and the refusal is kept across starts.
    sentry.setConsent(false);
    EXPECT_EQ(sentry.sendMessage({ "test", "after revoking", 2, {} }), Client::nilId());
    auto options = optionsFor(receiver);
    // Starting again on the same database folder must read the stored refusal back, as no call
    // here sets it a second time.
    ASSERT_EQ(sentry.initialise(options, false), 0);
    EXPECT_EQ(sentry.getConsentState(), 0);

    // A refusal holds even where consent is not required.
    options.requireUserConsent = false;
    // Session tracking is on as well, so a start that ignored the refusal would show up as session
    // envelopes even without the message.
    ASSERT_EQ(sentry.initialise(options, true), 0);
    sentry.sendMessage({ "test", "still refused", 2, {} });
    // Shutting down first gives anything queued its chance to leave before the receiver is
    // watched.
    sentry.shutdown();
    // Waits for a second request because the receiver still counts the one delivered earlier.
    EXPECT_FALSE(receiver.waitFor(2, std::chrono::milliseconds(300)));
    EXPECT_EQ(receiver.requests().size(), 1u);
}

TEST_F(SentryTest, AMessageWithAttachmentsArrivesWithTheAccountNameMasked)
{
    LoopbackReceiver receiver;
    const auto homePath = (tmp / "home/sampleuser").string();
    // Holds the account name twice, once inside the home path and once as a bare word, since only
    // the former is to be masked.
    const std::string live = "opened " + homePath + "/Music/Library\nuser sampleuser logged in\n";
    writeFile(tmp / "logs/qw.log", live);
    writeFile(tmp / "logs/second.log", "second " + homePath + "\n");

    auto options = optionsFor(receiver);
    // The third file is never created; a missing attachment has to be skipped without holding back
    // the message.
    options.attachments = { juce::File(juce::String((tmp / "logs/qw.log").string())),
                            juce::File(juce::String((tmp / "logs/second.log").string())),
                            juce::File(juce::String((tmp / "logs/missing.log").string())) };
    ASSERT_EQ(sentry.initialise(options, false), 0);
    sentry.setConsent(true);
    sentry.setUser("user-guid-1");

    const auto id = sentry.sendMessage(
        { "installer", "Unable to open archive", 2, { { "archive", "a.zip" }, { "step", "unzip" } } });
    ASSERT_TRUE(receiver.waitFor(1));
    const auto requests = receiver.requests();
    EXPECT_EQ(requests[0].requestLine, "POST /api/42/envelope/ HTTP/1.1");
    EXPECT_NE(requests[0].headers.at("x-sentry-auth").find("sentry_key=" + key), std::string::npos);
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-sentry-envelope");

    const auto envelope = parseEnvelope(requests[0].body);
    EXPECT_EQ(envelope.header.at("event_id"), id);
    const auto* eventItem = envelope.find("event");
    ASSERT_NE(eventItem, nullptr);
    const auto event = json::parse(eventItem->payload);
    // Message levels are numbers and arrive as names: 2 is error here, and 3 is fatal in a later
    // test.
    EXPECT_EQ(event.at("level"), "error");
    EXPECT_EQ(event.at("logger"), "installer");
    EXPECT_EQ(event.at("message").at("formatted"), "Unable to open archive");
    EXPECT_EQ(event.at("extra"), (json{ { "archive", "a.zip" }, { "step", "unzip" } }));
    EXPECT_EQ(event.at("user"), (json{ { "id", "user-guid-1" } }));
    EXPECT_EQ(event.at("release"), "veltrane-app@3.4.17");

    std::vector<std::string> names, payloads;
    for (const auto& item : envelope.items)
        if (item.header.at("type") == "attachment")
        {
            names.push_back(item.header.at("filename"));
            payloads.push_back(item.payload);
        }
    // Attachments keep the order of the options and go by file name only. This is asserted before
    // the payloads are indexed, so a short list cannot be read past its end.
    ASSERT_EQ(names, (std::vector<std::string>{ "qw.log", "second.log" }));
    const auto maskedHome = (tmp / "home/USERNAME").string();
    // Masking changes the account folder within the home path and leaves the bare "sampleuser".
    // The masked copy is also written with CRLF line ends, hence the \r\n where the log had \n.
    EXPECT_EQ(payloads[0], "opened " + maskedHome + "/Music/Library\r\nuser sampleuser logged in\r\n");
    EXPECT_EQ(payloads[1], "second " + maskedHome + "\r\n");

    // The live log is never rewritten, and no working copy is left behind.
    EXPECT_EQ(readFile(tmp / "logs/qw.log"), live);
    // Working copies carry names starting with tmp-. Searching backwards from position 0 returns 0
    // only for a name with that prefix.
    for (const auto& entry : fs::directory_iterator(tmp / "reports"))
        EXPECT_NE(entry.path().filename().string().rfind("tmp-", 0), 0u) << entry.path();
}

TEST_F(SentryTest, AMessageWithoutExtrasCarriesNoExtraObject)
{
    LoopbackReceiver receiver;
    auto options = optionsFor(receiver);
    options.requireUserConsent = false;
    ASSERT_EQ(sentry.initialise(options, false), 0);
    // Both the logger and the extras are empty, and each must be left out of the event, not sent
    // as an empty member.
    sentry.sendMessage({ "", "plain", 3, {} });
    ASSERT_TRUE(receiver.waitFor(1));
    // The temporary vector lives until the end of the full expression, so the pointer from find is
    // still valid while the payload is parsed into its own object.
    const auto event = json::parse(received(receiver)[0].find("event")->payload);
    EXPECT_FALSE(event.contains("extra"));
    EXPECT_FALSE(event.contains("logger"));
    EXPECT_EQ(event.at("level"), "fatal");
}

TEST_F(SentryTest, ReportsGoThroughTheConfiguredProxy)
{
    LoopbackReceiver proxy;
    Sentry::Options options;
    // Names under .invalid are reserved and never resolve, so the request can arrive only if the
    // host name was handed to the proxy unresolved.
    options.dsn = "http://" + key + "@crash.invalid/7";
    options.databasePath = juce::File(juce::String((tmp / "reports").string()));
    options.requireUserConsent = false;
    options.proxyHost = "127.0.0.1";
    options.proxyPort = proxy.port();
    ASSERT_EQ(sentry.initialise(options, false), 0);
    sentry.sendMessage({ "test", "via proxy", 1, {} });
    ASSERT_TRUE(proxy.waitFor(1));
    // A proxy is sent the full target URL in the request line, where a direct request carries just
    // the path.
    EXPECT_EQ(proxy.requests()[0].requestLine, "POST http://crash.invalid/api/7/envelope/ HTTP/1.1");
}

TEST_F(SentryTest, RecordsThatCouldNotBeSentWaitForTheNextStart)
{
    // The port is taken from a receiver that is destroyed at the end of the block, so connecting
    // to it should be refused.
    int closedPort = 0;
    {
        LoopbackReceiver gone;
        closedPort = gone.port();
    }
    Sentry::Options options;
    options.dsn = "http://" + key + "@127.0.0.1:" + std::to_string(closedPort) + "/42";
    options.databasePath = juce::File(juce::String((tmp / "reports").string()));
    options.requireUserConsent = false;
    ASSERT_EQ(sentry.initialise(options, false), 0);
    const auto id = sentry.sendMessage({ "test", "kept", 2, {} });
    // Shutdown comes before the file check so that the failed attempt is over. The record must
    // then still be there, named after its event id.
    sentry.shutdown();
    EXPECT_TRUE(fs::exists(tmp / "reports/pending" / (id + ".envelope")));

    LoopbackReceiver receiver;
    // This start requires consent, unlike the first, so the stored record leaves only after
    // setConsent(true).
    ASSERT_EQ(sentry.initialise(optionsFor(receiver), false), 0);
    sentry.setConsent(true);
    ASSERT_TRUE(receiver.waitFor(1));
    EXPECT_EQ(received(receiver)[0].header.at("event_id"), id);
}

TEST_F(SentryTest, SessionsAreReportedOnlyWhenTracked)
{
    LoopbackReceiver receiver;
    auto options = optionsFor(receiver);
    options.requireUserConsent = false;
    ASSERT_EQ(sentry.initialise(options, false), 0);
    sentry.shutdown();
    EXPECT_FALSE(receiver.waitFor(1, std::chrono::milliseconds(300)));

    ASSERT_EQ(sentry.initialise(options, true), 0);
    sentry.shutdown();
    // A tracked run sends two envelopes, one when it starts and one when it shuts down, so both
    // are awaited before the order is compared.
    ASSERT_TRUE(receiver.waitFor(2));
    const auto envelopes = received(receiver);
    std::vector<std::string> statuses;
    for (const auto& e : envelopes)
    {
        const auto* item = e.find("session");
        ASSERT_NE(item, nullptr);
        const auto session = json::parse(item->payload);
        statuses.push_back(session.at("status"));
        EXPECT_EQ(session.at("attrs").at("release"), "veltrane-app@3.4.17");
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{ "ok", "exited" }));
}

TEST_F(SentryTest, ACrashIsRecordedAndSentAtTheNextStart)
{
    const auto homePath = (tmp / "home/sampleuser").string();
    writeFile(tmp / "logs/qw.log", "last line before the crash in " + homePath + "\n");
    Sentry::Options options;
    // The crashing run needs no server: consent is required by default and never given there, so
    // its record stays on disk for the next start.
    options.dsn = "http://" + key + "@127.0.0.1:9/42";
    options.databasePath = juce::File(juce::String((tmp / "reports").string()));
    options.attachments = { juce::File(juce::String((tmp / "logs/qw.log").string())) };

    // The child is a copy of the test program, so each of its paths must end in _exit or a signal;
    // returning would run the remaining tests twice. Code 3 means initialise failed and 4 that the
    // write did not crash.
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (Sentry::getInstance().initialise(options, false) != 0)
            ::_exit(3);
        Sentry::getInstance().setUser("crashed-user");
        // Without volatile the compiler could drop or change the null write, and the child might
        // not end with SIGSEGV.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    // The live log is rewritten by the next run; the record keeps its copy.
    writeFile(tmp / "logs/qw.log", "a new run\n");

    // Created after the fork, so the child never shares its socket.
    LoopbackReceiver receiver;
    auto next = optionsFor(receiver);
    next.attachments = options.attachments;
    next.requireUserConsent = false;
    ASSERT_EQ(sentry.initialise(next, false), 0);
    ASSERT_TRUE(receiver.waitFor(1));
    const auto envelopes = received(receiver);
    ASSERT_EQ(envelopes.size(), 1u);
    const auto event = json::parse(envelopes[0].find("event")->payload);
    EXPECT_EQ(event.at("level"), "fatal");
    // The new run sets no user, so this id can only come from the record of the crashed process.
    EXPECT_EQ(event.at("user").at("id"), "crashed-user");
    EXPECT_EQ(event.at("exception").at("values").at(0).at("type"), "SIGSEGV");
    const auto* attachment = envelopes[0].find("attachment");
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->header.at("filename"), "qw.log");
    // The text is the old log's, which shows that the copy was taken before the file was
    // rewritten, and its home path is masked like that of a message's attachment.
    EXPECT_EQ(attachment->payload, "last line before the crash in " + (tmp / "home/USERNAME").string() + "\r\n");
    sentry.shutdown();
    // Read after shutdown, when sending has finished: a delivered crash record must be removed, or
    // it would go out again at the next start.
    EXPECT_EQ(pendingFiles(), 0u);
}

// Records a crash left are read member by member: one whose members are not of the form the crash handler
// writes is removed with a line in the log, never stops the start, and the readable ones beside it are sent.
TEST_F(SentryTest, UnreadableCrashRecordsAreRemovedAndTheOthersSent)
{
    const std::string goodId = "0123456789abcdef0123456789abcdef";
    // The names matter: those starting with good or id- are the readable ones, and the last loop
    // relies on it. The value 4294967307 is 2^32 + 11, which narrowed to a 32-bit int would pass
    // for signal 11, so it has to be refused by range. A bad event_id alone does not make a record
    // unreadable.
    const std::pair<std::string, std::string> records[] = {
        { "good", R"({"event_id":")" + goodId + R"(","level":"fatal","platform":"native","signal":11})" },
        { "signal-text", R"({"level":"fatal","signal":"11"})" },
        { "signal-array", R"({"signal":[11]})" },
        { "signal-fraction", R"({"signal":1.5})" },
        { "signal-beyond-int", R"({"signal":4294967307})" },
        { "signal-null", R"({"signal":null})" },
        { "no-signal", R"({"level":"fatal"})" },
        { "not-an-object", "[11]" },
        { "not-json", R"({"signal":)" },
        { "id-a-number", R"({"event_id":5,"signal":6})" },
        { "id-a-path", R"({"event_id":"../../escaped","signal":6})" },
    };
    // A crash record is a folder with the ending .crash that holds an event.json, unlike the
    // single .envelope file of a stored message.
    for (const auto& [name, text] : records)
        writeFile(tmp / "reports/pending" / (name + ".crash") / "event.json", text);

    // The pattern prints the level letter and then the text, which is why the expected lines below
    // start with E.
    LogCapture log("%L %v");
    LoopbackReceiver receiver;
    auto options = optionsFor(receiver);
    options.requireUserConsent = false;
    ASSERT_EQ(sentry.initialise(options, false), 0);
    // Three of the eleven are readable: good, id-a-number and id-a-path.
    ASSERT_TRUE(receiver.waitFor(3));
    sentry.shutdown();

    std::map<std::string, std::string> typeById;
    for (const auto& envelope : received(receiver))
    {
        const auto* item = envelope.find("event");
        ASSERT_NE(item, nullptr);
        const auto event = json::parse(item->payload);
        const auto id = envelope.header.at("event_id").get<std::string>();
        EXPECT_EQ(event.at("event_id"), id);
        // An id that is not 32 lower-case hex digits is replaced by a fresh one, in the envelope
        // header and the event alike.
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
        typeById[id] = event.at("exception").at("values").at(0).at("type");
    }
    // The map is keyed by id, so a size of 3 also proves that the two replacement ids differ.
    ASSERT_EQ(typeById.size(), 3u);
    EXPECT_EQ(typeById[goodId], "SIGSEGV");
    EXPECT_EQ(std::count_if(typeById.begin(), typeById.end(), [](const auto& e) { return e.second == "SIGABRT"; }), 2);
    // Used as a file name under reports/pending, "../../escaped" would climb two levels and land
    // exactly here.
    EXPECT_FALSE(fs::exists(tmp / "escaped.envelope"));
    EXPECT_EQ(pendingFiles(), 0u);
    // Compares two booleans, so it checks both ways: each unreadable record has its log line, and
    // no readable one does.
    for (const auto& [name, text] : records)
        EXPECT_EQ(log.contains("E Crash reports: the record " + name + ".crash is unreadable; it is removed"),
                  name.rfind("good", 0) != 0 && name.rfind("id-", 0) != 0)
            << name;
}

TEST_F(SentryTest, TheMaskingHookLeavesTheEventAndOtherTextAlone)
{
    const auto homePath = (tmp / "home/sampleuser").string();
    writeFile(tmp / "copy.log", "a " + homePath + "/x\nsampleuser\n" + homePath + "\n");
    writeFile(tmp / "clean.log", "nothing to hide\n");
    Hint hint{ { tmp / "copy.log", tmp / "clean.log", tmp / "missing.log" } };
    const json event{ { "message", { { "formatted", homePath } } } };
    // The hook changes only the files named in the hint. The event comes back equal even though
    // its message holds the home path.
    EXPECT_EQ(Sentry::strip_sensitive_data(event, hint), event);
    const auto masked = (tmp / "home/USERNAME").string();
    EXPECT_EQ(readFile(tmp / "copy.log"), "a " + masked + "/x\r\nsampleuser\r\n" + masked + "\r\n");
    // A file with nothing to mask keeps its \n, so it was not rewritten; the masked one above has
    // CRLF throughout.
    EXPECT_EQ(readFile(tmp / "clean.log"), "nothing to hide\n");
    EXPECT_FALSE(fs::exists(tmp / "missing.log"));
}

// The crash-report folder on a full drive: a record that cannot be stored is logged and leaves no file
// behind, also the one crash reporting writes when it closes at exit, and the program still ends cleanly.
TEST(CrashReportsAtExit, AFullDriveLeavesNoFileBehindAndTheProgramEndsCleanly)
{
    REQUIRE_ROOT("mounting a tmpfs needs root");
    RUN_IN_PRIVATE_MOUNTS();
    TempFolder tmp;
    const auto drive = tmp / "settings";
    const auto database = drive / "CrashReports";
    ASSERT_EQ(testsupport::mountTmpfs(drive, "size=256k"), "");
    // The folders are made before the drive is filled, as there may be no room for them
    // afterwards.
    fs::create_directories(database / "pending");
    testsupport::fillUp(drive / "filler");

    // The output and the log lie outside the small drive, so the probe can still write them when
    // the drive is full.
    const auto output = tmp / "output.txt";
    const auto log = tmp / "probe.log";
    testsupport::ChildProcess probe(VA_CRASH_REPORT_EXIT_PROBE,
                                    { VA_CRASH_REPORT_EXIT_PROBE, database.string(), log.string() }, {}, output);
    // The time limit turns a hang at exit into an empty result and a failed test, with the
    // program's output as the message.
    const auto status = probe.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << readFile(output);
    EXPECT_EQ(*status, 0) << readFile(output);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(database))
        left.push_back(entry.path().lexically_relative(database).string());
    // The walk is recursive, so a partly written file inside pending would be listed too.
    EXPECT_EQ(left, std::vector<std::string>{ "pending" });
    // The session's end, written at exit, went through the live logger.
    EXPECT_NE(readFile(log).find("Crash reports: unable to store record"), std::string::npos) << readFile(output);
}

/*
 * Runs the token, enabled-check and upload jobs against a loopback server that plays scripted
 * replies, then checks what each job told its callback and the raw request the server recorded.
 * Most tests call runJob() on the test thread and look at the results as soon as it returns; the
 * stop test needs a real pool, because one thread must wait while another stops it. Server
 * addresses reach the jobs through their last argument or through environment variables held by
 * scoped objects. The fixture's client identifier is the one the header checks expect.
 */
#include "qwcore/api/logservice/AuthJob.h"
#include "qwcore/api/logservice/CheckEnabledJob.h"
#include "qwcore/api/logservice/FileUploadJob.h"
#include "qwcore/api/logservice/LogServiceAddresses.h"
#include "qwcore/core/AppData.h"
#include "qwcore/core/Md5Checksum.h"
#include "testsupport/LogCapture.h"
#include "qwcore/core/tests/support/FixedSecurity.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "qwcore/tasks/WriteArchive.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using nlohmann::json;
using testsupport::bodyOf;
using testsupport::headLines;
using testsupport::LoopbackServer;

// Compares whole header lines, case and spacing included, so a value with something appended to it
// does not match.
bool hasLine(const std::string& raw, const std::string& line)
{
    const auto lines = headLines(raw);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Lets binary bodies be compared by digest, so a mismatch prints two short hex strings instead of
// two zips.
std::string md5Of(const std::string& bytes)
{
    qwcore::Md5Checksum digest;
    digest.update(bytes.data(), bytes.size());
    return digest.getHex();
}

class LogServiceRequestsTest : public ::testing::Test
{
protected:
    // A client identifier of the tests' own; the built one is never shown.
    testsupport::ScopedEnvironment environment{ "VA_LOG_CLIENT_ID", "4242" };
};

TEST_F(LogServiceRequestsTest, AuthJobSendsTheTokenFormEncodedAndReadsOnlyAStringAccessToken)
{
    struct Case
    {
        const char* label;
        json reply;
        // nullopt means the callback must report that there is no token, which is not the same as
        // an empty one.
        std::optional<std::string> token;
        std::string logged; // a line the job logs, empty for none
    };
    // The replies that must fail mostly still hold something that looks like a token, so a job
    // that skips one check would hand it on. The 401 reply is well formed and is turned down for
    // its status alone. The deeply nested reply is valid JSON with 100000 brackets each way, and
    // must end as a parse error. In the last case the JSON escapes \r\n decode to a real line
    // break, which would split the Authorization header.
    const std::vector<Case> cases{
        { "string token", { { "status", 200 }, { "body", R"({"access_token": "acc-1", "other": 5})" } }, "acc-1", "" },
        { "number token", { { "status", 200 }, { "body", R"({"access_token": 12345})" } }, std::nullopt, "" },
        { "no token key", { { "status", 200 }, { "body", R"({"token": "acc-2"})" } }, std::nullopt, "" },
        { "not an object", { { "status", 200 }, { "body", R"(["access_token", "acc-3"])" } }, std::nullopt, "" },
        { "not JSON", { { "status", 200 }, { "body", "<html>busy</html>" } }, std::nullopt, "E Error parsing JSON: " },
        { "nested far too deep",
          { { "status", 200 },
            { "body",
              R"({"access_token": "acc-6", "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}" } },
          std::nullopt,
          "E Error parsing JSON: " },
        { "refused", { { "status", 401 }, { "body", R"({"access_token": "acc-4"})" } }, std::nullopt, "" },
        { "token that would add header lines",
          { { "status", 200 }, { "body", R"({"access_token": "acc-5\r\nX-Injected: 1"})" } },
          std::nullopt,
          "E The access token holds control characters; it is not used" },
    };
    json replies = json::array();
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        // Each case gets its own path, /c0, /c1 and so on, which ties a reply to its case although
        // one server holds them all.
        auto reply = cases[i].reply;
        reply["path"] = "/c" + std::to_string(i) + "/login-tokens/exchange";
        replies.push_back(reply);
    }
    LoopbackServer server(replies);
    // Mixes characters that have a meaning in a form body, a space and a two-byte UTF-8 letter.
    const std::string loginToken = "a+b&c=d/ \xc3\xa9";

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].label);
        // The pattern leaves the level letter and the message, as in "E Error parsing JSON: ".
        testsupport::LogCapture log("%L %v");
        int calls = 0;
        std::optional<juce::String> got;
        qwcore::AuthJob job(
            juce::String::fromUTF8(loginToken.c_str()), 42, false,
            [&](qwcore::AuthJob&, std::optional<juce::String> token) {
                ++calls;
                got = token;
            },
            juce::URL(server.url("/c" + std::to_string(i) + "/login-tokens/exchange")));
        job.runJob();
        EXPECT_EQ(calls, 1);
        // Converted to std::string first, so that gtest can compare and print both sides.
        EXPECT_EQ(got ? std::optional<std::string>(got->toStdString()) : std::nullopt, cases[i].token);
        // A logged line is matched by its start, since the parser's own detail may follow: rfind
        // with position 0 gives 0 for a prefix and npos otherwise.
        if (cases[i].logged.empty())
            EXPECT_EQ(log.text(), "");
        else
            EXPECT_EQ(log.text().rfind(cases[i].logged, 0), 0u) << log.text();
    }

    const auto requests = server.requests();
    // One request for each case, refused ones included: a bad reply must not cause a second try.
    ASSERT_EQ(requests.size(), cases.size());
    const auto& first = requests.front();
    EXPECT_EQ(headLines(first).front(), "POST /c0/login-tokens/exchange HTTP/1.1");
    EXPECT_TRUE(hasLine(first, "X-Veltrane-Client-Id: 4242"));
    EXPECT_TRUE(hasLine(first, "Content-Type: application/x-www-form-urlencoded"));
    // The + becomes %2b, & becomes %26 and the space %20, with lower-case hex; the last letter
    // goes as its two UTF-8 bytes, %c3%a9.
    EXPECT_EQ(bodyOf(first), "user_id=42&login_token=a%2bb%26c%3dd%2f%20%c3%a9");
    // Undoing the escapes must give back the very token that went in.
    EXPECT_EQ(
        juce::URL::removeEscapeChars(juce::String(bodyOf(first)).fromFirstOccurrenceOf("login_token=", false, false))
            .toStdString(),
        loginToken);
}

TEST_F(LogServiceRequestsTest, CutOffTokenReplyIsLoggedWithoutItsText)
{
    // The body stops inside the token string, so the parser fails with part of the token already
    // read and could quote it in its message.
    LoopbackServer server(json::array({ { { "status", 200 }, { "body", R"({"access_token": "secret-acc-77)" } } }));
    testsupport::LogCapture log("%L %v");
    // Starts with a value, so that finding none afterwards proves the callback ran.
    std::optional<juce::String> got = "unset";
    qwcore::AuthJob job(
        "login", 1, false, [&](qwcore::AuthJob&, std::optional<juce::String> token) { got = token; },
        juce::URL(server.url("/a")));
    job.runJob();
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(log.text().rfind("E Error parsing JSON: ", 0), 0u);
    EXPECT_EQ(log.text().find("secret-acc-77"), std::string::npos);
}

TEST_F(LogServiceRequestsTest, EnabledCheckIsTrueOnlyForAWhole200Reply)
{
    struct Case
    {
        const char* label;
        json reply;
        bool enabled;
    };
    // The last reply announces 400 bytes but holds only 100, sent in pieces of 40, 40 and 20. The
    // job has seen status 200 by then and must still answer false, because the body never became
    // whole.
    const std::vector<Case> cases{
        { "200 with an empty body", { { "status", 200 } }, true },
        { "204", { { "status", 204 } }, false },
        { "500", { { "status", 500 }, { "body", "down" } }, false },
        { "200 cut off before its length",
          { { "status", 200 },
            { "headers", { { "Content-Length", "400" } } },
            { "body", std::string(100, 'p') },
            { "trickle", { { "bytes", 40 }, { "interval_ms", 30 } } } },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto reply = c.reply;
        reply["method"] = "GET";
        reply["path"] = "/logs/live/logs-enabled";
        LoopbackServer server(json::array({ reply }));
        // Set before the job is made, so that its address leads to this case's server: the root
        // /logs, then /live because staging is false, then /logs-enabled.
        testsupport::ScopedEnvironment root("VA_LOG_SERVICE_ROOT", server.url("/logs"));
        std::vector<bool> results;
        qwcore::CheckEnabledJob job(false, "acc-9", [&](qwcore::CheckEnabledJob&, bool on) { results.push_back(on); });
        job.runJob();
        // Comparing a list also catches a callback that never ran or ran twice.
        EXPECT_EQ(results, std::vector<bool>{ c.enabled });

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(hasLine(requests[0], "X-Veltrane-Client-Id: 4242"));
        EXPECT_TRUE(hasLine(requests[0], "Authorization: Bearer acc-9"));
    }
}

TEST_F(LogServiceRequestsTest, UploadSendsTheZipAsTheBodyAndCountsOnly200)
{
    testsupport::TempFolder temp;
    testsupport::writeFile(temp / "veltraneaudio-1.log", std::string(50000, 'l'));
    const auto zip = temp / "up" / "42_2025-03-01-13-05-09.zip";
    std::filesystem::create_directories(zip.parent_path());
    {
        // The block ends the writer before the zip is read back, because the archive is complete
        // only then.
        VACore::Zip::WriteArchive writer(zip.string());
        writer.add((temp / "veltraneaudio-1.log").string(), {});
    }
    const std::string zipBytes = testsupport::readFile(zip);
    testsupport::FixedSecurity security(juce::File((temp / "settings").string()));

    struct Case
    {
        const char* label;
        int status;
        bool staging;
        bool done;
    };
    // 201 also means success in HTTP, but here it must count as a failed upload.
    const std::vector<Case> cases{
        { "200, live", 200, false, true },
        { "200, staging", 200, true, true },
        { "201", 201, false, false },
        { "500", 500, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string environmentName = c.staging ? "staging" : "live";
        LoopbackServer server(json::array({ { { "status", c.status }, { "body", "reply text" } } }));
        testsupport::ScopedEnvironment root("VA_LOG_SERVICE_ROOT", server.url("/svc"));
        qwcore::AppData settings("1.0", security);
        // This setting alone moves the upload from /svc/live to /svc/staging.
        if (c.staging)
            settings.setAdminData("use_staging", "true");
        testsupport::LogCapture log("%L %v");
        int done = 0;
        qwcore::FileUploadJob job(zip.string(), "acc-3", settings, [&] { ++done; });
        job.runJob();

        EXPECT_EQ(done, c.done ? 1 : 0);
        // A failed upload logs two error lines, the status and then the reply's text; a good one
        // logs nothing.
        if (c.done)
            EXPECT_EQ(log.text(), "");
        else
            EXPECT_EQ(log.lines(), (std::vector<std::string>{ "E " + std::to_string(c.status), "E reply text" }));

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The remote name is the zip's file name without its local folder, so the "up" folder must
        // not show in the path.
        EXPECT_EQ(headLines(requests[0]).front(),
                  "POST /svc/" + environmentName + "/logs/42_2025-03-01-13-05-09.zip HTTP/1.1");
        EXPECT_TRUE(hasLine(requests[0], "X-Veltrane-Client-Id: 4242"));
        EXPECT_TRUE(hasLine(requests[0], "Authorization: Bearer acc-3"));
        EXPECT_TRUE(hasLine(requests[0], "Content-Type: multipart/form-data"));
        // The body must be the zip's bytes and nothing more: part boundaries around them would
        // change the digest.
        EXPECT_EQ(md5Of(bodyOf(requests[0])), md5Of(zipBytes));
    }
}

TEST_F(LogServiceRequestsTest, StopWhileWaitingForTheServerEndsTheJobOnceWithStatusMinusOne)
{
    // The reply is held back for 60 seconds, far beyond the 20 allowed for stopping, so a job that
    // ends in time was stopped and not answered.
    LoopbackServer server(
        json::array({ { { "status", 200 }, { "delay_ms", 60000 }, { "body", R"({"access_token": "late"})" } } }));
    int calls = 0;
    std::optional<juce::String> got = "unset";
    auto job = std::make_unique<qwcore::AuthJob>(
        "login", 7, false,
        [&](qwcore::AuthJob&, std::optional<juce::String> token) {
            ++calls;
            got = token;
        },
        juce::URL(server.url("/a")));
    // Declared after the job, which it does not own (false below), so that on an early return the
    // pool is destroyed first and its thread has let go of the job.
    juce::ThreadPool pool(1);
    pool.addJob(job.get(), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the request has arrived; a stop sent earlier could hit the job before it starts
    // to wait for the reply.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.requests().size(), 1u);

    EXPECT_TRUE(pool.removeJob(job.get(), true, 20000)); // ends long before the reply would come
    // A stopped job still reports to its callback, once and without a token.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(job->getStatus(), -1);
}

TEST_F(LogServiceRequestsTest, DefaultAddressesFollowTheEnvironment)
{
    testsupport::ScopedEnvironment unset;
    // Clears both overrides so that the built-in addresses show, whatever is set on the machine
    // that runs the tests.
    unset.unset("VA_AUTH_SERVICE_URL").unset("VA_LOG_SERVICE_ROOT");
    for (const bool staging : { false, true })
    {
        SCOPED_TRACE(staging ? "staging" : "live");
        EXPECT_TRUE(qwcore::LogService::logBaseUrl(staging).toString(false).endsWith(staging ? "/staging" : "/live"));
        const auto auth = qwcore::AuthJob("t", 1, staging, {}).getRequestUrl().toString(false);
        EXPECT_TRUE(auth.startsWith("https://") && auth.endsWith("/login-tokens/exchange")) << auth;
        EXPECT_EQ(auth, qwcore::LogService::authBaseUrl(staging).toString(false) + "/login-tokens/exchange");
    }
    // The built-in auth address must differ between live and staging, or test logins would reach
    // the live service.
    EXPECT_NE(qwcore::LogService::authBaseUrl(false).toString(false),
              qwcore::LogService::authBaseUrl(true).toString(false));

    // The two overrides work differently. The auth one is used as it stands, even for staging, and
    // only the exchange path is added; the log root still gets its /staging or /live part.
    unset.set("VA_AUTH_SERVICE_URL", "http://127.0.0.1:9/auth").set("VA_LOG_SERVICE_ROOT", "http://127.0.0.1:9/logs");
    EXPECT_EQ(qwcore::AuthJob("t", 1, true, {}).getRequestUrl().toString(false),
              "http://127.0.0.1:9/auth/login-tokens/exchange");
    EXPECT_EQ(qwcore::LogService::logBaseUrl(true).toString(false), "http://127.0.0.1:9/logs/staging");
}
} // namespace

/*
 * Drives the session rules of the core against a demo store or a scripted server: greeting first,
 * then login, then calls that need a login or an administrator. Calls made in the wrong state
 * throw a logic error at once, and guardText turns that into text to compare. Calls that reach the
 * network answer through a callback or a future, so tests wait on Delivered or get before they
 * look at the state. Counting the requests a server received shows which answers were remembered
 * and which were asked for again.
 */
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/app/App.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "qwcore/core/ConfigFile.h"
#include "qwcore/http/tests/support/LoopbackServer.h"
#include "testsupport/LogCapture.h"
#include "vacore/Filesystem/CheckedJoin.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace qwcore;
using testing::HasSubstr;
using testing::Not;

namespace
{
Http::Endpoint storeEndpoint(int port, bool tls = true)
{
    return Http::Endpoint("localhost", std::to_string(port), tls);
}

// A core pointed at the demo store over TLS.
class Session : public testing::Test
{
protected:
    // The members are built in declaration order before this body runs: store, then the
    // environment variable naming its certificate file, then harness and core. So the variable is
    // already set when the core is made, and the port is known when the endpoint is set.
    Session() : trust("VA_CA_FILE", store.caFile().string()) { app->setApiEndpoint(storeEndpoint(store.port())); }

    // A failed ASSERT here returns from this helper only; the calling test goes on and fails at
    // its next check.
    void greet()
    {
        testsupport::Delivered<HelloResponse> greeted;
        app->hello(greeted.callback());
        ASSERT_TRUE(greeted.get().success);
    }

    // Blocks until the callback delivers, so the caller can check the session state straight after
    // it returns.
    SimpleResponse logIn(const std::string& email, const std::string& password, bool refresh = false)
    {
        testsupport::Delivered<SimpleResponse> done;
        app->login(email, password, done.callback(), refresh);
        return done.get();
    }

    // Adds one for each request whose method matches; a request without a method counts as an
    // empty name and not as an error.
    int requestsOf(const std::string& method) const
    {
        int count = 0;
        for (const auto& request : store.apiRequests())
            count += request.value("method", "") == method;
        return count;
    }

    // Declared first and so destroyed last: the core goes away while its store, the environment
    // variable and the harness still exist.
    testsupport::TestStore store;
    testsupport::ScopedEnvironment trust;
    testsupport::CoreHarness harness;
    std::unique_ptr<App> app = harness.makeApp();
};

// Only logic errors become text; another kind of exception passes through and fails the test. A
// call that is let through gives the marker text at the end, which matches no guard message.
std::string guardText(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::logic_error& e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}
} // namespace

TEST_F(Session, BeforeTheFirstHelloEveryGuardedCallSaysHelloFirst)
{
    // The callbacks can stay empty because the guard throws before a reply could be delivered.
    // Even the plain question isLoggedIn is refused before the greeting.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        { "login", [&] { app->login("demo@example.com", "demo-password", {}, false); } },
        { "loginFromToken", [&] { app->loginFromToken({}, false); } },
        { "logout", [&] { app->logout(); } },
        { "isLoggedIn", [&] { app->isLoggedIn(); } },
        { "isUpdateRequired", [&] { app->isUpdateRequired(); } },
        { "isAdmin", [&] { app->isAdmin(); } },
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(guardText(call), "Say hello first") << name;
    EXPECT_FALSE(app->isHelloDone());
    // The refusal is made locally: no login request got as far as the store.
    EXPECT_EQ(requestsOf("login"), 0);
}

TEST_F(Session, LoginLogoutAndTheirGuards)
{
    greet();
    EXPECT_TRUE(app->isHelloDone());
    EXPECT_FALSE(app->isUpdateRequired());
    EXPECT_FALSE(app->isLoggedIn());
    EXPECT_EQ(guardText([&] { app->logout(); }), "Login first");
    EXPECT_FALSE(app->isAdmin().get()); // logged out: answered at once

    // A refused login leaves the session logged out, with the e-mail address kept for the login form.
    const auto refused = logIn("demo@example.com", "wrong");
    EXPECT_FALSE(refused.success);
    EXPECT_THAT(refused.message, HasSubstr("Invalid"));
    EXPECT_FALSE(app->isLoggedIn());
    EXPECT_EQ(app->getEmailAddress(), "demo@example.com");
    EXPECT_FALSE(app->hasLoginToken());

    // Set before the login, as in the next-start test below; these are the two tests that expect a
    // stored token afterwards.
    app->getConfig().setUIData("remember_me_enabled", "true");
    const auto accepted = logIn("demo@example.com", "demo-password");
    ASSERT_TRUE(accepted.success) << accepted.message;
    EXPECT_TRUE(app->isLoggedIn());
    EXPECT_TRUE(app->hasLoginToken());
    // While logged in both ways of logging in are refused, by password and by token.
    EXPECT_EQ(guardText([&] { app->login("demo@example.com", "demo-password", {}, false); }), "Logout first");
    EXPECT_EQ(guardText([&] { app->loginFromToken({}, false); }), "Logout first");
    // The login saved the settings: the token went to the secret store, never into the file.
    const auto token = harness.secrets->read(SecretAccounts::loginToken);
    // Has to stop the test on failure, since the token is dereferenced two lines further down.
    ASSERT_TRUE(token.has_value());
    EXPECT_THAT(harness.settingsText(), HasSubstr("demo@example.com"));
    EXPECT_THAT(harness.settingsText(), Not(HasSubstr(*token)));

    app->logout();
    EXPECT_FALSE(app->isLoggedIn());
    EXPECT_EQ(app->getEmailAddress(), "");
    EXPECT_FALSE(app->hasLoginToken());
    // Logging out clears both places: the token leaves the secret store and the e-mail address
    // leaves the settings file, without a separate save by the test.
    EXPECT_FALSE(harness.secrets->read(SecretAccounts::loginToken).has_value());
    EXPECT_THAT(harness.settingsText(), Not(HasSubstr("demo@example.com")));
    EXPECT_EQ(guardText([&] { app->logout(); }), "Login first");
}

TEST_F(Session, TheStoredTokenLogsInAtTheNextStart)
{
    greet();
    app->getConfig().setUIData("remember_me_enabled", "true");
    ASSERT_TRUE(logIn("demo@example.com", "demo-password").success);
    // The old core is gone before the next one is made. The harness stays, so the settings folder
    // and the secret store carry over, which is what makes this a restart.
    app.reset();

    app = harness.makeApp();
    // The fixture's constructor pointed only the first core at the store, so the new one has to be
    // told again.
    app->setApiEndpoint(storeEndpoint(store.port()));
    EXPECT_TRUE(app->hasLoginToken());
    greet();
    testsupport::Delivered<SimpleResponse> done;
    app->loginFromToken(done.callback(), false);
    const auto reply = done.get();
    EXPECT_TRUE(reply.success) << reply.message;
    EXPECT_TRUE(app->isLoggedIn());
    const auto last = store.apiRequests().back();
    EXPECT_EQ(last.value("method", ""), "login");
    // The fallback "?" tells a missing password from an empty one: the field has to be sent, and
    // sent empty.
    EXPECT_EQ(last["data"].value("password", "?"), "");
    // The token sent is compared with the one stored now, after the login, so it also has to be
    // the token that is still kept.
    EXPECT_EQ(last["data"].value("login_token", ""), *harness.secrets->read(SecretAccounts::loginToken));
}

TEST_F(Session, AdminAnswerIsAskedOncePerLogin)
{
    greet();
    ASSERT_TRUE(logIn("admin@example.com", "admin-password").success);
    EXPECT_TRUE(app->isAdmin().get());
    EXPECT_TRUE(app->isAdmin().get());
    // Two questions but one request: the second answer came from what the core remembered.
    EXPECT_EQ(requestsOf("getPrivileges"), 1);

    app->logout();
    ASSERT_TRUE(logIn("demo@example.com", "demo-password").success);
    EXPECT_FALSE(app->isAdmin().get());
    // The count rises from 1 to 2, so the administrator's yes was dropped at logout and did not
    // pass to the next account.
    EXPECT_EQ(requestsOf("getPrivileges"), 2);
}

TEST_F(Session, AdminGuardAsksTheStoreEveryTime)
{
    auto impl = std::make_unique<AppImpl>("2.0.0", AppHostServices{ harness.hooks, nullptr });
    // The fixture's own core is not needed here; the guard lives in the implementation.
    impl->setApiEndpoint(storeEndpoint(store.port()));
    // The greeting is checked before the rights, so no request for privileges is spent here.
    EXPECT_EQ(guardText([&] { impl->requireAdmin(); }), "Say hello first");
    testsupport::Delivered<HelloResponse> greeted;
    impl->hello(greeted.callback());
    ASSERT_TRUE(greeted.get().success);

    testsupport::Delivered<SimpleResponse> demo;
    impl->login("demo@example.com", "demo-password", demo.callback(), false);
    ASSERT_TRUE(demo.get().success);
    EXPECT_EQ(guardText([&] { impl->requireAdmin(); }), "Access denied");
    impl->logout();

    testsupport::Delivered<SimpleResponse> admin;
    impl->login("admin@example.com", "admin-password", admin.callback(), false);
    ASSERT_TRUE(admin.get().success);
    EXPECT_NO_THROW(impl->requireAdmin());
    EXPECT_NO_THROW(impl->requireAdmin());
    // One request for the refused account and one for each of the two accepted calls: 1 + 2 = 3.
    // Unlike isAdmin, requireAdmin does not reuse an earlier yes.
    EXPECT_EQ(requestsOf("getPrivileges"), 3);
}

TEST_F(Session, AFailedHelloCanBeRepeated)
{
    // Nothing listens on the closed server's port any more.
    int closedPort = 0;
    {
        // The inner block ends the server's life while its port number is kept.
        testsupport::LoopbackServer closed(nlohmann::json::array());
        closedPort = closed.port();
    }
    app->setApiEndpoint(storeEndpoint(closedPort, false));
    testsupport::Delivered<HelloResponse> failed;
    app->hello(failed.callback());
    const auto reply = failed.get();
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.message, "Are you connected to the internet?");
    EXPECT_FALSE(app->isHelloDone());

    // The same core is pointed elsewhere and greeted again; a failed greeting needs no new core.
    app->setApiEndpoint(storeEndpoint(store.port()));
    greet();
    EXPECT_TRUE(app->isHelloDone());
}

TEST_F(Session, AnExceptionInAJobReachesTheApplicationAndThePoolGoesOn)
{
    // A "status" of the wrong type makes the reply model throw inside the hello job.
    testsupport::LoopbackServer server(nlohmann::json::array({
        { { "times", 1 }, { "status", 200 }, { "body", R"({"status": "yes", "error_message": ""})" } },
        { { "status", 200 }, { "body", R"({"status": true, "error_message": ""})" } },
    }));
    app->setApiEndpoint(storeEndpoint(server.port(), false));

    testsupport::Delivered<HelloResponse> first;
    app->hello(first.callback());
    // Waits until the hook has seen the exception before the second greeting is sent. Otherwise
    // the two jobs could take the scripted replies in either order.
    ASSERT_TRUE(harness.hooks->waitFor(1));
    testsupport::Delivered<HelloResponse> second;
    app->hello(second.callback());
    EXPECT_TRUE(second.get().success);
    // The job threw before it could call back, so the first callback stays silent. The failure is
    // known only through the hook.
    EXPECT_FALSE(first.arrivesWithin(std::chrono::milliseconds(200)));
    ASSERT_EQ(harness.hooks->seen().size(), 1u);
    EXPECT_THAT(harness.hooks->seen()[0], HasSubstr("type"));
    EXPECT_TRUE(app->isHelloDone());
}

// A store that offers every client an update of a higher version than it has.
TEST(SessionUpdate, ARequiredUpdateStopsLoginButNotTheQueries)
{
    testsupport::TestStore store(
        [](const std::filesystem::path& data) {
            testsupport::writeFile(data / "update.zip", "not really an application");
            testsupport::writeFile(data / "store.json",
                                   nlohmann::json{
                                       { "accounts",
                                         { { { "email", "demo@example.com" },
                                             { "password", "demo-password" },
                                             { "person_id", 501 },
                                             { "owns", nlohmann::json::array() } } } },
                                       { "libraries", nlohmann::json::array() },
                                       { "update",
                                         { { "file", "update.zip" },
                                           { "version_number", "99.0.0" },
                                           { "file_is_compressed", true },
                                           { "file_name_in_archive", "Veltrane Audio" },
                                           { "release_date_formatted", "1 May" },
                                           { "release_notes", "<p>Better</p>" } } },
                                   }
                                       .dump());
        },
        false);
    testsupport::CoreHarness harness;
    auto app = harness.makeApp();
    app->setApiEndpoint(storeEndpoint(store.port(), false));

    testsupport::Delivered<HelloResponse> greeted;
    app->hello(greeted.callback());
    const auto reply = greeted.get();
    // The greeting itself succeeds although an update is required. That is why the queries below
    // answer instead of asking for a hello, while login is refused.
    ASSERT_TRUE(reply.success) << reply.message;
    ASSERT_TRUE(reply.getRequiredUpdate().has_value());
    EXPECT_EQ(reply.getRequiredUpdate()->versionNumber, "99.0.0");
    EXPECT_TRUE(app->isUpdateRequired());
    EXPECT_FALSE(app->isLoggedIn());
    EXPECT_EQ(guardText([&] { app->login("demo@example.com", "demo-password", {}, false); }),
              "Update your quarrow to the latest version");
    EXPECT_FALSE(app->isAdmin().get());
}

TEST(SessionLogins, ASecondLoginWhileTheFirstRunsIsQueued)
{
    testsupport::CoreHarness harness;
    auto app = harness.makeApp();
    // Replies are used in order: the greeting, a slow refusal, an acceptance. The 300 ms delay
    // keeps the first login open while the second is requested.
    testsupport::LoopbackServer server(nlohmann::json::array({
        { { "times", 1 }, { "status", 200 }, { "body", R"({"status": true})" } },
        { { "times", 1 },
          { "status", 200 },
          { "delay_ms", 300 },
          { "body", R"({"status": false, "error_message": "Invalid login"})" } },
        { { "times", 1 }, { "status", 200 }, { "body", R"({"status": true, "login_token": "t", "person_id": 3})" } },
    }));
    app->setApiEndpoint(storeEndpoint(server.port(), false));
    testsupport::Delivered<HelloResponse> greeted;
    app->hello(greeted.callback());
    ASSERT_TRUE(greeted.get().success);

    testsupport::Delivered<SimpleResponse> first;
    app->login("someone@example.com", "wrong", first.callback(), false);
    // Still logging in: a second attempt is taken, not refused.
    testsupport::Delivered<SimpleResponse> second;
    EXPECT_NO_THROW(app->login("someone@example.com", "right", second.callback(), false));
    // Only the number of successes is compared, not which login got which reply: one refusal and
    // one acceptance were scripted, so exactly one may succeed.
    const auto outcomes = std::vector<bool>{ first.get().success, second.get().success };
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), true), 1);
}

namespace
{
// A core greeted and logged in by a scripted store whose later replies answer the privileges requests.
struct ScriptedAdminSession
{
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a constructor. The first two
    // scripted replies are spent on the greeting and the login, so the given ones begin with the
    // first privileges request.
    explicit ScriptedAdminSession(const nlohmann::json& privilegeReplies)
    {
        auto replies = nlohmann::json::array({
            { { "times", 1 }, { "status", 200 }, { "body", R"({"status": true})" } },
            { { "times", 1 },
              { "status", 200 },
              { "body", R"({"status": true, "login_token": "t", "person_id": 3})" } },
        });
        // Added one by one: pushing the whole array would nest it as a single reply.
        for (const auto& reply : privilegeReplies)
            replies.push_back(reply);
        server = std::make_unique<testsupport::LoopbackServer>(replies);
        app->setApiEndpoint(storeEndpoint(server->port(), false));
        testsupport::Delivered<HelloResponse> greeted;
        app->hello(greeted.callback());
        EXPECT_TRUE(greeted.get().success);
        testsupport::Delivered<SimpleResponse> loggedIn;
        app->login("someone@example.com", "pw", loggedIn.callback(), false);
        EXPECT_TRUE(loggedIn.get().success);
    }
    int privilegeRequests() const
    {
        int count = 0;
        // These requests are raw text, so the method name is searched for instead of being read
        // from JSON.
        for (const auto& raw : server->requests())
            count += raw.find("getPrivileges") != std::string::npos;
        return count;
    }

    testsupport::CoreHarness harness;
    std::unique_ptr<App> app = harness.makeApp();
    // Made in the constructor body, since the script has to be complete first. As the last member
    // it is destroyed before the core.
    std::unique_ptr<testsupport::LoopbackServer> server;
};

// Reads the process's virtual memory size, which Linux gives in kB: "VmSize:   2048 kB" loses its
// 7-character label, stoull skips the blanks and stops at the unit, and 2048 * 1024 gives 2097152
// bytes. The result is 0 when the file or the line is absent.
std::size_t addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}
} // namespace

TEST(SessionAdmin, ARefusalIsKeptAsNoAndAFailedRequestIsAskedAgain)
{
    struct Case
    {
        const char* what;
        nlohmann::json reply;
        bool admin;
        // Tells a remembered answer from a repeated question. Two calls make 1 request when the
        // answer is kept, 2 when each call asks once, and 6 when each call tries three transports.
        // The unreadable "yes" is valid JSON, so the transport accepts it and only the reading
        // fails: 2, not 6.
        int requestsForTwoCalls;
    };
    const auto answer = [](const char* body) { return nlohmann::json{ { "status", 200 }, { "body", body } }; };
    // A reply no transport can use is tried over all three of them: three requests per call.
    const Case cases[] = {
        { "an administrator", answer(R"({"status": true, "is_admin": true})"), true, 1 },
        { "a refusal", answer(R"({"status": false, "error_message": "Not allowed"})"), false, 1 },
        { "a reply that cannot be read", answer(R"({"status": true, "is_admin": "yes"})"), false, 2 },
        { "a dropped connection", { { "close_after", 0 } }, false, 6 },
        { "a reply that is not JSON", answer("<html>busy</html>"), false, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new session for each case, so no answer is remembered from the case before. The reply
        // has no "times" and therefore serves every privileges request of the case.
        ScriptedAdminSession session(nlohmann::json::array({ c.reply }));
        EXPECT_EQ(session.app->isAdmin().get(), c.admin);
        EXPECT_EQ(session.app->isAdmin().get(), c.admin);
        EXPECT_EQ(session.privilegeRequests(), c.requestsForTwoCalls);
    }
}

TEST(SessionAdmin, OneQueryRunsAtATimeAndNoneIsLeftBehind)
{
    // The first answer is slow; every answer fails to read, so nothing is ever cached.
    ScriptedAdminSession session(nlohmann::json::array({
        { { "times", 1 },
          { "status", 200 },
          { "delay_ms", 500 },
          { "body", R"({"status": true, "is_admin": "yes"})" } },
        { { "status", 200 }, { "body", R"({"status": true, "is_admin": "yes"})" } },
    }));
    // The futures are collected before the first get, so all 20 calls are made while the first
    // answer is held back for 500 ms.
    std::vector<std::future<bool>> answers;
    for (int i = 0; i < 20; ++i)
        answers.push_back(session.app->isAdmin());
    for (auto& answer : answers)
        EXPECT_FALSE(answer.get());
    EXPECT_EQ(session.privilegeRequests(), 1) << "the callers waited for the one request in flight";

    // Each uncached call asks again, and its thread does not outlive the answer: 100 calls used to keep 100
    // finished threads, each with its stack (about 800 MB of address space).
    const auto before = addressSpaceBytes();
    // Here get comes before the next call, so there is no request in flight to share and each call
    // makes its own.
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(session.app->isAdmin().get());
    // The 1 shared request from above plus 100 separate ones.
    EXPECT_EQ(session.privilegeRequests(), 101);
    // The bound is 400 * 2^20 = 419430400 bytes, about half of what 100 kept threads would take,
    // which leaves room for ordinary growth.
    EXPECT_LT(addressSpaceBytes(), before + (400u << 20));
}

namespace
{
TEST_F(Session, AdminJobsAreMadeOnlyForAnAdministratorWhoseRightsAreAskedEachTime)
{
    testsupport::TempFolder scratch;
    const VACore::Filesystem::Path folder(scratch.path().string());
    EXPECT_EQ(guardText([&] { app->makePreparePayload(4, "1.0", folder, false); }), "Say hello first");
    greet();
    ASSERT_TRUE(logIn("demo@example.com", "demo-password").success);
    EXPECT_EQ(guardText([&] { app->makePreparePayload(4, "1.0", folder, false); }), "Access denied");
    EXPECT_EQ(guardText([&] { app->makeHdFolderBuilder(7, folder, folder, HdFolderBuilder::copy); }), "Access denied");
    // A refused factory call also asks the store: one request for the payload and one for the
    // folder builder.
    EXPECT_EQ(requestsOf("getPrivileges"), 2);
    app->logout();

    ASSERT_TRUE(logIn("admin@example.com", "admin-password").success);
    // Puts a yes in the core's memory first, so that the count below shows the factories do not
    // use it. The count is taken after this request.
    ASSERT_TRUE(app->isAdmin().get());
    const auto asked = requestsOf("getPrivileges");
    const auto builder = app->makeHdFolderBuilder(7, folder, folder, HdFolderBuilder::rename);
    const auto payload = app->makePreparePayload(4, "1.0", folder, false);
    ASSERT_NE(builder, nullptr);
    ASSERT_NE(payload, nullptr);
    // A known admin answer is not trusted for these: each factory asks the store again.
    EXPECT_EQ(requestsOf("getPrivileges"), asked + 2);

    // Started after both objects are made, so that only the two callback lines are captured;
    // ElementsAre accepts no others.
    testsupport::LogCapture log("%v");
    builder->logCallback("copying part 1");
    payload->logCallback("Checking library folder");
    // The builder puts its number, 7, in front of each message; the payload passes its text on
    // unchanged.
    EXPECT_THAT(log.lines(), testing::ElementsAre("HD Builder 7: copying part 1", "Checking library folder"));
}

TEST_F(Session, TheSelfUpdateIsMadeWithoutASessionAndItsFileNameIsOnePlainName)
{
    AppUpdate update;
    update.downloadFromUrl = "https://localhost:1/VeltraneAudio-2.0.zip";
    update.fileName = "VeltraneAudio-2.0.zip";
    update.compressed = true;
    update.fileNameInArchive = "VeltraneAudio";
    // No greeting and no login came before this call, so a client that must update before it can
    // log in can still get the update.
    EXPECT_NE(app->makeSelfUpdate(update), nullptr);

    // A name that leads out of its folder is refused when the job is made, before a download
    // starts.
    update.fileName = "../VeltraneAudio-2.0.zip";
    EXPECT_THROW(app->makeSelfUpdate(update), VACore::Filesystem::UnsafePathError);
}

TEST_F(Session, OptimisationNeedsALoginAndAnEmptyBatchEndsAtOnceOnTheCallersThread)
{
    juce::ThreadPool pool(1);
    // A plain counter and vector are enough, because for an empty batch the callback runs on the
    // calling thread.
    int progressCalls = 0;
    std::vector<qwcore::Orvane::VeltraneOptimiseResult> results;
    const auto progress = [&](int, int) { ++progressCalls; };
    const auto done = [&](qwcore::Orvane::VeltraneOptimiseResult result) { results.push_back(result); };
    EXPECT_EQ(guardText([&] { app->optimiseVeltranes({}, pool, progress, done); }), "Say hello first");
    EXPECT_EQ(guardText([&] { app->libraryNeedsOptimising(OwnedLibrary(), PropertiesMap()); }), "Say hello first");

    greet();
    ASSERT_TRUE(logIn("demo@example.com", "demo-password").success);
    app->optimiseVeltranes({}, pool, progress, done);
    // Checked right after the call with no waiting, so the result has to be delivered before
    // optimiseVeltranes returns. The pool gets no part in it, and progress is not reported.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, 1);
    EXPECT_TRUE(results[0].text.isEmpty());
    EXPECT_EQ(progressCalls, 0);
    // A library that is not installed has nothing to optimise.
    EXPECT_FALSE(app->libraryNeedsOptimising(OwnedLibrary(), PropertiesMap()));
}
} // namespace

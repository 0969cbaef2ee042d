/*
 * Exercises the library side of App against a loopback server that plays back scripted replies in
 * order. The fixture greets and logs in, then a refresh takes the next reply and turns it into
 * controllers, which the list, install and status calls work on. Because replies are used up one
 * by one, the number and order of refreshes in a test must match its script. Callbacks arrive on
 * the core's own threads, so tests guard what they record with mutexes or atomics, and some end
 * the core early to protect their local variables.
 */
#include "qwcore/app/App.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "qwcore/app/tests/support/ScriptedStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qwcore;
using testing::ElementsAre;
using testsupport::librariesReply;
using testsupport::libraryJson;

namespace
{
// Keeps the order of the input, so it also serves the tests of sorting.
std::vector<std::uint64_t> idsOf(const std::vector<OwnedLibrary>& libraries)
{
    std::vector<std::uint64_t> ids;
    for (const auto& library : libraries)
        ids.push_back(library.library_version_id);
    return ids;
}

// Returns a set so that comparisons are about which libraries exist, not how they are sorted.
std::set<std::uint64_t> ownedIds(App& app)
{
    const auto owned = idsOf(app.getOwnedLibraries());
    return { owned.begin(), owned.end() };
}

// Gives the exception's text, or a marker that equals no expected message, so a call that fails to
// throw shows up as a plain mismatch. Something thrown that is not a std::exception passes
// through.
std::string thrownText(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}

// A core logged in to a scripted store whose replies after the login are `replies`.
class Libraries : public testing::Test
{
protected:
    // Brings the core to a logged-in state. The server has to listen before the endpoint is set,
    // and hello has to succeed before login. By default no refresh is made at login, so the first
    // entry of replies is left for the test's own refresh. A failed ASSERT leaves only this
    // helper; the test body still goes on.
    void start(const std::vector<nlohmann::json>& replies, bool refreshAtLogin = false)
    {
        server = std::make_unique<testsupport::LoopbackServer>(testsupport::storeScript(replies));
        app->setApiEndpoint(Http::Endpoint("localhost", std::to_string(server->port()), false));
        testsupport::Delivered<HelloResponse> greeted;
        app->hello(greeted.callback());
        ASSERT_TRUE(greeted.get().success);
        testsupport::Delivered<SimpleResponse> loggedIn;
        app->login("demo@example.com", "pw", loggedIn.callback(), refreshAtLogin);
        ASSERT_TRUE(loggedIn.get().success);
    }

    // Turns the asynchronous refresh into a blocking one. done lives on this stack frame, and get
    // returns only once the callback has delivered into it, so the reference stays valid.
    void refresh()
    {
        testsupport::Delivered<bool> done;
        app->refreshLibraries([&done] { done.callback()(true); });
        done.get();
    }

    // The order of these members matters: the harness is built before the app it makes, and is
    // destroyed after it, so the core never outlives its folders and fake helper.
    testsupport::CoreHarness harness;
    std::unique_ptr<App> app = harness.makeApp();
    std::unique_ptr<testsupport::LoopbackServer> server;
};
} // namespace

TEST_F(Libraries, RefreshAddsAndUpdatesControllersButNeverRemovesThem)
{
    std::mutex mutex;
    std::vector<std::string> events;
    const auto note = [&](const std::string& event) {
        std::lock_guard guard(mutex);
        events.push_back(event);
    };
    app->setRefreshCallbacks([&] { note("before"); }, [&] { note("after"); });
    EXPECT_FALSE(app->hasLibraryData());

    // One reply for each of four refreshes: the one inside the login, then the three explicit
    // ones. The last is a refusal by the store, which still counts as a reply.
    server = std::make_unique<testsupport::LoopbackServer>(testsupport::storeScript({
        librariesReply({ libraryJson(1, "", "A"), libraryJson(2, "", "B") }),
        librariesReply({ libraryJson(1, "", "A renamed"), libraryJson(3, "", "C") }),
        librariesReply({}),
        { { "status", false }, { "error_message", "Try later" } },
    }));
    app->setApiEndpoint(Http::Endpoint("localhost", std::to_string(server->port()), false));
    testsupport::Delivered<HelloResponse> greeted;
    app->hello(greeted.callback());
    ASSERT_TRUE(greeted.get().success);
    testsupport::Delivered<bool> loggedIn;
    // Login is spelled out here instead of using start, to record when its answer comes relative
    // to the refresh callbacks.
    app->login(
        "demo@example.com", "pw",
        [&](SimpleResponse r) {
            note(r.success ? "logged in" : "refused");
            loggedIn.callback()(r.success);
        },
        true);
    ASSERT_TRUE(loggedIn.get());
    {
        std::lock_guard guard(mutex);
        // The refresh asked for at login is complete, after callback included, before the login is
        // answered.
        EXPECT_THAT(events, ElementsAre("before", "after", "logged in"));
    }
    EXPECT_TRUE(app->hasLibraryData());
    EXPECT_EQ(ownedIds(*app), (std::set<std::uint64_t>{ 1, 2 }));

    // The second reply renames 1, adds 3 and leaves out 2. Library 2 must stay, with its old title
    // "B".
    refresh();
    EXPECT_EQ(ownedIds(*app), (std::set<std::uint64_t>{ 1, 2, 3 }));
    EXPECT_EQ(app->getOwnedLibrary(1).title_without_version_number, "A renamed");
    EXPECT_EQ(app->getOwnedLibrary(2).title_without_version_number, "B");

    refresh(); // an empty list
    EXPECT_EQ(ownedIds(*app), (std::set<std::uint64_t>{ 1, 2, 3 }));
    refresh(); // the store refuses: the reply arrived
    EXPECT_TRUE(app->hasLibraryData());
    EXPECT_EQ(ownedIds(*app), (std::set<std::uint64_t>{ 1, 2, 3 }));
    // No reply at all: nothing listens on a closed server's port.
    int closedPort = 0;
    {
        // The inner block destroys the server but keeps its port number, which gives an address
        // that refuses connections.
        testsupport::LoopbackServer closed(nlohmann::json::array());
        closedPort = closed.port();
    }
    app->setApiEndpoint(Http::Endpoint("localhost", std::to_string(closedPort), false));
    refresh();
    // The flag follows the latest refresh: a refusal left it true, no reply at all clears it. The
    // libraries already known are kept in both cases.
    EXPECT_FALSE(app->hasLibraryData());
    EXPECT_EQ(ownedIds(*app), (std::set<std::uint64_t>{ 1, 2, 3 }));
    {
        std::lock_guard guard(mutex);
        // Five refreshes: one at login, three more on the script and one against the closed port.
        // Even the failed ones call both callbacks.
        EXPECT_EQ(std::count(events.begin(), events.end(), "before"), 5);
        EXPECT_EQ(std::count(events.begin(), events.end(), "after"), 5);
    }

    app->logout();
    EXPECT_TRUE(app->getNotInstalledLibraries().empty());
    // Unlike a refresh, a logout does drop the libraries, so looking one up now throws.
    EXPECT_THROW(app->getOwnedLibrary(1), std::out_of_range);
}

TEST_F(Libraries, OwnedListsAreSplitByStatusAndSortedNaturally)
{
    // The fourth argument marks a library as installed. "Group 2" comes before "Group 10" because
    // 2 is less than 10, although '1' sorts before '2' as a character. Inside Group 2 the two
    // Organs come before Piano, with 19 ahead of 22, which gives 19, 22, 20 and then 21.
    start({ librariesReply({
        libraryJson(20, "Group 2", "Piano", true),
        libraryJson(21, "Group 10", "Bass", true),
        libraryJson(22, "Group 2", "Organ", true),
        libraryJson(19, "Group 2", "Organ", true),
        libraryJson(30, "", "vol 2"),
        libraryJson(31, "", "Vol 10"),
        libraryJson(32, "", "Vol 2"),
    }) });
    refresh();
    // Equal group and title fall back to the id; digits compare by value; letter case is not ignored.
    EXPECT_THAT(idsOf(app->getInstalledLibraries()), ElementsAre(19, 22, 20, 21));
    // Upper case sorts first, so "Vol 2" and "Vol 10" both come before "vol 2": 32, 31, 30.
    EXPECT_THAT(idsOf(app->getNotInstalledLibraries()), ElementsAre(32, 31, 30));
}

TEST_F(Libraries, StatusReachesTheListenerOnlyWhileLoggedInAndOnlyTheLatestOne)
{
    // Counts the calls for each library id. The callback holds a pointer to its listener, so the
    // listener must live as long as the core can still call it.
    struct Listener
    {
        std::mutex mutex;
        std::map<std::uint64_t, int> calls;
        AppImpl::StatusCallback callback()
        {
            return [this](std::uint64_t id, LibraryDownloaderStatus) {
                std::lock_guard guard(mutex);
                ++calls[id];
            };
        }
        // Hands out a copy made under the lock, so the test compares a fixed snapshot while the
        // status thread goes on counting.
        std::map<std::uint64_t, int> seen()
        {
            std::lock_guard guard(mutex);
            return calls;
        }
        // Polls for up to 2000 rounds of 5 ms, about 10 seconds, until both libraries have been
        // reported at least once.
        bool waitForBoth()
        {
            for (int i = 0; i < 2000; ++i)
            {
                const auto now = seen();
                if (now.count(1) && now.count(2))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        }
    } first, second;

    app->setLibraryStatusUpdateCallback(1, first.callback());
    start({ librariesReply({ libraryJson(1, "", "A", true), libraryJson(2, "", "B") }) });
    // Logged in but no library yet: every tick so far had nothing to report.
    EXPECT_TRUE(first.seen().empty());
    refresh();
    ASSERT_TRUE(first.waitForBoth());

    app->setLibraryStatusUpdateCallback(1, second.callback());
    // Taken after the replacement has returned: from that moment the first listener may not
    // receive even one late call. Waiting for the second one to hear of both libraries proves that
    // the status thread kept running meanwhile.
    const auto firstCalls = first.seen();
    ASSERT_TRUE(second.waitForBoth());
    EXPECT_EQ(first.seen(), firstCalls);

    app->logout();
    // The same rule for logout: once it has returned, the count must stand still, and the 50 ms
    // give a stray call time to show itself.
    const auto afterLogout = second.seen();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(second.seen(), afterLogout);
    app.reset(); // the listeners are this test's own
}

TEST_F(Libraries, AChangedPropertiesFileRefreshesTheWarningsOnce)
{
    const auto properties = harness.settingsFolder() / "Veltrane.properties";
    // The file must exist before the status thread first looks at it, so that this first look is
    // the one change counted below.
    testsupport::writeFile(properties, "{}");
    std::atomic<int> ticks{ 0 };
    start({ librariesReply({ libraryJson(1, "", "A", true) }) });
    refresh();
    app->setLibraryStatusUpdateCallback(1, [&](std::uint64_t, LibraryDownloaderStatus) { ++ticks; });
    // Waits for a number of further calls, counted from now, and with a single library each call
    // stands for one round of the status thread. The deadline uses the steady clock, so a change
    // of system time cannot cut it short.
    const auto waitTicks = [&](int more) {
        const int target = ticks + more;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ticks < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(ticks, target) << "the status thread stopped ticking";
    };
    waitTicks(5);
    // Counted once a line logged after the ticks has reached the file: the log keeps its order.
    int marks = 0;
    // Counts the change messages in the whole log so far. Every call writes a mark with a new
    // number, so a mark from an earlier call cannot be taken for this one.
    const auto countLines = [&] {
        const auto mark = "ticks counted " + std::to_string(++marks);
        spdlog::info("{}", mark);
        EXPECT_TRUE(harness.logShows(mark));
        std::ifstream in(harness.settingsFolder() / "qw.log");
        std::string line;
        int count = 0;
        while (std::getline(in, line))
            count += line.find("Settings file changed -- updating library warnings") != std::string::npos;
        return count;
    };
    // At least five rounds have run, yet the message appears once: the first reading counts as a
    // change, unchanged rounds do not.
    EXPECT_EQ(countLines(), 1);

    // The new file gets its later time before it replaces the old one: written in place, the write and the
    // time change would be two changes the status thread could see apart.
    const auto replacement = harness.settingsFolder() / "Veltrane.properties.new";
    testsupport::writeFile(replacement, R"({"a": {}})");
    // Five seconds on top of the old time makes the two times differ even where the file system
    // stores them coarsely.
    std::filesystem::last_write_time(replacement,
                                     std::filesystem::last_write_time(properties) + std::chrono::seconds(5));
    std::filesystem::rename(replacement, properties);
    waitTicks(5);
    // The count covers the whole log, so 2 means exactly one new message for the replaced file.
    EXPECT_EQ(countLines(), 2);
    // The status thread counts into this test's own variable: it ends before the variable does.
    app.reset();
}

TEST_F(Libraries, OperationsNeedALoggedInSession)
{
    OwnedLibrary library;
    library.library_version_id = 1;
    const VACore::Filesystem::Path location((harness.folder / "drive").string());
    // The lambdas refer to the app and run only when called, so one table serves both states
    // below. The empty callback given to setInstallLocation is never reached, because the session
    // check throws first.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        { "assess", [&] { app->assessInstallLocation(library, location); } },
        { "assess list", [&] { app->assessInstallLocation(std::vector<std::uint64_t>{ 1 }, location); } },
        { "set location", [&] { app->setInstallLocation(library, location, {}); } },
        { "start", [&] { app->startDownload(library, DownloadType::full); } },
        { "pause", [&] { app->pauseDownload(1); } },
        { "resume", [&] { app->resumeDownload(1); } },
        { "relocate", [&] { app->relocateLibrary(library, location); } },
        { "repair", [&] { app->repairLibrary(library, location, false); } },
        { "reset", [&] { app->resetLibrary(library, 0); } },
        { "refresh", [&] { app->refreshLibraries([] {}); } },
        { "owned", [&] { app->getOwnedLibraries(); } },
    };
    // The fixture has made the core but not yet greeted the store, and that is the first thing
    // missing.
    for (const auto& [name, call] : calls)
        EXPECT_EQ(thrownText(call), "Say hello first") << name;

    // After the logout the greeting still holds, so the refusal now names the login instead.
    start({});
    app->logout();
    for (const auto& [name, call] : calls)
        EXPECT_EQ(thrownText(call), "Login first") << name;
}

TEST_F(Libraries, ALibraryWithoutControllerIsAnsweredOrRefused)
{
    start({ librariesReply({ libraryJson(1, "", "A") }) });
    refresh();
    OwnedLibrary unknown;
    unknown.library_version_id = 99;
    const VACore::Filesystem::Path location((harness.folder / "drive").string());

    // The answer comes on a pool thread, as every answer of this call does.
    std::promise<std::pair<SetInstallLocationResponse, std::thread::id>> answer;
    // The callback stores its own thread id with the response, so the test can see where it ran. A
    // promise takes one value only, so a second answer would throw.
    app->setInstallLocation(unknown, location, [&](SetInstallLocationResponse r) {
        answer.set_value({ r, std::this_thread::get_id() });
    });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [response, thread] = future.get();
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.message, "No controller found for that library.");
    EXPECT_NE(thread, std::this_thread::get_id());

    // Start, pause and resume quietly ignore an unknown library, while relocate, repair and reset
    // below refuse it with an exception. Callers must not take the silence of the first three for
    // success.
    EXPECT_NO_THROW(app->startDownload(unknown, DownloadType::full));
    EXPECT_NO_THROW(app->pauseDownload(99));
    EXPECT_NO_THROW(app->resumeDownload(99));
    for (const auto& call : std::vector<std::function<void()>>{ [&] { app->relocateLibrary(unknown, location); },
                                                                [&] { app->repairLibrary(unknown, location, true); },
                                                                [&] { app->resetLibrary(unknown, 1); } })
        EXPECT_EQ(thrownText(call), "No controller found for that library.");

    // One unknown id spoils the whole list: 1 has a controller, 99 has none, and no partial sum is
    // returned. An empty list gets the same answer.
    for (const auto& ids : { std::vector<std::uint64_t>{ 1, 99 }, std::vector<std::uint64_t>{} })
    {
        const auto result = app->assessInstallLocation(ids, location);
        EXPECT_EQ(result.code, 2);
        EXPECT_EQ(result.message, "Invalid map ID in list.");
        EXPECT_EQ(result.location, "");
    }
}

TEST_F(Libraries, KnownLibrariesAreHandedToTheirControllers)
{
    start({ librariesReply({ libraryJson(1, "", "Alpha", false, 20, true), libraryJson(2, "", "Beta", false, 10) }) });
    refresh();
    // A copy of the record as it is now; later changes have to be read from the app again.
    const auto alpha = app->getOwnedLibrary(1);
    const VACore::Filesystem::Path drive((harness.folder / "drive").string());

    // Several libraries are assessed together: their sizes add up.
    const auto assessed = app->assessInstallLocation(std::vector<std::uint64_t>{ 1, 2 }, drive);
    EXPECT_EQ(assessed.code, 0) << assessed.message;
    // Alpha alone needs 1000 bytes, as checked below, so Beta makes up the other 2000 of the 3000.
    EXPECT_EQ(assessed.bytesRequired, 3000u);
    EXPECT_EQ(assessed.location, drive.getFullPathName());
    EXPECT_TRUE(assessed.isWritable);
    EXPECT_TRUE(harness.logShows("for a full download of Alpha, Beta - bytes required: 3000 - "));
    EXPECT_TRUE(harness.logShows("assessment result was ok"));
    EXPECT_EQ(app->assessInstallLocation(alpha, drive).bytesRequired, 1000u);

    // The controller's own refusal passes through unchanged.
    EXPECT_EQ(thrownText([&] { app->startDownload(alpha, DownloadType::full); }),
              "You must set install location before starting download");
    testsupport::Delivered<SetInstallLocationResponse> set;
    app->setInstallLocation(alpha, drive, set.callback());
    const auto response = set.get();
    EXPECT_EQ(response.status, 1) << response.message;
    EXPECT_EQ(app->getOwnedLibrary(1).installLocation, drive.getFile());

    // Switching the download network rebuilds every downloader; the record stays.
    EXPECT_NO_THROW(app->setCdn(0));
    EXPECT_FALSE(app->isCloudFrontCdn());
    EXPECT_EQ(app->getOwnedLibrary(1).installLocation, drive.getFile());
}

TEST_F(Libraries, ARefreshThatThrowsStillEndsWithTheAfterCallback)
{
    std::atomic<int> before{ 0 }, after{ 0 };
    app->setRefreshCallbacks([&] { ++before; }, [&] { ++after; });
    // A "status" of the wrong type makes the reply model throw inside the refresh job.
    start({ { { "status", "yes" } }, librariesReply({ libraryJson(1, "", "A") }) });
    std::atomic<bool> calledBack{ false };
    app->refreshLibraries([&] { calledBack = true; });
    // An exception that escapes the job ends up in the harness's hooks. Waiting for it there is
    // the only signal, since the refresh's own callback is not called. The counts are read
    // straight afterwards, so the after callback has to run before the hook is told.
    ASSERT_TRUE(harness.hooks->waitFor(1));
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1); // the application's lock taken before the refresh is given back
    EXPECT_FALSE(calledBack);

    // The failure leaves nothing blocked: the next refresh completes, brings the after count to 2
    // and adds library 1.
    refresh();
    EXPECT_EQ(after, 2);
    EXPECT_EQ(ownedIds(*app), (std::set<std::uint64_t>{ 1 }));
}

/*
 * Drives one library's download and install, then compares the final phase, the requests sent, the
 * files on disk and the log with what each case expects. Two kinds of store answer it: a scripted
 * client whose queued replies decide how a request ends, and a local test server with demo
 * libraries for whole runs. The fixture points the folder and socket settings into a temporary
 * folder before it builds the settings object, and every derived setup calls it first. Task runs
 * go to a second thread with a time limit, so a run that hangs turns into a failed test.
 */
#include "qwcore/tasks/DownloadAndInstallLibrary.h"

#include "platform/tests/support/FakeLogind.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/core/Md5Checksum.h"
#include "qwcore/tasks/tests/support/RecordingClient.h"
#include "qwcore/tasks/tests/support/SignedInClient.h"
#include "qwcore/tasks/tests/support/Waiting.h"
#include "testsupport/AsNobody.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>

#include <sys/mount.h>

namespace
{
using qwcore::DownloadType;
using qwcore::OutcomeType;
using qwcore::OwnedLibrary;
using qwcore::Tasks::DownloadAndInstallLibrary;
using Task = qwcore::Tasks::DownloadAndInstallLibrary;
using testsupport::LogCapture;
using testsupport::mustEndSoon;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The store as a script: the payload and Kiln requests answer from queues of replies (time-outs, refusals);
// every request is noted.
class ScriptedStore : public testsupport::RecordingClient
{
public:
    static qwcore::Api::Response timedOut() { return qwcore::Api::Response(qwcore::Http::Outcome::timeout(), ""); }
    static qwcore::Api::Response refusal(const std::string& message)
    {
        // A refusal travels in a completed exchange with code 200 and "status": false, unlike
        // timedOut, where the outcome itself failed. That difference decides whether the caller
        // tries again. The message is pasted into the JSON as it is, so it must hold no quotes or
        // backslashes.
        return qwcore::Api::Response(qwcore::Http::Outcome::completed(200),
                                     R"({"status": false, "error_message": ")" + message + R"("})");
    }
    static qwcore::Api::Response kilnGrant(std::uint64_t mapId)
    {
        // kilnGrant(103), for example, yields {"status": true, "download_map_id": 103}.
        return qwcore::Api::Response(qwcore::Http::Outcome::completed(200),
                                     R"({"status": true, "download_map_id": )" + std::to_string(mapId) + "}");
    }

    // Both queues are filled before a run and consumed front first. The mutex does not cover them;
    // it guards the noted calls only.
    std::vector<qwcore::Api::Response> payloadReplies;
    std::vector<qwcore::Api::Response> kilnReplies;

    std::vector<std::string> calls() const
    {
        // The copy is made under the lock, so a test can read the calls while another thread is
        // still adding to them.
        std::lock_guard guard(mutex);
        return noted;
    }

    qwcore::Api::LibraryPayloadResponse requestLibraryPayload(std::uint64_t mapId) override
    {
        // Noted before the reply is chosen, so an attempt that times out counts as a call too:
        // five time-outs leave five "payload" entries.
        note("payload " + std::to_string(mapId));
        return qwcore::Api::LibraryPayloadResponse(next(payloadReplies));
    }
    qwcore::Api::RequestLibraryResponse requestKilnLibrary(std::uint64_t productId) override
    {
        note("kiln " + std::to_string(productId));
        return qwcore::Api::RequestLibraryResponse(next(kilnReplies));
    }
    void startLibraryDownload(std::uint64_t mapId, qwcore::DownloadType type) override
    {
        // The type is noted as its number; a full download appears as the last 0 in "start 102 0".
        note("start " + std::to_string(mapId) + " " + std::to_string(static_cast<int>(type)));
    }
    void pauseLibraryDownload(std::uint64_t mapId) override { note("pause " + std::to_string(mapId)); }
    void resumeLibraryDownload(std::uint64_t mapId) override { note("resume " + std::to_string(mapId)); }
    void startLibraryInstall(std::uint64_t mapId) override { note("install " + std::to_string(mapId)); }

private:
    void note(const std::string& call)
    {
        std::lock_guard guard(mutex);
        noted.push_back(call);
    }
    // Takes the front reply and removes it from the queue. An empty queue gives a refusal and not
    // a time-out, so a request the test did not plan for ends the retries and shows up in the
    // noted calls.
    static qwcore::Api::Response next(std::vector<qwcore::Api::Response>& queue)
    {
        if (queue.empty())
            return refusal("script ended");
        // Copied first, because the erase destroys the element that front() refers to.
        auto reply = queue.front();
        queue.erase(queue.begin());
        return reply;
    }

    // Mutable so that calls(), which is const, can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> noted;
};

// Takes the place of the real delays between attempts: it records each duration and returns at
// once. Five time-outs with four waits of 15 seconds would otherwise hold a test for a minute.
struct Waits
{
    std::vector<std::chrono::seconds> taken;
    qwcore::Tasks::RetryWait recorder()
    {
        return [this](std::chrono::seconds duration) { taken.push_back(duration); };
    }
};

// Hashes the file as it lies on disk now, so a call before the damage and one after the repair
// show whether the bytes came back.
std::string md5Of(const fs::path& path)
{
    qwcore::Md5Checksum digest;
    digest.updateFromFile(juce::File(path.string()));
    return digest.getHex();
}

// The members are destroyed in reverse order: the settings go before the security object they were
// built from, and the temporary folder goes last, after everything that may still point into it.
class TaskTest : public testing::Test
{
protected:
    testsupport::TempFolder tmp;
    testsupport::ScopedEnvironment environment;
    std::unique_ptr<qwcore::Orvane::Security> security;
    std::unique_ptr<qwcore::AppData> settings;
    // The scripted tests pass this on too, but their runs end before a payload is granted, so no
    // file is transferred through it.
    qwcore::Http::ConnectionFactory connections{ qwcore::makeHttp };

    void SetUp() override
    {
        // These are set before the two objects below are built, so whatever those look up while
        // being constructed already leads into the temporary folder. Nothing here creates the
        // helper socket's file.
        environment.set("VA_SETTINGS_DIR", (tmp / "settings").string())
            .set("VA_APP_SUPPORT_DIR", (tmp / "support").string())
            .set("VA_VST_USER_DIR", (tmp / "home" / ".vst").string())
            .set("VA_VST3_USER_DIR", (tmp / "home" / ".vst3").string())
            .set("VA_VST_SYSTEM_DIR", (tmp / "system" / "vst").string())
            .set("VA_VST3_SYSTEM_DIR", (tmp / "system" / "vst3").string())
            .set("VA_AU_DIR", (tmp / "home" / "au").string())
            .set("VA_AAX_DIR", (tmp / "home" / "aax").string())
            .set("VA_HELPER_SOCKET", (tmp / "no-helper.sock").string());
        security = std::make_unique<qwcore::Orvane::Security>();
        settings = std::make_unique<qwcore::AppData>("1.0", *security);
    }

    // Builds a library record without asking a store. The product id is 1000 plus the map id, so
    // map 105 has product 1105 and a library without a map id has product 1000; the expected
    // "kiln" calls rely on this.
    OwnedLibrary library(std::uint64_t mapId, bool kiln = false) const
    {
        OwnedLibrary owned;
        owned.download_library_map_id = mapId;
        owned.product_id = 1000 + mapId;
        owned.is_kiln = kiln;
        owned.installation_folder = "Lib";
        owned.installLocation = juce::File((tmp / "drive").string());
        return owned;
    }

    // start() blocks until the run is over, so a caller can check phase, run state and files as
    // soon as this returns. The limit of 120 seconds leaves room for real transfers and installs.
    static void run(Task& task, const OwnedLibrary& owned, DownloadType type = DownloadType::full)
    {
        auto running = std::async(std::launch::async, [&] { task.start(owned, type); });
        mustEndSoon(running, "the download-and-install task", 120s);
    }
};

// Tests the retry loop alone, through the requester and without a task around it. A time-out is
// tried again after a wait, up to five attempts; a refusal ends the loop at once.
TEST_F(TaskTest, RequestTimeOutsWaitBetweenAttemptsAndTheFifthGivesUp)
{
    struct Case
    {
        int timeOuts;
        bool endsRefused;
        OutcomeType outcome;
        std::size_t waits;
    };
    // Three time-outs mean three waits and a grant at the fourth attempt. Five mean only four
    // waits, since nothing is left to wait for after the last attempt. A refusal adds no wait of
    // its own, so two time-outs before it give two.
    const Case cases[] = {
        { 3, false, OutcomeType::completed, 3 },
        { 5, false, OutcomeType::timeout, 4 },
        { 0, true, OutcomeType::error, 0 },
        { 2, true, OutcomeType::error, 2 },
    };
    for (const auto& c : cases)
    {
        ScriptedStore store;
        for (int i = 0; i < c.timeOuts; ++i)
            store.kilnReplies.push_back(ScriptedStore::timedOut());
        // The closing reply is queued in every case. With five time-outs it stays in the queue,
        // because no sixth request is made.
        store.kilnReplies.push_back(c.endsRefused ? ScriptedStore::refusal("no such product")
                                                  : ScriptedStore::kilnGrant(9));
        Waits waits;
        LogCapture log;
        qwcore::Tasks::KilnLibraryRequester requester(store, waits.recorder());

        EXPECT_EQ(requester.run(77), c.outcome) << c.timeOuts;
        // Compares count and length together: exactly c.waits entries, each of 15 seconds, so the
        // wait does not grow from one attempt to the next.
        EXPECT_EQ(waits.taken, std::vector<std::chrono::seconds>(c.waits, 15s)) << c.timeOuts;
        // One request for each time-out plus one for the closing reply, capped at five: 3
        // time-outs give 4 requests, 5 give 5, 0 give 1 and 2 give 3.
        EXPECT_EQ(store.calls().size(), static_cast<std::size_t>(std::min(c.timeOuts + 1, 5)));
        if (c.outcome == OutcomeType::timeout)
        {
            EXPECT_THAT(log.text(), testing::HasSubstr("product_id 77: requesting library timed out after 5 attempts"));
        }
        if (c.outcome == OutcomeType::error)
        {
            EXPECT_THAT(log.text(), testing::HasSubstr("product_id 77: no such product"));
        }
        if (c.timeOuts > 0)
        {
            EXPECT_THAT(log.text(),
                        testing::HasSubstr("product_id 77: requesting library timed out, sleeping 15 seconds"));
        }
    }
}

// The same limit of five attempts, now for the payload request and seen through the whole task.
// The start report goes out once, ahead of the attempts, and is not repeated with them.
TEST_F(TaskTest, FiveTimedOutPayloadRequestsFailTheRun)
{
    ScriptedStore store;
    // Exactly five replies: a sixth attempt would be answered with "script ended" and would add a
    // sixth "payload 102" to the calls.
    store.payloadReplies.assign(5, ScriptedStore::timedOut());
    Waits waits;
    LogCapture log;
    Task task(store, connections, *settings, waits.recorder());

    run(task, library(102));
    EXPECT_EQ(task.getPhase(), Task::failed);
    // The phase keeps the result of the run, while the run state goes back to idle after a failure
    // as well, which leaves the task free to be started again.
    EXPECT_EQ(task.getRunState(), Task::idle);
    EXPECT_EQ(waits.taken, std::vector<std::chrono::seconds>(4, 15s));
    EXPECT_THAT(log.text(), testing::HasSubstr("map 102: requesting library timed out after 5 attempts"));
    EXPECT_THAT(store.calls(), testing::ElementsAre("start 102 0", "payload 102", "payload 102", "payload 102",
                                                    "payload 102", "payload 102"));
}

// Checks which requests come before the payload, depending on whether the library has a map id and
// whether it is a Kiln library. The payload is refused wherever it is reached, so no case gets as
// far as a file.
TEST_F(TaskTest, KilnAndUnmappedLibrariesAreRequestedFirst)
{
    struct Case
    {
        std::uint64_t mapId;
        bool kiln;
        bool granted;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // Owned and mapped: straight to the payload.
        { 102, false, true, { "start 102 0", "payload 102" } },
        // No map id yet: the request gives it; the start report keeps the id the library had.
        { 0, false, true, { "start 0 0", "kiln 1000", "payload 103" } },
        // A Kiln library whose request fails goes on with the map id it has.
        { 105, true, false, { "start 105 0", "kiln 1105", "payload 105" } },
        // Without one it ends there.
        { 0, true, false, { "start 0 0", "kiln 1000" } },
    };
    for (const auto& c : cases)
    {
        ScriptedStore store;
        // 103 is none of the map ids in the table, so "payload 103" can only come from the grant.
        // The first case leaves this reply unused, because a mapped library that is not Kiln is
        // never requested.
        store.kilnReplies.push_back(c.granted ? ScriptedStore::kilnGrant(103) : ScriptedStore::refusal("not Kiln"));
        // A refusal and not a time-out, so the payload is asked for once and the expected calls
        // stay short.
        store.payloadReplies.push_back(ScriptedStore::refusal("payload refused"));
        Task task(store, connections, *settings, Waits().recorder());
        run(task, library(c.mapId, c.kiln));
        EXPECT_EQ(store.calls(), c.calls) << c.mapId << " " << c.kiln;
        EXPECT_EQ(task.getPhase(), Task::failed);
    }
}

TEST_F(TaskTest, PauseAndResumeActOnARunOnly)
{
    // The fake logind sits on a bus of its own and is up before the task exists, so that the
    // sleep-lock calls can be counted without touching the machine's real service.
    testsupport::PrivateBus bus;
    testsupport::FakeLogind logind(bus.getAddress());
    ScriptedStore store;
    Task task(store, connections, *settings, Waits().recorder());

    // Between runs neither may leave the task looking busy or holding the idle-sleep lock.
    task.pause();
    EXPECT_EQ(task.getRunState(), Task::idle);
    task.resume();
    EXPECT_EQ(task.getRunState(), Task::idle);
    EXPECT_FALSE(task.isPreventingSleep());
    // Stricter than the check above it: a lock taken by the pause and given back by the resume
    // would leave isPreventingSleep() false, but it would be listed here.
    EXPECT_TRUE(logind.getCalls().empty());
    EXPECT_TRUE(store.calls().empty()) << "nothing to report without a run";
}

// The local test store with its demo libraries, an account signed in, and the task's folders.
class StoreTaskTest : public TaskTest
{
protected:
    // One store serves the whole suite, so its list of requests grows from test to test. That is
    // why the tests note a mark first and look only at what came after it.
    static void SetUpTestSuite() { store = new testsupport::TestStore(); }
    static void TearDownTestSuite()
    {
        delete store;
        store = nullptr;
    }

    void SetUp() override
    {
        TaskTest::SetUp();
        // Set after the base setup but before the client is made, because the client connects to
        // the store and needs the store's certificate authority to accept it.
        environment.set("VA_CA_FILE", store->caFile().string());
        client = std::make_unique<testsupport::SignedInClient>(tmp / "client", store->port(), "demo@example.com",
                                                               "demo-password");
    }

    // Takes the record from the store's own list, so its ids and folder name match what the store
    // will serve, and then sets the install location, which is this machine's choice. The loop
    // variable is a copy and may be changed.
    OwnedLibrary owned(std::uint64_t mapId)
    {
        const auto reply = client->client.getLibraries();
        for (auto candidate : reply.getLibraries())
            if (candidate.download_library_map_id == mapId)
            {
                candidate.installLocation = juce::File((tmp / "drive").string());
                return candidate;
            }
        // Throwing ends the test here; an empty record would fail later, far from the cause.
        throw std::runtime_error("the demo account does not own that library");
    }

    // The store methods received since the mark, reports only (sign-in and list requests left out).
    std::vector<std::string> reportsSince(std::size_t mark) const
    {
        // Starts at the mark, which is the number of requests seen earlier and so the index of the
        // first new one. Percentage reports are dropped as well: how many arrive depends on the
        // speed of the transfer, and an exact list of methods could not be compared with them in
        // it.
        std::vector<std::string> methods;
        const auto all = store->apiRequests();
        for (auto it = all.begin() + static_cast<std::ptrdiff_t>(mark); it != all.end(); ++it)
        {
            const auto method = it->value("method", "");
            if (method != "login" && method != "getLibraries" && method != "updateLibraryDownloadPercentage")
                methods.push_back(method);
        }
        return methods;
    }

    // Static because the suite's setup runs before any fixture object exists, and a pointer so
    // that the server starts with the suite and not when the program loads.
    static testsupport::TestStore* store;
    std::unique_ptr<testsupport::SignedInClient> client;
};

testsupport::TestStore* StoreTaskTest::store = nullptr;

// A whole run against the real server, with a second thread polling the task to see phases and the
// sleep lock while it works.
TEST_F(StoreTaskTest, ALibraryRunsThroughEveryPhaseInOrderAndIsReportedInstalled)
{
    testsupport::PrivateBus bus;
    testsupport::FakeLogind logind(bus.getAddress());
    const auto record = owned(102);
    // Taken after owned(), which itself sends a request to the store.
    const auto mark = store->apiRequests().size();
    Task task(client->client, client->connectionFactory, *settings);

    // Only the watcher touches this list until it is joined, and only the test thread afterwards,
    // so it needs no lock. The two flags are shared while both threads run and are therefore
    // atomic.
    std::vector<std::int32_t> phases;
    std::atomic<bool> done{ false };
    std::atomic<bool> heldWhileRunning{ false };
    std::thread watcher([&] {
        while (!done)
        {
            // Polling can miss a short phase, so the list holds the changes that were seen and not
            // necessarily every phase. The expectations below ask only for rising order, the
            // download and the end.
            const auto phase = task.getPhase();
            if (phases.empty() || phases.back() != phase)
                phases.push_back(phase);
            if (phase == Task::downloading && task.isPreventingSleep())
                heldWhileRunning = true;
        }
    });
    run(task, record);
    done = true;
    watcher.join();
    // The watcher may leave its loop between its last look and the task's final phase, so that
    // phase is added here if it is absent.
    if (phases.back() != task.getPhase())
        phases.push_back(task.getPhase());

    EXPECT_EQ(task.getPhase(), Task::installed);
    EXPECT_EQ(task.getRunState(), Task::idle);
    // Seen phases never step back; the run ends installed.
    EXPECT_TRUE(std::is_sorted(phases.begin(), phases.end())) << testing::PrintToString(phases);
    EXPECT_EQ(phases.back(), Task::installed);
    EXPECT_THAT(phases, testing::Contains(Task::downloading));

    EXPECT_THAT(reportsSince(mark), testing::ElementsAre("startLibraryDownload", "getLibraryPayload",
                                                         "startLibraryInstall", "finishLibraryInstall"));
    const auto requests = store->apiRequests();
    // Searched from the back: the store is shared by the suite, and another test may have sent the
    // same method earlier. The newest one belongs to this run.
    const auto finish = std::find_if(requests.rbegin(), requests.rend(),
                                     [](const auto& r) { return r.value("method", "") == "finishLibraryInstall"; });
    ASSERT_NE(finish, requests.rend());
    EXPECT_EQ(finish->at("data").value("install_location", ""), (tmp / "drive").string());
    const auto start = std::find_if(requests.rbegin(), requests.rend(),
                                    [](const auto& r) { return r.value("method", "") == "startLibraryDownload"; });
    // The default of -1 keeps a missing field apart from one that was sent as 0.
    EXPECT_EQ(start->at("data").value("is_full_download", -1), 1);

    EXPECT_TRUE(fs::exists(tmp / "drive" / "Dust Strings" / "Dust Strings" / "Samples" / "Long" / "A2.wav"));
    EXPECT_TRUE(heldWhileRunning) << "the idle-sleep lock is held while files are transferred";
    EXPECT_FALSE(task.isPreventingSleep());
    // Without at least one recorded call the loop below would pass with nothing checked.
    ASSERT_FALSE(logind.getCalls().empty());
    for (const auto& call : logind.getCalls())
        EXPECT_TRUE(testsupport::FakeLogind::released(call)) << "every lock taken is given back";
}

// The settings folder full: the registration cannot be saved, so the library is not installed, and the store
// is not told it is. With room again, the next run installs and registers it.
TEST_F(StoreTaskTest, ARegistrationThatCannotBeSavedFailsTheRunAndIsNotReported)
{
    // The test mounts a small file system over the settings folder to make it run full. The
    // private mounts keep that from the rest of the system.
    REQUIRE_ROOT("mounting a tmpfs needs root");
    RUN_IN_PRIVATE_MOUNTS();
    const auto settingsFolder = tmp / "settings";
    const auto properties = settingsFolder / "Veltrane.properties";
    ASSERT_EQ(testsupport::mountTmpfs(settingsFolder, "size=256k"), "");
    // An entry of another library, written before the space is used up. It shows that a failed
    // save leaves the old file whole and that a later save adds to it.
    const std::string earlier =
        "{\r\n  \"earlier-library\": {\r\n    \"samples\": [\"/somewhere/Samples\"]\r\n  }\r\n}\r\n";
    testsupport::writeFile(properties, earlier);
    // Filled last, so the properties file is already stored in full and only the task's own save
    // runs out of room.
    testsupport::fillUp(settingsFolder / "filler");

    const auto record = owned(102);
    const auto mark = store->apiRequests().size();
    Task task(client->client, client->connectionFactory, *settings);
    LogCapture log;
    run(task, record);

    EXPECT_EQ(task.getPhase(), Task::failed) << log.text();
    // After a failed install the progress carries the reason in its file name field, here with the
    // path of the file that could not be written.
    EXPECT_EQ(task.getInstallProgress().getFileName(),
              "Unable to save the library's registration in " + properties.string());
    EXPECT_THAT(reportsSince(mark), testing::Not(testing::Contains("finishLibraryInstall")));
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("saved settings")));
    // Compared byte for byte: a save that emptied or cut the old file before it failed would be
    // caught here.
    EXPECT_EQ(testsupport::readFile(properties), earlier);

    // The same task object is started again, so a failed run does not block the next one.
    fs::remove(settingsFolder / "filler");
    run(task, record);
    EXPECT_EQ(task.getPhase(), Task::installed);
    // The old mark still serves: the first run was shown to send no such report, so this one must
    // come from the second.
    EXPECT_THAT(reportsSince(mark), testing::Contains("finishLibraryInstall"));
    const auto registry = testsupport::readFile(properties);
    EXPECT_THAT(registry, testing::HasSubstr("earlier-library"));
    EXPECT_THAT(registry, testing::HasSubstr("dust-strings"));
    ::umount2(settingsFolder.c_str(), MNT_DETACH);
}

TEST_F(StoreTaskTest, ARefusedLocationFailsTheRunBeforeAnythingIsFetched)
{
    // A folder name that would leave the install location is refused by the location check.
    auto record = owned(102);
    record.installation_folder = "../Elsewhere";
    const auto mark = store->apiRequests().size();
    // Counts content requests so far, since earlier tests of the suite may have fetched files from
    // the same store.
    const auto deliveries = store->requestsOfKind("content").size();
    Task task(client->client, client->connectionFactory, *settings);
    run(task, record);

    EXPECT_EQ(task.getPhase(), Task::failed);
    // The location is checked once the payload has arrived and before the first file is requested,
    // so these two calls are sent and no install is reported.
    EXPECT_THAT(reportsSince(mark), testing::ElementsAre("startLibraryDownload", "getLibraryPayload"));
    EXPECT_EQ(store->requestsOfKind("content").size(), deliveries);
}

// Installs a library, harms two of its files in different ways and repairs it. The changed file
// must come back; the deleted one must stay away.
TEST_F(StoreTaskTest, AFullRepairFetchesADamagedInstalledFileAgain)
{
    const auto record = owned(101);
    Task task(client->client, client->connectionFactory, *settings);
    run(task, record);
    ASSERT_EQ(task.getPhase(), Task::installed);
    const auto notes = tmp / "drive" / "Glass Piano" / "Documentation" / "Notes.txt";
    ASSERT_TRUE(fs::exists(notes));
    const auto sound = md5Of(notes);

    // Same size, other bytes: only the digest can tell.
    auto damaged = testsupport::readFile(notes);
    // Chooses a letter the first byte does not already have, so the file is sure to change. A
    // fixed 'x' would do nothing to a file that begins with 'x'.
    damaged[0] = damaged[0] == 'x' ? 'y' : 'x';
    testsupport::writeFile(notes, damaged);
    const auto removedSample = tmp / "drive" / "Glass Piano" / "Glass Piano" / "Samples" / "C3.wav";
    fs::remove(removedSample);

    LogCapture log;
    run(task, record, DownloadType::fullRepair);
    EXPECT_EQ(task.getPhase(), Task::installed);
    EXPECT_EQ(md5Of(notes), sound) << log.text();
    EXPECT_THAT(log.text(), testing::HasSubstr("Found corrupt sample file - " + notes.string()));
    EXPECT_FALSE(fs::exists(removedSample)) << "a missing file is not what the check adds";
}

// A store of its own whose one library comes as an archive with an entry that would land outside the library's
// folder: every install of it is refused.
void writeUninstallableLibraryStore(const fs::path& data)
{
    fs::create_directories(data / "content");
    juce::ZipFile::Builder builder;
    // 4096 zero bytes serve as the content of both entries; only the paths matter here. The
    // builder takes over the streams made below, and each stream keeps its own copy of the block.
    juce::MemoryBlock sample(4096, true);
    builder.addEntry(new juce::MemoryInputStream(sample, true), 0, "Broken/Samples/A.wav",
                     juce::Time::getCurrentTime());
    // Unpacked below <tmp>/drive/Broken, the two steps up lead to <tmp>/Outside.wav, the path the
    // test later checks for.
    builder.addEntry(new juce::MemoryInputStream(sample, true), 0, "../../Outside.wav", juce::Time::getCurrentTime());
    {
        // The inner block closes the file before the store reads it. A failed ASSERT leaves only
        // this function and not the test that uses it.
        juce::FileOutputStream out(juce::File((data / "content" / "Broken.zip").string()));
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(builder.writeToStream(out, nullptr));
    }
    // The ids have to agree: the account owns 401, which is the library's map id, and the file's
    // source is the archive written above, relative to the data folder.
    const nlohmann::json store{ { "accounts",
                                  { { { "email", "buyer@example.com" },
                                      { "password", "buyer-password" },
                                      { "person_id", 601 },
                                      { "admin", false },
                                      { "resets_left", 3 },
                                      { "owns", { 401 } } } } },
                                { "libraries",
                                  { { { "download_library_map_id", 401 },
                                      { "library_id", 41 },
                                      { "product_id", 1401 },
                                      { "title_without_version_number", "Broken" },
                                      { "installation_folder", "Broken" },
                                      { "version_number", "1.0.0" },
                                      { "sampler", 20 },
                                      { "files",
                                        { { { "file_id", 41 },
                                            { "title", "Broken Samples" },
                                            { "source", "content/Broken.zip" },
                                            { "prebuilt", true } } } } } } },
                                { "logs_enabled", false } };
    testsupport::writeFile(data / "store.json", store.dump(2));
}

TEST_F(TaskTest, AnArchiveThatCannotBeInstalledFailsTheRunAfterItsOneRetry)
{
    testsupport::TestStore store(writeUninstallableLibraryStore, true);
    environment.set("VA_CA_FILE", store.caFile().string());
    testsupport::SignedInClient signedIn(tmp / "client", store.port(), "buyer@example.com", "buyer-password");
    OwnedLibrary record;
    const auto reply = signedIn.client.getLibraries();
    for (const auto& candidate : reply.getLibraries())
        if (candidate.download_library_map_id == 401)
            record = candidate;
    // Had the list not held the library, the record would still have its defaults. This stops the
    // test before it runs with them.
    ASSERT_EQ(record.download_library_map_id, 401u);
    record.installLocation = juce::File((tmp / "drive").string());

    LogCapture log;
    Task task(signedIn.client, signedIn.connectionFactory, *settings);
    run(task, record);

    // Refused twice (once after fetching its files again): the run ends failed, so the customer is shown a
    // failure to retry rather than a library that simply stopped.
    EXPECT_EQ(task.getPhase(), Task::failed) << log.text();
    EXPECT_EQ(task.getRunState(), Task::idle);
    // Shows that the retry did fetch the files again, and that the run did not fail at the first
    // refusal.
    EXPECT_THAT(log.text(), testing::HasSubstr("redownloading failed files"));
    EXPECT_FALSE(fs::exists(tmp / "Outside.wav"));
    // This store belongs to the test alone, so all its requests can be counted without a mark.
    const auto requests = store.apiRequests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.value("method", "") == "finishLibraryInstall"; }),
              0);
}
} // namespace

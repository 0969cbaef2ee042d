/*
 * Walks one library from greeting to installed files using App's public calls, with a test store
 * answering. The order matters: hello, login, choosing a folder and only then the download, as
 * each step relies on the one before. Progress arrives on the core's status thread and is gathered
 * under a mutex, while the test thread waits on a condition variable for the last status to show
 * an end.
 */
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/app/App.h"
#include "qwcore/app/tests/support/CoreHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace qwcore;

// Everything the installer screens do for one library, through the facade alone, against the test store.
TEST(Acceptance, ALibraryIsInstalledThroughTheCoreAlone)
{
    testsupport::TestStore store;
    // The variable is set before the core is made, so the store's certificate file is in place
    // whenever the core comes to read it.
    testsupport::ScopedEnvironment trust("VA_CA_FILE", store.caFile().string());
    testsupport::CoreHarness harness;
    // Declared before the core, whose status thread fills it until the core has gone.
    struct Statuses
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<LibraryDownloaderStatus> seen;
    } statuses;
    auto app = harness.makeApp();
    app->setApiEndpoint(Http::Endpoint("localhost", std::to_string(store.port()), true));

    constexpr std::uint64_t dustStrings = 1201;
    // Runs on the status thread, so the shared vector is touched only under the lock. Other
    // libraries are dropped first, which lets the wait below look at the last entry alone.
    app->setLibraryStatusUpdateCallback(20, [&](std::uint64_t id, LibraryDownloaderStatus status) {
        if (id != dustStrings)
            return;
        std::lock_guard guard(statuses.mutex);
        statuses.seen.push_back(status);
        statuses.changed.notify_all();
    });

    testsupport::Delivered<HelloResponse> greeted;
    app->hello(greeted.callback());
    ASSERT_TRUE(greeted.get().success);
    testsupport::Delivered<SimpleResponse> loggedIn;
    // The final true asks for a library refresh as part of the login, so the list is already there
    // when the answer arrives.
    app->login("demo@example.com", "demo-password", loggedIn.callback(), true);
    ASSERT_TRUE(loggedIn.get().success);
    ASSERT_TRUE(app->hasLibraryData());

    const auto notInstalled = app->getNotInstalledLibraries();
    const auto found = std::find_if(notInstalled.begin(), notInstalled.end(),
                                    [&](const OwnedLibrary& l) { return l.library_version_id == dustStrings; });
    ASSERT_NE(found, notInstalled.end());
    const auto library = *found;

    const VACore::Filesystem::Path drive((harness.folder / "drive").string());
    const auto assessed = app->assessInstallLocation(library, drive);
    ASSERT_EQ(assessed.code, 0) << assessed.message;
    testsupport::Delivered<SetInstallLocationResponse> located;
    app->setInstallLocation(library, drive, located.callback());
    ASSERT_EQ(located.get().status, 1);

    app->startDownload(library, DownloadType::full);
    {
        std::unique_lock guard(statuses.mutex);
        // Phase 8 ends the wait as well as success does, so a failed download is reported at once
        // with its text instead of using up the 120 seconds.
        ASSERT_TRUE(statuses.changed.wait_for(guard, std::chrono::seconds(120), [&] {
            return !statuses.seen.empty() && (statuses.seen.back().isInstalled() || statuses.seen.back().phase == 8);
        })) << "the download did not end";
        const auto& last = statuses.seen.back();
        ASSERT_TRUE(last.isInstalled()) << last.longText;
        // The screens saw the task at work before it was done.
        EXPECT_TRUE(std::any_of(statuses.seen.begin(), statuses.seen.end(),
                                [](const LibraryDownloaderStatus& s) { return s.phase == 5 || s.phase == 6; }));
    }

    const auto installed = app->getInstalledLibraries();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].library_version_id, dustStrings);
    EXPECT_TRUE(std::filesystem::exists(harness.folder / "drive/Dust Strings/Dust Strings/Samples/Long/A2.wav"));
    // Files on disk are not enough: the store must also have been told that the installation
    // finished.
    const auto requests = store.apiRequests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& r) { return r.value("method", "") == "finishLibraryInstall"; }));
}

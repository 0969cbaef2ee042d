/*
 * Runs QuarrowCore over a real core whose files lie in a temporary folder, rather than over a
 * mock. The first tests write through the interface, then compare the settings file or start a
 * second core over the same folder to see what was kept. The later ones greet and sign in to a
 * local test store first, since the guarded calls throw before that. Optimisation and refresh
 * answer through callbacks on other threads, so these tests wait with a time limit on a condition
 * variable or an atomic flag before they check counts.
 */
#include "app/context/QuarrowCore.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/PropertiesRegistry.h"
#include "qwcore/optimise/tests/support/Containers.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <regex>

namespace
{
// Accepts just the lower-case form of a random (version 4) UUID: the third group starts with 4 and
// the fourth with 8, 9, a or b.
const std::regex uuidPattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// The value under a dotted key of the settings file; void when absent.
juce::var settingsValue(const std::string& settingsText, const juce::String& dottedKey)
{
    juce::var node = juce::JSON::parse(juce::String(settingsText));
    // Goes one object deeper for each part: "data.ui.window_bounds" visits data, then ui, then
    // window_bounds.
    for (const auto& part : juce::StringArray::fromTokens(dottedKey, ".", ""))
    {
        if (!node.isObject())
            return {};
        // The copy keeps the child alive by itself. The subscript returns a reference into the
        // object that node holds, and assigning over node may free that object.
        const juce::var child = node[juce::Identifier(part)];
        node = child;
    }
    return node;
}

// Turns a guard's exception into text that can be compared. Just std::logic_error is caught, so an
// exception of another kind still fails the test; a call that passes its guard gives the fixed
// text at the end, which matches no guard.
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

// An adapter over a core whose every place is inside one temporary folder; `restart` is a new run of the
// application over the same folder.
class QuarrowCoreTest : public testing::Test
{
protected:
    void restart()
    {
        // The old core must be gone before the new one opens the same files; assigning alone would
        // build the second while the first still runs.
        core.reset();
        core = std::make_unique<QuarrowCore>(harness.makeApp());
    }

    testsupport::CoreHarness harness;
    // Declared after the harness because its initialiser uses it, and so that it is destroyed
    // before the harness.
    std::unique_ptr<QuarrowCore> core = std::make_unique<QuarrowCore>(harness.makeApp());
};
} // namespace

TEST_F(QuarrowCoreTest, WindowBoundsAndRememberMeLiveInTheSettingsFile)
{
    EXPECT_EQ(core->getWindowBounds(), juce::Rectangle<int>());
    EXPECT_FALSE(core->isRememberMeEnabled());

    core->setWindowBounds({ 10, 20, 800, 600 });
    core->setRememberMeEnabled(true);
    const auto text = harness.settingsText();
    EXPECT_EQ(settingsValue(text, "data.ui.window_bounds").toString(), "10 20 800 600");
    // The flag is stored as text: a JSON boolean would come out of toString as "1", not "true".
    EXPECT_EQ(settingsValue(text, "data.ui.remember_me_enabled").toString(), "true");

    restart();
    EXPECT_EQ(core->getWindowBounds(), juce::Rectangle<int>(10, 20, 800, 600));
    EXPECT_TRUE(core->isRememberMeEnabled());

    // Edited by hand: any of the separators is read, and the flag is compared exactly.
    core.reset();
    auto settings = juce::JSON::parse(juce::String(harness.settingsText()));
    // The pointer leads into the object shared with settings, so the changes below show up when
    // settings is written back.
    auto* ui = settings["data"]["ui"].getDynamicObject();
    ASSERT_NE(ui, nullptr);
    // Leading spaces, a comma, a semicolon and a space must still split into 11, 21, 801 and 601.
    ui->setProperty("window_bounds", "  11,21;801 601");
    ui->setProperty("remember_me_enabled", "TRUE");
    testsupport::writeFile(harness.settingsFolder() / "qw.conf", juce::JSON::toString(settings).toStdString());
    restart();
    EXPECT_EQ(core->getWindowBounds(), juce::Rectangle<int>(11, 21, 801, 601));
    EXPECT_FALSE(core->isRememberMeEnabled());
}

TEST_F(QuarrowCoreTest, AdminDataWithAnEmptyKeyIsLoggedAndNotWritten)
{
    // Puts an admin entry into the file first, so that the unchanged text also proves that the
    // existing entry was kept.
    core->setAdminPanelShown(true);
    const auto before = harness.settingsText();
    EXPECT_NO_THROW(core->setAdminData("", "some value"));
    EXPECT_EQ(harness.settingsText(), before);
    EXPECT_TRUE(harness.logShows("Empty key provided for Admin Data - Value: "));
    EXPECT_TRUE(core->isAdminPanelShown());
    EXPECT_EQ(settingsValue(before, "data.admin.show_admin_panel").toString(), "true");
}

TEST_F(QuarrowCoreTest, AdminSecretNeverReachesTheSettingsFileOrTheLog)
{
    const std::string secret = "s3-secret-value-7Hq";
    core->setAdminData("s3_secret", juce::String(secret));
    core->setAdminData("s3_bucket", "bucket-name");
    EXPECT_EQ(core->getAdminData("s3_bucket"), "bucket-name");
    EXPECT_TRUE(harness.logShows("")); // flushed
    EXPECT_EQ(harness.settingsText().find(secret), std::string::npos);
    std::ifstream log(harness.settingsFolder() / "qw.log");
    const std::string logText((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(logText.find(secret), std::string::npos);
}

TEST_F(QuarrowCoreTest, NewCrashReportIdentifierSurvivesARestart)
{
    const auto first = core->getCrashReportGuid();
    core->regenerateCrashReportGuid();
    const auto second = core->getCrashReportGuid();
    EXPECT_NE(second, first);
    EXPECT_TRUE(std::regex_match(second.toStdString(), uuidPattern)) << second;

    restart();
    EXPECT_EQ(core->getCrashReportGuid(), second);
}

TEST_F(QuarrowCoreTest, ConsentAndSkipUpdates)
{
    // -1 stands for no answer yet and 0 for a refusal; the two must stay distinct after a restart.
    EXPECT_EQ(core->getCrashReportConsent(), -1);
    EXPECT_FALSE(core->getSkipUpdates());
    core->setCrashReportConsent(false);
    core->setSkipUpdates(true);
    restart();
    EXPECT_EQ(core->getCrashReportConsent(), 0);
    EXPECT_TRUE(core->getSkipUpdates());
    EXPECT_FALSE(core->supports32BitPlugins());
}

TEST_F(QuarrowCoreTest, BeforeTheGreetingOnlyTheUnguardedQuestionsAnswer)
{
    EXPECT_EQ(guardText([&] { core->isLoggedIn(); }), "Say hello first");
    // The guard has to come before any use of the arguments: the list is empty and so are both
    // callbacks, and calling an empty std::function would throw a different exception.
    EXPECT_EQ(guardText([&] { core->optimiseLibraries({}, {}, {}); }), "Say hello first");
    EXPECT_EQ(guardText([&] { core->librariesNeedOptimising({ qwcore::OwnedLibrary() }); }), "Say hello first");
    // Nothing to ask about: no question reaches the core.
    EXPECT_FALSE(core->librariesNeedOptimising({}));
    EXPECT_FALSE(core->isHelloDone());
    EXPECT_FALSE(core->hasLoginToken());
    EXPECT_TRUE(core->getOwnedProducts().empty());
}

namespace
{
// The adapter signed in to the demo store over TLS on loopback.
class SignedInCore : public QuarrowCoreTest
{
protected:
    // The base class has already built the core at this point, so the certificate variable is set
    // after the core's start but before its first request to the store.
    SignedInCore() : trust("VA_CA_FILE", store.caFile().string())
    {
        core->setApiEndpoint(qwcore::Http::Endpoint("localhost", std::to_string(store.port()), true));
    }

    void SetUp() override
    {
        // The greeting must have succeeded before the login is sent. A failed ASSERT in SetUp also
        // keeps the test body from running.
        testsupport::Delivered<qwcore::HelloResponse> greeted;
        core->hello(greeted.callback());
        ASSERT_TRUE(greeted.get().success);
        testsupport::Delivered<qwcore::SimpleResponse> signedIn;
        core->login("demo@example.com", "demo-password", signedIn.callback(), false);
        ASSERT_TRUE(signedIn.get().success);
    }

    // A library whose samples folder holds `count` containers that are not in optimised order.
    qwcore::OwnedLibrary libraryWithContainers(int count)
    {
        const auto samples = containers / "Grand" / "samples";
        std::filesystem::create_directories(samples);
        for (int i = 0; i < count; ++i)
            testsupport::writeFile(samples / ("part" + std::to_string(i) + ".veltrane"),
                                   testsupport::scatteredContainer(testsupport::sampleEntries(8)));
        // The library itself carries no full path. Its key "grand" leads to this entry, which
        // gives the samples folder.
        qwcore::updatePropertiesFile(
            [&samples](qwcore::PropertiesMap& map) { map.addPath("grand", "samples", samples.string()); });
        qwcore::OwnedLibrary library;
        library.orvane_settings_key = "grand";
        library.installation_folder = "Grand";
        library.is_installed = true;
        library.sampler = 20;
        return library;
    }

    testsupport::TestStore store;
    testsupport::ScopedEnvironment trust;
    testsupport::TempFolder containers;
};

// Counts the calls of an optimisation's callbacks and lets a test wait for them.
struct OptimiseWatch
{
    // Guards the counters, which the callbacks change on the run's threads while the test waits.
    // The returned functions hold a pointer to this object, so it must outlive the run.
    std::mutex mutex;
    std::condition_variable changed;
    int progressCalls = 0;
    int doneCalls = 0;
    int lastCode = -1;

    std::function<void(int, int)> progress()
    {
        return [this](int, int) {
            const std::lock_guard lock(mutex);
            ++progressCalls;
            changed.notify_all();
        };
    }
    std::function<void(qwcore::Orvane::VeltraneOptimiseResult)> done()
    {
        return [this](qwcore::Orvane::VeltraneOptimiseResult result) {
            const std::lock_guard lock(mutex);
            ++doneCalls;
            lastCode = result.code;
            // Several threads can wait for the same answer, such as two pool jobs and the test
            // itself, so all of them must be woken.
            changed.notify_all();
        };
    }
    bool waitForDone()
    {
        std::unique_lock lock(mutex);
        // The condition is tested before the first wait too, so an answer that came earlier is not
        // missed; false means that 60 seconds passed without one.
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return doneCalls > 0; });
    }
};
} // namespace

TEST_F(SignedInCore, NoContainersGiveOneDoneWithCodeOneAndNoProgress)
{
    OptimiseWatch watch;
    qwcore::OwnedLibrary library;
    // No path is registered under this key, so there are no containers to find.
    library.orvane_settings_key = "unregistered";
    core->optimiseLibraries({ library }, watch.progress(), watch.done());
    ASSERT_TRUE(watch.waitForDone());
    // Leaves time for a second done or a late progress call, which the exact counts below would
    // then show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(watch.doneCalls, 1);
    EXPECT_EQ(watch.lastCode, 1);
    EXPECT_EQ(watch.progressCalls, 0);
}

TEST_F(SignedInCore, ARefreshDuringAnOptimisationLeavesItOneDone)
{
    const auto library = libraryWithContainers(4);
    OptimiseWatch watch;
    std::atomic<bool> refreshed{ false };
    // The first container waits until a library refresh has run from start to end.
    core->optimiseLibraries(
        { library },
        [&, counting = watch.progress()](int index, int count) {
            if (index == 0)
            {
                core->refreshLibraries([&refreshed] { refreshed = true; });
                // Waits 3000 times 10 ms, or 30 seconds, at most. That stays below the 60 seconds
                // of waitForDone, so a refresh that never answers shows up as a failed check on
                // the flag.
                for (int i = 0; i < 3000 && !refreshed; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            counting(index, count);
        },
        watch.done());
    ASSERT_TRUE(watch.waitForDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(watch.doneCalls, 1);
    EXPECT_EQ(watch.lastCode, 0);
    EXPECT_EQ(watch.progressCalls, 4);
    // The run rewrote the containers themselves, so asking again about the same library finds
    // nothing left to do.
    EXPECT_FALSE(core->librariesNeedOptimising({ library }));
}

TEST_F(SignedInCore, AFinishingOptimisationDropsNoQueuedWork)
{
    const auto library = libraryWithContainers(2);
    OptimiseWatch watch;
    std::atomic<bool> laterJobRan{ false };
    // Both threads of the background pool wait for the optimisation, so the third job is still queued
    // when it finishes.
    for (int i = 0; i < 2; ++i)
        core->runAsync([&watch] { watch.waitForDone(); });
    core->runAsync([&laterJobRan] { laterJobRan = true; });

    core->optimiseLibraries({ library }, watch.progress(), watch.done());
    ASSERT_TRUE(watch.waitForDone());
    // The done call also releases the two blocked jobs, and the third needs one of their threads;
    // it gets up to 5 seconds (500 times 10 ms).
    for (int i = 0; i < 500 && !laterJobRan; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(laterJobRan);
    EXPECT_EQ(watch.doneCalls, 1);
}

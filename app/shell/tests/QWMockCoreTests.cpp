#include "app/shell/tests/support/QWMockCore.h"
#include "qwcore/selfupdate/SelfUpdate.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
juce::StringArray argumentsOf(std::initializer_list<const char*> list)
{
    juce::StringArray arguments;
    for (const auto* argument : list)
        arguments.add(argument);
    return arguments;
}

// Polls on the calling thread, so the condition has to be changed by some other thread. The
// condition is tested before the clock, so one that already holds succeeds whatever the limit;
// false is returned only after a failed test past the deadline.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A snapshot of the core's switchable states, taken in one go so that a test can compare a core
// with and without mock mode.
struct Flags
{
    bool greeted, admin, loggedIn, updateRequired, libraryData, adminPanel, skipUpdates;
    juce::String email;
};

Flags flagsOf(QWMockCore& core)
{
    // The values fill Flags by position. Seven of them are plain bools, so two swapped entries
    // would still compile; keep this order in step with the declaration.
    return { core.isHelloDone(),    core.isAdmin().get(),     core.isLoggedIn(),     core.isUpdateRequired(),
             core.hasLibraryData(), core.isAdminPanelShown(), core.getSkipUpdates(), core.getEmailAddress() };
}
} // namespace

TEST(QWMockCoreOptions, OptionsCountOnlyInMockMode)
{
    // Options that take a value are followed by it, as in "--mockAdminPanel", "true".
    // "--mockPreviousEmail" stands alone: the address comes from the core's settings, and the next
    // item is already another option.
    const auto everyOption = { "--mockIsGreeted",
                               "--mockIsAdmin",
                               "--mockIsLoggedIn",
                               "--requiresUpdate",
                               "--mockNoContent",
                               "--mockAdminPanel",
                               "true",
                               "--mockSkipUpdates",
                               "true",
                               "--mockPreviousEmail",
                               "--firstItem",
                               "orvaneNotinstalled" };
    QWMockCore ignored(argumentsOf(everyOption));
    const auto off = flagsOf(ignored);
    EXPECT_FALSE(off.greeted || off.admin || off.loggedIn || off.updateRequired || off.adminPanel || off.skipUpdates);
    // This flag is inverted compared with the others: "--mockNoContent" would clear it, so true
    // shows that the option was ignored.
    EXPECT_TRUE(off.libraryData);
    EXPECT_TRUE(off.email.isEmpty());
    // The first item counts without mock mode: one product ahead of the twenty canned ones.
    const auto products = ignored.getOwnedProducts();
    // Has to be fatal, because front() on an empty list is undefined.
    ASSERT_EQ(products.size(), 21u);
    EXPECT_EQ(products.front().getFirstLibrary().library_id, 210u);

    auto withMode = argumentsOf(everyOption);
    // The mode switch is added last, behind the options it enables, so the core must look through
    // the whole list before it applies them.
    withMode.add("--mockMode");
    QWMockCore applied(withMode);
    const auto on = flagsOf(applied);
    EXPECT_TRUE(on.greeted && on.admin && on.loggedIn && on.updateRequired && on.adminPanel && on.skipUpdates);
    EXPECT_FALSE(on.libraryData);
    EXPECT_EQ(on.email, QWMockCore::settings.previousEmail);
}

TEST(QWMockCoreOptions, AnOptionWithoutValueReadsAsEmpty)
{
    // The option is the last argument, so there is nothing after it to read; that must count as
    // off and not run past the end of the list.
    QWMockCore last(argumentsOf({ "--mockMode", "--mockAdminPanel" }));
    EXPECT_FALSE(last.isAdminPanelShown());
    // A value is present here but is not "true", which leaves the panel hidden as well.
    QWMockCore notTrue(argumentsOf({ "--mockMode", "--mockAdminPanel", "yes" }));
    EXPECT_FALSE(notTrue.isAdminPanelShown());
}

TEST(QWMockCoreOptions, HelloResponses)
{
    // Success and greeted are kept apart because they differ for "update": the call succeeds, yet
    // the hello does not count as done while an update is required.
    struct Case
    {
        const char* value;
        bool success;
        const char* message;
        bool greeted;
        bool update;
    };
    const Case cases[] = {
        { "true", true, "Hello success, All good!", true, false },
        { "false", false, "Hello failed, Something went wrong", false, false },
        { "update", true, "", false, true },
        { "other", false, "bad things have happened", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        QWMockCore core(argumentsOf({ "--mockMode", "--helloResponse", c.value }));
        // Stays empty unless the callback runs, so the check right after hello() also proves that
        // the answer comes before the call returns.
        std::optional<qwcore::HelloResponse> answer;
        core.hello([&answer](qwcore::HelloResponse response) { answer = response; });
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->success, c.success);
        EXPECT_EQ(answer->message, c.message);
        EXPECT_EQ(core.isHelloDone(), c.greeted);
        const auto update = answer->getRequiredUpdate();
        // Fatal on a mismatch; the block below then reads the update only for the row that has
        // one.
        ASSERT_EQ(update.has_value(), c.update);
        if (update)
        {
            EXPECT_EQ(update->versionNumber, "3.0.7");
            EXPECT_EQ(update->fileName, "veltraneaudio-mac-3.0.7.zip");
            EXPECT_EQ(update->fileNameInArchive, "Veltrane Audio.app");
            EXPECT_EQ(update->fileSize, 3859875u);
            EXPECT_TRUE(update->compressed);
        }
    }
}

TEST(QWMockCoreOptions, FirstItemKinds)
{
    // Expected shape of the product put in front: how many library records it holds, the first
    // record's delivery_media, and whether it has a pack shot.
    struct Case
    {
        const char* kind;
        std::size_t records;
        int deliveryMedia;
        bool hasImage;
    };
    const Case cases[] = {
        { "orvaneNeedsUpdate", 2, 0, true },  { "orvaneInstalled", 2, 0, true },
        { "orvaneNotinstalled", 1, 0, true }, { "orvaneNotinstalledHDD", 1, 2, true },
        { "orvaneNoImage", 1, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        QWMockCore core(argumentsOf({ "--firstItem", c.kind }));
        const auto products = core.getOwnedProducts();
        ASSERT_EQ(products.size(), 21u);
        // Refers into the local products list, which therefore has to stay alive for the rest of
        // the loop body.
        const auto& first = products.front();
        ASSERT_EQ(first.getLibraries().size(), c.records);
        EXPECT_EQ(first.getFirstLibrary().delivery_media, c.deliveryMedia);
        EXPECT_EQ(first.getPackShotUrl(0).isNotEmpty(), c.hasImage);
    }
    QWMockCore needsUpdate(argumentsOf({ "--firstItem", "orvaneNeedsUpdate" }));
    EXPECT_TRUE(needsUpdate.getOwnedProducts().front().hasUpdate());
    // An unknown kind adds no product and raises no error, so the list stays at the twenty canned
    // ones instead of 21.
    QWMockCore unknown(argumentsOf({ "--firstItem", "somethingElse" }));
    EXPECT_EQ(unknown.getOwnedProducts().size(), 20u);
}

TEST(QWMockCoreAccount, LoginWithTheTestAccountOnly)
{
    QWMockCore core;
    std::vector<qwcore::SimpleResponse> answers;
    // The three logins share this recorder. Sizes of 1, 2 and 3 after the calls show that each
    // login answers exactly once, before it returns.
    const auto record = [&answers](qwcore::SimpleResponse response) { answers.push_back(response); };

    // The address is right and the password wrong, so a match on the address alone would be caught
    // here.
    core.login(QWMockCore::settings.accountEmail, "wrong password!!", record, false);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].success);
    EXPECT_EQ(answers[0].message, "Incorrect username or password!");
    EXPECT_FALSE(core.isLoggedIn());

    core.login(QWMockCore::settings.accountEmail, QWMockCore::settings.accountPassword, record, false);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[1].success);
    EXPECT_EQ(answers[1].message, "Login success");
    EXPECT_TRUE(core.isLoggedIn());

    // Once signed in, any credentials succeed.
    core.login("anyone@example.invalid", "x", record, false);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[2].success);

    core.logout();
    EXPECT_FALSE(core.isLoggedIn());
}

TEST(QWMockCoreAccount, TestAccountIsObviouslyFake)
{
    // The .invalid top-level domain is reserved and never resolves, so the mock's addresses cannot
    // reach a real mailbox.
    EXPECT_TRUE(QWMockCore::settings.accountEmail.endsWith(".invalid"));
    EXPECT_TRUE(QWMockCore::settings.previousEmail.endsWith(".invalid"));
    EXPECT_EQ(QWMockCore::settings.accountPassword.length(), 16);
}

TEST(QWMockCoreCanned, FixedReplies)
{
    QWMockCore core;
    std::optional<qwcore::SetInstallLocationResponse> reply;
    core.setInstallLocation({}, {}, [&reply](qwcore::SetInstallLocationResponse response) { reply = response; });
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 0);
    EXPECT_EQ(reply->message, "Something went wrong");

    const auto assessment = core.assessInstallLocations({ 1, 2 }, {});
    EXPECT_EQ(assessment.code, 2);

    // With an empty list there is nothing to report progress on, but the completion must still
    // come, once and before the call returns.
    int doneCalls = 0, progressCalls = 0;
    core.optimiseLibraries(
        {}, [&](int, int) { ++progressCalls; },
        [&](qwcore::Orvane::VeltraneOptimiseResult result) {
            ++doneCalls;
            EXPECT_EQ(result.code, 0);
        });
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(progressCalls, 0);

    const auto guid = core.getCrashReportGuid();
    EXPECT_EQ(guid.length(), 32);
    EXPECT_TRUE(guid.containsOnly("0123456789abcdef"));
    // The second call has to give a different value, so the identifier is made anew and not
    // stored.
    EXPECT_NE(guid, core.getCrashReportGuid());
}

TEST(QWMockCoreFolders, PluginPathsPerFormat)
{
    const testsupport::TempFolder temp;
    // Set before the core is built. Locals are destroyed in reverse order, so the core goes first,
    // then this object, then the folder.
    const testsupport::ScopedEnvironment environment("TMPDIR", temp.path().string());
    QWMockCore core;

    // Type 2 yields an optional that holds an empty path, which is not the same as no value.
    const auto au = core.getPluginPath(qwcore::PluginType(2), false);
    ASSERT_TRUE(au.has_value());
    EXPECT_TRUE(au->getFullPathName().isEmpty());

    // The bool picks the 32-bit variant. Each type keeps a separate path per variant, so setting
    // it for true must leave the one for false alone, as the checks below show. Setting a path for
    // type 2 has no effect.
    core.setPluginPath(qwcore::PluginType(4), true, QuarrowInterface::Path("/music/vst3-32"));
    core.setPluginPath(qwcore::PluginType(2), true, QuarrowInterface::Path("/music/au"));
    EXPECT_EQ(core.getPluginPath(qwcore::PluginType(4), true)->getFullPathName(), "/music/vst3-32");
    EXPECT_NE(core.getPluginPath(qwcore::PluginType(4), false)->getFullPathName(), "/music/vst3-32");
    EXPECT_TRUE(core.getPluginPath(qwcore::PluginType(2), true)->getFullPathName().isEmpty());

    const juce::String plugins = juce::String(temp.path().string()) + "/Plugins";
    // The default is the Plugins folder plus format and width: type 3 with true gives "/VST2/32",
    // type 1 with false "/AAX/64". The unlisted type 9 gets the bare folder.
    EXPECT_EQ(core.getDefaultPluginPath(qwcore::PluginType(3), true).getFullPathName(), plugins + "/VST2/32");
    EXPECT_EQ(core.getDefaultPluginPath(qwcore::PluginType(1), false).getFullPathName(), plugins + "/AAX/64");
    EXPECT_EQ(core.getDefaultPluginPath(qwcore::PluginType(9), false).getFullPathName(), plugins);
}

TEST(QWMockCoreFolders, SelfUpdateDownloadsIntoTheTemporaryFolder)
{
    const testsupport::TempFolder temp;
    const testsupport::ScopedEnvironment environment("TMPDIR", temp.path().string());
    QWMockCore core;
    qwcore::AppUpdate update;
    update.fileName = "veltraneaudio-mac-3.0.7.zip";
    const auto job = core.makeSelfUpdate(update);
    ASSERT_NE(job, nullptr);
    // The download name is fixed as test.zip and does not follow the update's own fileName.
    EXPECT_EQ(job->downloadFile.getFullPathName(), juce::String((temp.path() / "test.zip").string()));
    // The trigger is a mock core too, so the install call below ends in the mock and must accept
    // an arbitrary path without throwing.
    EXPECT_NE(dynamic_cast<QWMockCore*>(job->trigger.get()), nullptr);
    EXPECT_NO_THROW(job->trigger->install(QuarrowInterface::Path("/nowhere")));
}

TEST(QWMockCoreProgress, ListenerGetsRisingProgressAndAReplacedOneIsNeverCalledAgain)
{
    QWMockCore core;
    // Atomic because the listener runs on another thread while this one polls.
    std::atomic<int> firstCalls{ 0 }, secondCalls{ 0 };
    std::atomic<double> lastPercent{ 0.0 };
    core.setLibraryStatusUpdateCallback(500, [&](std::uint64_t, qwcore::LibraryDownloaderStatus status) {
        // Stored before the count goes up, so once the wait below sees 20 calls the percentage of
        // those calls is visible too.
        lastPercent = status.downloadPercent;
        ++firstCalls;
    });
    // Every product's record is reported once per pass.
    ASSERT_TRUE(waitFor([&] { return firstCalls >= 20; }));
    EXPECT_GT(lastPercent.load(), 0.0);

    core.setLibraryStatusUpdateCallback(500, [&](std::uint64_t, qwcore::LibraryDownloaderStatus) { ++secondCalls; });
    // Read after the setter has returned: if an old callback could still be running then, the
    // count would move on and the comparison below would fail.
    const int firstCallsAtReplacement = firstCalls;
    ASSERT_TRUE(waitFor([&] { return secondCalls >= 20; }));
    EXPECT_EQ(firstCalls.load(), firstCallsAtReplacement);

    // Paused, the progress stands still; a first download restarts it from zero.
    core.pauseDownload(0);
    const int paused = secondCalls;
    ASSERT_TRUE(waitFor([&] { return secondCalls >= paused + 20; })); // a pass begun before the pause
    const double held = core.getSimulatedProgress();
    const int before = secondCalls;
    // With twenty products, 40 more calls are two full passes, enough for progress that still
    // moved to show up.
    ASSERT_TRUE(waitFor([&] { return secondCalls >= before + 40; }));
    EXPECT_EQ(core.getSimulatedProgress(), held);
    core.startDownload({}, qwcore::DownloadType{});
    EXPECT_EQ(core.getSimulatedProgress(), 0.0);
}

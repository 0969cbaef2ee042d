// The core service driven as the application drives it, against the local test store over TLS and the real
// QuarrowHelper: a library's whole life, from the greeting to the logout.
#include "qwcore/app/tests/e2e/EndToEnd.h"
#include "platform/tests/support/PrivatePolkit.h"
#include "vacore/PrivilegedHelper/Authorisation.h"

#include <algorithm>

using namespace e2e;

namespace
{
// The installed library's files, as the content folders they were made from hold them.
void expectChoirInstalledAt(const Rig& run, const fs::path& location)
{
    const auto content = run.store.dataFolder() / "content";
    const auto library = location / "Cinder Choir";
    EXPECT_EQ(treeDigests(library / "Cinder Choir"), treeDigests(content / "Cinder Choir"));
    EXPECT_EQ(treeDigests(library / "Cinder Choir Extras"), treeDigests(content / "Cinder Choir Extras"));
    EXPECT_EQ(md5Hex(library / "Patches/Cinder Choir Legato.zdat"), md5Hex(content / "Cinder Choir Legato.zdat"));
    // Nothing else is left in the library folder: no parts, no merged archives, no markers.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(library))
        top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{ "Cinder Choir", "Cinder Choir Extras", "Patches" }));
}

std::vector<std::string> registered(const json& properties, const std::string& key)
{
    return properties.at("cinder-choir").at(key).get<std::vector<std::string>>();
}

std::size_t countOf(const std::vector<std::string>& methods, const std::string& method)
{
    return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), method));
}
} // namespace

TEST(Scenario, ALibraryGoesThroughItsWholeLifeThroughTheCore)
{
    Rig run;
    run.startHelper();
    auto core = run.startDriver();
    core->signIn(run.store.port());
    core->ok({ { "op", "proxy" }, { "username", "e2e-proxy-user" }, { "password", proxyPassword } });
    EXPECT_TRUE(core->ok({ { "op", "refresh" } }).at("libraryData").get<bool>());

    const auto listed = core->ok({ { "op", "libraries" } }).at("libraries");
    std::vector<std::uint64_t> ids;
    for (const auto& library : listed)
    {
        ids.push_back(library.at("id").get<std::uint64_t>());
        EXPECT_FALSE(library.at("installed").get<bool>()) << library.dump();
    }
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids, (std::vector<std::uint64_t>{ choir, harp, drums }));

    // Assess and choose the location, then install.
    const auto drive = run.root / "user/Drive";
    fs::create_directories(drive);
    const auto assessed = core->ok({ { "op", "assess" }, { "id", choir }, { "path", drive.string() } });
    ASSERT_EQ(assessed.at("code"), 0) << assessed.dump();
    ASSERT_EQ(core->ok({ { "op", "locate" }, { "id", choir }, { "path", drive.string() } }).at("status"), 1);
    core->ok({ { "op", "download" }, { "id", choir } });
    const auto installed = core->ok({ { "op", "wait" }, { "id", choir }, { "until", "end" } });
    ASSERT_EQ(phaseOf(installed), 7) << installed.dump() << testsupport::readFile(run.settingsFolder() / "qw.log");
    // The screens saw the download and the install before the end.
    const auto phases = installed.at("phases").get<std::vector<int>>();
    EXPECT_NE(std::find(phases.begin(), phases.end(), 5), phases.end()) << installed.dump();
    EXPECT_NE(std::find(phases.begin(), phases.end(), 6), phases.end()) << installed.dump();

    expectChoirInstalledAt(run, drive);
    EXPECT_EQ(treeDigests(run.root / "system/vst3/Cinder Choir.vst3"),
              treeDigests(run.store.dataFolder() / "content/Cinder Choir.vst3"));
    auto properties = run.properties();
    EXPECT_EQ(registered(properties, "samples"),
              std::vector<std::string>{ (drive / "Cinder Choir/Cinder Choir").string() });
    EXPECT_EQ(registered(properties, "extras"),
              std::vector<std::string>{ (drive / "Cinder Choir/Cinder Choir Extras").string() });

    // Each of the three files came in several parts, each part delivered once.
    const auto delivered = run.deliveries(201);
    std::set<std::string> keys;
    for (const auto& request : delivered)
        keys.insert(request.at("path").get<std::string>());
    EXPECT_EQ(keys.size(), delivered.size()) << "no part was fetched twice";
    EXPECT_GE(keys.size(), 12u);
    for (const auto& file : { "31", "32", "33", "34" })
        EXPECT_GE(std::count_if(keys.begin(), keys.end(),
                                [&](const std::string& k) {
                                    return k.find("/201/" + std::string(file) + "/") != std::string::npos;
                                }),
                  2)
            << file;

    // What the store was told, in order.
    auto methods = run.storeMethods();
    const auto at = [&](const std::string& m) {
        return std::find(methods.begin(), methods.end(), m) - methods.begin();
    };
    for (const auto& method : { "hello", "login", "getLibraries", "getLibraryPayload", "startLibraryDownload",
                                "startLibraryInstall", "finishLibraryInstall" })
        EXPECT_LT(at(method), static_cast<long>(methods.size())) << method;
    EXPECT_LT(at("startLibraryDownload"), at("getLibraryPayload"));
    EXPECT_LT(at("getLibraryPayload"), at("startLibraryInstall"));
    EXPECT_LT(at("startLibraryInstall"), at("finishLibraryInstall"));
    const auto percentages = run.storeCalls("updateLibraryDownloadPercentage");
    ASSERT_FALSE(percentages.empty());
    // Each whole percent is reported on a thread of its own, so they may reach the store out of order.
    int highest = 0;
    for (const auto& report : percentages)
        highest = std::max(highest, report.at("data").at("percentage").get<int>());
    EXPECT_EQ(highest, 100);
    const auto finished = run.storeCalls("finishLibraryInstall");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].at("data").at("download_library_map_id"), 201);

    const auto afterInstall = core->ok({ { "op", "libraries" } }).at("libraries");
    for (const auto& library : afterInstall)
        EXPECT_EQ(library.at("installed").get<bool>(), library.at("id") == choir) << library.dump();

    // A quick repair puts the plug-in back after it went missing.
    const auto plugin = run.root / "system/vst3/Cinder Choir.vst3";
    fs::remove_all(plugin);
    const auto deliveredBeforeRepair = run.deliveries(201).size();
    core->ok({ { "op", "repair" }, { "id", choir }, { "path", drive.string() }, { "full", false } });
    auto repaired = core->ok({ { "op", "wait" }, { "id", choir }, { "until", "end" } });
    ASSERT_EQ(phaseOf(repaired), 7) << repaired.dump();
    EXPECT_EQ(treeDigests(plugin), treeDigests(run.store.dataFolder() / "content/Cinder Choir.vst3"));
    expectChoirInstalledAt(run, drive);
    const auto repairDeliveries = run.deliveries(201);
    ASSERT_GT(repairDeliveries.size(), deliveredBeforeRepair);
    for (auto request = repairDeliveries.begin() + static_cast<long>(deliveredBeforeRepair);
         request != repairDeliveries.end(); ++request)
        EXPECT_EQ(request->at("path").get<std::string>().find("/201/31/"), std::string::npos)
            << "a quick repair fetched the samples again";

    // A full repair finds a plain file damaged in place (same size, other bytes) and mends it.
    const auto legato = drive / "Cinder Choir/Patches/Cinder Choir Legato.zdat";
    {
        std::fstream damaged(legato, std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(1000);
        damaged.write("damaged", 7);
    }
    core->ok({ { "op", "repair" }, { "id", choir }, { "path", drive.string() }, { "full", true } });
    repaired = core->ok({ { "op", "wait" }, { "id", choir }, { "until", "end" } });
    ASSERT_EQ(phaseOf(repaired), 7) << repaired.dump();
    expectChoirInstalledAt(run, drive);
    methods = run.storeMethods();
    EXPECT_EQ(countOf(methods, "finishLibraryInstall"), 3u) << "the install and both repairs were reported";

    // Relocate: the user moved the library's folder and points the core at it; the registry follows.
    const auto moved = run.root / "user/Moved/Cinder Choir";
    fs::create_directories(moved.parent_path());
    fs::rename(drive / "Cinder Choir", moved);
    const auto settingsAsked = run.storeCalls("getOrvaneSettings").size();
    core->ok({ { "op", "relocate" }, { "id", choir }, { "path", moved.string() } });
    properties = run.properties();
    EXPECT_EQ(registered(properties, "samples"), std::vector<std::string>{ (moved / "Cinder Choir").string() });
    EXPECT_EQ(registered(properties, "extras"), std::vector<std::string>{ (moved / "Cinder Choir Extras").string() });
    EXPECT_TRUE(fs::is_directory(moved / "Cinder Choir/Samples"));
    EXPECT_EQ(run.storeCalls("getOrvaneSettings").size(), settingsAsked + 1)
        << "the default folders come from the store";
    for (const auto& library : core->ok({ { "op", "libraries" } }).at("libraries"))
    {
        if (library.at("id") == choir)
        {
            EXPECT_EQ(library.at("installLocation"), moved.string());
        }
    }

    // Reset: the store takes one reset off the account and the library is to be installed again.
    const auto resetsBefore = run.storeCalls("resetLibrary").size();
    EXPECT_FALSE(core->ok({ { "op", "reset" }, { "id", choir }, { "mode", 1 } }).at("installed").get<bool>());
    EXPECT_EQ(run.storeCalls("resetLibrary").size(), resetsBefore + 1);
    for (const auto& library : core->ok({ { "op", "libraries" } }).at("libraries"))
        EXPECT_FALSE(library.at("installed").get<bool>()) << library.dump();

    // Logout, then an orderly end: the settings no longer hold the login.
    EXPECT_FALSE(core->ok({ { "op", "logout" } }).at("loggedIn").get<bool>());
    EXPECT_EQ(core->quit(), 0);
    const auto settings = json::parse(testsupport::readFile(run.settingsFolder() / "qw.conf"));
    EXPECT_EQ(settings.dump().find(loginToken), std::string::npos);

    // No secret in any log or settings file of the core or the helper.
    run.stopHelper();
    for (const auto& secret : { password, loginToken, proxyPassword })
        EXPECT_EQ(run.filesHolding(secret), std::vector<std::string>{}) << "holding " << secret;
    // The search can find what is there: the log names the account.
    EXPECT_FALSE(run.filesHolding(email).empty());
}

// An ordinary user installs a library whose VST3 plug-in goes to the machine-wide folder, which belongs to
// root: the content is extracted in process, the plug-in by the helper, which polkit allows for this user.
TEST(Scenario, APluginForTheMachineWideFolderIsInstalledThroughTheHelper)
{
    REQUIRE_ROOT("to run the helper as root and the core as another user (uid 65534)");
    Rig run;
    testsupport::PrivateSystemBus bus(run.root / "bus");
    fs::create_directories(run.root / "polkit/actions");
    fs::create_directories(run.root / "polkit/rules");
    std::ofstream(run.root / "polkit/actions" / VACore::PrivilegedHelper::policyFileName)
        << VACore::PrivilegedHelper::polkitPolicyText();
    std::ofstream(run.root / "polkit/rules/50-e2e.rules")
        << "polkit.addRule(function(action, subject) {\n"
           "    if (action.id == \"com.veltraneaudio.helper.write\" && subject.user == \"nobody\")\n"
           "        return polkit.Result.YES;\n"
           "    return polkit.Result.NOT_HANDLED;\n"
           "});\n";
    testsupport::PrivatePolkitd polkitd(bus, run.root / "polkit/actions", run.root / "polkit/rules",
                                        run.root / "polkit/polkitd.log");
    if (!polkitd.failure.empty())
        GTEST_SKIP() << "polkit cannot run here: " << polkitd.failure;

    // The user's own folders belong to the user; the machine-wide plug-in folder stays root's.
    for (const auto& entry : fs::recursive_directory_iterator(run.root / "user"))
        ASSERT_EQ(::lchown(entry.path().c_str(), testsupport::nobody, testsupport::nobody), 0);
    ASSERT_EQ(::chown((run.root / "user").c_str(), testsupport::nobody, testsupport::nobody), 0);
    const auto drive = run.root / "user/Drive";
    fs::create_directories(drive);
    ASSERT_EQ(::chown(drive.c_str(), testsupport::nobody, testsupport::nobody), 0);

    run.startHelper({ "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address });
    auto core = run.startDriver(testsupport::nobody);
    core->signIn(run.store.port());
    ASSERT_EQ(core->ok({ { "op", "locate" }, { "id", choir }, { "path", drive.string() } }).at("status"), 1);
    core->ok({ { "op", "download" }, { "id", choir } });
    const auto installed = core->ok({ { "op", "wait" }, { "id", choir }, { "until", "end" } });
    ASSERT_EQ(phaseOf(installed), 7) << installed.dump() << testsupport::readFile(run.settingsFolder() / "qw.log")
                                     << testsupport::readFile(run.root / "system-logs/qw-helper.log");
    EXPECT_EQ(core->quit(), 0);

    expectChoirInstalledAt(run, drive);
    const auto plugin = run.root / "system/vst3/Cinder Choir.vst3";
    EXPECT_EQ(treeDigests(plugin), treeDigests(run.store.dataFolder() / "content/Cinder Choir.vst3"));
    struct stat content = {}, installedPlugin = {};
    ASSERT_EQ(::stat((drive / "Cinder Choir/Cinder Choir/Samples/Alto/A3.wav").c_str(), &content), 0);
    EXPECT_EQ(content.st_uid, testsupport::nobody) << "the content was written by the user's own process";
    ASSERT_EQ(::stat((plugin / "Contents/x86_64-linux/Cinder Choir.so").c_str(), &installedPlugin), 0);
    EXPECT_EQ(installedPlugin.st_uid, 0u) << "the plug-in was written by the helper";

    // A program the helper does not serve is refused before anything is read, and the plug-in stays.
    testsupport::HelperConnection stranger(run.socket());
    const auto answer = stranger.request({ { "request", "removeAll" }, { "srcFile", plugin.string() } }, 10000);
    EXPECT_EQ(answer.outcome, testsupport::HelperConnection::Outcome::closed);
    EXPECT_TRUE(fs::exists(plugin / "Contents/x86_64-linux/Cinder Choir.so"));

    run.stopHelper();
    const auto helperLog = testsupport::readFile(run.root / "system-logs/qw-helper.log");
    EXPECT_NE(helperLog.find("uid 65534: zipStart"), std::string::npos) << "polkit asked for the user" << helperLog;
    EXPECT_NE(helperLog.find("Message received: zipStart"), std::string::npos) << helperLog;
    for (const auto& secret : { password, loginToken })
        EXPECT_EQ(run.filesHolding(secret), std::vector<std::string>{}) << "holding " << secret;
}

// A pause holds the transfer (no new delivery, no new bytes) until the resume; the store hears of both.
TEST(Scenario, APausedDownloadHoldsUntilItIsResumed)
{
    Rig run(DataSet{ .bytesPerSecond = 1 << 20 });
    run.startHelper();
    const auto drive = run.root / "user/Drive";
    fs::create_directories(drive);
    auto core = run.startDriver();
    core->signIn(run.store.port());
    ASSERT_EQ(core->ok({ { "op", "locate" }, { "id", drums }, { "path", drive.string() } }).at("status"), 1);
    core->ok({ { "op", "download" }, { "id", drums } });
    ASSERT_TRUE(
        core->ok({ { "op", "wait" }, { "id", drums }, { "until", "bytes" }, { "bytes", 300000 }, { "timeout", 120 } })
            .at("held")
            .get<bool>());
    core->ok({ { "op", "pause" }, { "id", drums } });
    ASSERT_TRUE(core->ok({ { "op", "wait" }, { "id", drums }, { "until", "paused" }, { "timeout", 60 } })
                    .at("held")
                    .get<bool>());
    std::this_thread::sleep_for(1s);
    const auto heldAt = core->ok({ { "op", "status" }, { "id", drums } }).at("status");
    const auto deliveries = run.deliveries(203).size();
    std::this_thread::sleep_for(3s);
    const auto stillHeld = core->ok({ { "op", "status" }, { "id", drums } }).at("status");
    EXPECT_EQ(stillHeld.at("runState"), 2);
    EXPECT_EQ(stillHeld.at("bytesDownloaded"), heldAt.at("bytesDownloaded"));
    EXPECT_EQ(run.deliveries(203).size(), deliveries);
    EXPECT_LT(heldAt.at("bytesDownloaded").get<std::uint64_t>(), heldAt.at("bytesTotal").get<std::uint64_t>());

    core->ok({ { "op", "resume" }, { "id", drums } });
    const auto end = core->ok({ { "op", "wait" }, { "id", drums }, { "until", "end" } });
    ASSERT_EQ(phaseOf(end), 7) << end.dump();
    EXPECT_EQ(core->quit(), 0);
    EXPECT_EQ(treeDigests(drive / "Slate Drums/Slate Drums"),
              treeDigests(run.store.dataFolder() / "content/Slate Drums"));

    const auto methods = run.storeMethods();
    const auto at = [&](const std::string& m) {
        return std::find(methods.begin(), methods.end(), m) - methods.begin();
    };
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "pauseLibraryDownload"), 1);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "resumeLibraryDownload"), 1);
    EXPECT_LT(at("startLibraryDownload"), at("pauseLibraryDownload"));
    EXPECT_LT(at("pauseLibraryDownload"), at("resumeLibraryDownload"));
    EXPECT_LT(at("resumeLibraryDownload"), at("finishLibraryInstall"));
}

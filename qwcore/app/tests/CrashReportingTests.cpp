/*
 * Starts real cores against a fake privileged helper and checks what crash reporting was given.
 * Making the app is what triggers the set-up, so settings files, folders and environment variables
 * have to be ready before makeApp. The results are then read from three places: the requests the
 * helper received, the options held by the process-wide Sentry wrapper, and the folders left on
 * disk. The last test needs a second process, because there the start itself might hang.
 */
#include "qwcore/app/App.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace qwcore;

namespace
{
// Picks out the crash-report requests by name, so other traffic to the helper does not disturb the
// counts. A request without a name reads as "" and is skipped.
std::vector<testsupport::FakeHelperSocket::json> crashReportRequests(const testsupport::FakeHelperSocket& helper)
{
    std::vector<testsupport::FakeHelperSocket::json> found;
    for (const auto& request : helper.requests())
        if (request.value("request", "") == "crashReportInit")
            found.push_back(request);
    return found;
}
} // namespace

TEST(CrashReporting, TheSettingsReachTheWrapperAndTheHelper)
{
    struct Case
    {
        const char* settings;
        juce::String proxyHost;
        int proxyPort;
        std::string helperProxy;
        int consent;
        int wrapperConsent;
    };
    // With empty settings the consent is -1, which the helper receives unchanged, while the
    // wrapper gets 0 because only a stored 1 counts as consent. The second case stores 0, so both
    // sides see 0. The port -1 is never compared, as the host is empty there.
    const Case cases[] = {
        { "{}", "", -1, "", -1, 0 },
        { R"({"data": {"user": {"proxy_address": "proxy.example", "proxy_port": 8080, "crash_report_consent": 0}}})",
          "proxy.example", 8080, "proxy.example:8080", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.settings);
        testsupport::CoreHarness harness;
        testsupport::writeFile(harness.settingsFolder() / "qw.conf", c.settings);
        auto app = harness.makeApp();

        const auto requests = crashReportRequests(harness.helper);
        ASSERT_EQ(requests.size(), 1u);
        const auto reportFolder = harness.settingsFolder() / "App" / "CrashReports";
        EXPECT_EQ(requests[0].value("crashReportDirectory", ""), reportFolder.string());
        // The fallbacks "?" here and 9 below match no expected value, so a field left out of the
        // request fails the test instead of passing for an empty proxy or an unset consent.
        EXPECT_EQ(requests[0].value("crashReportProxyAddress", "?"), c.helperProxy);
        EXPECT_EQ(requests[0].value("crashReportConsent", 9), c.consent);
        auto& sentry = ::Orvane::Sentry::getInstance();
        EXPECT_EQ(requests[0].value("crashReportHandler", ""),
                  sentry.getDefaultCrashpadHandler().getFullPathName().toStdString());

        const auto client = sentry.getClient();
        ASSERT_NE(client, nullptr);
        const auto& options = client->options();
        EXPECT_EQ(options.databasePath, reportFolder);
        ASSERT_EQ(options.attachments.size(), 2u);
        EXPECT_EQ(options.attachments[0], harness.settingsFolder() / "qw.log");
        EXPECT_EQ(options.attachments[1], harness.folder / "system-logs" / "qw-helper.log");
        // Host and port are handed to the wrapper separately and come back joined, as
        // "proxy.example:8080", or as "" without a proxy.
        EXPECT_EQ(options.proxy,
                  c.proxyHost.isEmpty() ? "" : c.proxyHost.toStdString() + ":" + std::to_string(c.proxyPort));
        EXPECT_EQ(sentry.getConsentState(), c.wrapperConsent);
    }
}

TEST(CrashReporting, TheStartUpReportFolderGoesUnlessReportsWaitInIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files; // below the application data folder
        bool folderKept;
        bool parentKept;
    };
    // An empty pending folder lets CrashReports go, and the parent follows because nothing is left
    // in it. With other/settings.json beside it, CrashReports still goes but the parent stays. A
    // waiting report, even hidden and nested, keeps both.
    const Case cases[] = {
        { "empty pending folder", { "CrashReports/pending/" }, false, false },
        { "a hidden report waiting", { "CrashReports/pending/deep/.report.envelope" }, true, true },
        { "other data beside it", { "CrashReports/pending/", "other/settings.json" }, false, true },
        { "no folder at all", {}, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::CoreHarness harness;
        for (const auto& file : c.files)
        {
            const auto path = harness.appSupportFolder() / file;
            // A trailing slash in the table stands for an empty folder; other entries become files
            // with their parent folders.
            if (file.back() == '/')
                std::filesystem::create_directories(path);
            else
                testsupport::writeFile(path, "x");
        }
        auto app = harness.makeApp();
        EXPECT_EQ(std::filesystem::exists(harness.appSupportFolder() / "CrashReports"), c.folderKept);
        EXPECT_EQ(std::filesystem::exists(harness.appSupportFolder()), c.parentKept);
    }
}

// A helper that takes the connection and the request but never answers: the core still starts, a few
// seconds later, and says why the helper reports no crashes. The start runs in a fresh run of this program
// (this case alone), so that a start that hangs is seen as one instead of hanging the test; a fork would copy
// the logging threads' locks of the cases run before it without their threads, and the child could wait for ever.
TEST(CrashReporting, ASilentHelperDoesNotHoldTheStartUp)
{
    constexpr const char* silentSocketVariable = "VA_TEST_SILENT_HELPER_SOCKET";
    // The same test plays both parts: with the variable set it is the child that starts the core,
    // without it the parent that watches.
    if (const char* socket = std::getenv(silentSocketVariable))
    {
        testsupport::CoreHarness harness;
        // Replaces the harness's own answering helper, and must come before makeApp, which makes
        // the connection.
        harness.environment.set("VA_HELPER_SOCKET", socket);
        testsupport::LogCapture log("%L %v"); // the line comes before the core sets up its log file
        auto app = harness.makeApp();
        EXPECT_TRUE(
            log.hasLine("W The privileged helper did not answer crashReportInit - it runs without crash reporting"))
            << log.text();
        return;
    }

    testsupport::TempFolder folder;
    const auto silentSocket = folder / "silent.sock";
    testsupport::FakeHelperSocket silent(silentSocket, [](const testsupport::FakeHelperSocket::json&) {
        return testsupport::FakeHelperSocket::Answer{};
    });

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter is built from the running test's own names, so it survives a renaming of the
    // test.
    testsupport::ChildProcess child(
        self, { self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name() },
        { std::string(silentSocketVariable) + "=" + silentSocket.string() }, folder / "child.txt");
    // The core gives up on the helper after 5000 ms, so 30 seconds leaves ample room for a slow
    // start and still catches a hang.
    const auto status = child.wait(std::chrono::seconds(30));

    ASSERT_TRUE(status.has_value()) << "the core's start waited for the silent helper for 30 s";
    EXPECT_EQ(*status, 0) << "the missing answer was not logged\n" << testsupport::readFile(folder / "child.txt");
    // Shows that the time-out came from a missing answer and not from a connection that never
    // reached the helper.
    ASSERT_EQ(crashReportRequests(silent).size(), 1u) << "the request reached the silent helper";
}

#include "qwcore/app/App.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "testsupport/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qwcore;

namespace
{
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
    const Case cases[] = {
        {"{}", "", -1, "", -1, 0},
        {R"({"data": {"user": {"proxy_address": "proxy.example", "proxy_port": 8080, "crash_report_consent": 0}}})",
         "proxy.example", 8080, "proxy.example:8080", 0, 0},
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
        EXPECT_EQ(options.proxy, c.proxyHost.isEmpty() ? "" : c.proxyHost.toStdString() + ":" + std::to_string(c.proxyPort));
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
    const Case cases[] = {
        {"empty pending folder", {"CrashReports/pending/"}, false, false},
        {"a hidden report waiting", {"CrashReports/pending/deep/.report.envelope"}, true, true},
        {"other data beside it", {"CrashReports/pending/", "other/settings.json"}, false, true},
        {"no folder at all", {}, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::CoreHarness harness;
        for (const auto& file : c.files)
        {
            const auto path = harness.appSupportFolder() / file;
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
// seconds later, and says why the helper reports no crashes. Started in a child, so that a start-up that
// hangs is seen as one instead of hanging the test.
TEST(CrashReporting, ASilentHelperDoesNotHoldTheStartUp)
{
    testsupport::CoreHarness harness;
    const auto silentSocket = harness.folder / "silent.sock";
    testsupport::FakeHelperSocket silent(silentSocket, [](const testsupport::FakeHelperSocket::json&) {
        return testsupport::FakeHelperSocket::Answer{};
    });
    harness.environment.set("VA_HELPER_SOCKET", silentSocket.string());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        testsupport::LogCapture log("%L %v"); // the line comes before the core sets up its log file
        auto app = harness.makeApp();
        _exit(log.hasLine("W The privileged helper did not answer crashReportInit - it runs without crash reporting")
                  ? 0
                  : 1);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the core's start waited for the silent helper for 30 s";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the missing answer was not logged";
    ASSERT_EQ(crashReportRequests(silent).size(), 1u) << "the request reached the silent helper";
}

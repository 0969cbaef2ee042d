/*
 * Drives HelperInstaller through whole installs without touching the system's services. An
 * Installation supplies temporary paths, a valid package and a FakeHelper; its make() hands the
 * installer a client factory and a FakeBlesser. When the blesser "installs", it writes the files
 * and changes the version the fake helper answers, so the installer's next version request sees
 * the result. Tests adjust these fakes, call install() and compare the returned text, where empty
 * means success, with the recorded requests, retry boxes and log lines.
 */
#include "qwcore/core/HelperInstaller.h"
#include "platform/Text.h"
#include "qwcore/core/tests/support/ScriptedClient.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace VACore::PrivilegedHelper;
using testsupport::ScriptedClient;
using VACore::Filesystem::Path;
namespace fs = std::filesystem;

namespace
{
// Gives the digest in the hex form that Package expects. The buffer has room for the largest
// digest, so only the size bytes that EVP_Digest reports are encoded: 32 for SHA-256, which makes
// 64 characters.
std::string sha256(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    return platform::hexEncode(digest, size);
}

// The mode is set after the content is written, so the umask has no say in it and a mode without
// write permission, such as 0544, does not get in the way of writing.
void writeWithMode(const fs::path& path, const std::string& content, mode_t mode)
{
    testsupport::writeFile(path, content);
    ::chmod(path.c_str(), mode);
}

// The helper as the installer sees it: what "version" answers (nothing: no helper answers), whether
// "shutdown" is confirmed, and every request that reached it through the clients the installer made.
struct FakeHelper
{
    std::optional<json> versionReply;
    bool confirmsShutdown = false;
    int clientsMade = 0;
    std::vector<std::pair<std::string, int>> requests; // command, time-out

    // Every client refers back to this object, so requests made through different clients land in
    // one list in the order they were sent. The FakeHelper must stay in place and outlive its
    // clients.
    std::unique_ptr<Client> makeClient()
    {
        ++clientsMade;
        return std::make_unique<Recorder>(*this);
    }

    struct Recorder : Client
    {
        explicit Recorder(FakeHelper& helper) : helper(helper) {}
        std::optional<json> sendMessage(const json& request, int timeout) override
        {
            const auto command = request.at("request").get<std::string>();
            // Recorded before a reply is chosen, so requests that get no answer are listed too.
            helper.requests.emplace_back(command, timeout);
            if (command == "version")
                return helper.versionReply;
            if (command == "shutdown" && helper.confirmsShutdown)
                return json{ { "result", true } };
            return std::nullopt;
        }
        FakeHelper& helper;
    };
};

json versionReply(const std::string& version) { return json{ { "result", true }, { "value", version } }; }

// Installs by writing the files the install step writes and making the fake helper answer the new version.
struct FakeBlesser : Blesser
{
    FakeBlesser(FakeHelper& helper, HelperInstaller::Files files) : helper(helper), files(std::move(files)) {}

    // calls is raised first, so failures[calls - 1] belongs to the current call. With one entry in
    // failures, call 1 reports it, while call 2 finds 2 <= 1 false and succeeds. A failing call
    // changes nothing unless installsWhenFailing is set. With installs false, a call without a
    // failure reports success but writes no files and leaves the helper's answer as it was.
    std::optional<BlessFailure> bless() override
    {
        ++calls;
        const bool fails = calls <= static_cast<int>(failures.size()) && failures[calls - 1];
        if (fails && !installsWhenFailing)
            return failures[calls - 1];
        if (!installs)
            return std::nullopt;
        writeWithMode(files.serviceUnit.fsPath(), "[Service]\n", serviceMode);
        writeWithMode(files.socketUnit.fsPath(), "[Socket]\n", 0644);
        writeWithMode(files.installedTool.fsPath(), "helper", 0544);
        // From here on the fake helper answers with the expected version, which is what the
        // installer's check after the blessing looks for.
        helper.versionReply = versionReply("3.4.17");
        return fails ? failures[calls - 1] : std::nullopt;
    }

    FakeHelper& helper;
    HelperInstaller::Files files;
    std::vector<std::optional<BlessFailure>> failures; // per call; missing: success
    bool installs = true;                              // a successful blessing brings the helper up
    bool installsWhenFailing = false;                  // the step worked although a failure was reported
    mode_t serviceMode = 0644;
    int calls = 0;
};

// One complete, valid starting point for an install. The members are initialised in the order of
// declaration, and later ones use earlier ones: files needs tmp, and package hashes packaged.
// Tests spoil or adjust single parts of it before calling install().
struct Installation
{
    testsupport::TempFolder tmp;
    // The process id keeps the label distinct between test processes that run at the same time,
    // which matters when running helpers are searched for.
    std::string label = "QuarrowHelperTest" + std::to_string(::getpid());
    HelperInstaller::Files files{ Path((tmp / "app/libexec/QuarrowHelper").string()),
                                  Path((tmp / "libexec/QuarrowHelper").string()),
                                  Path((tmp / "units/QuarrowHelper.service").string()),
                                  Path((tmp / "units/QuarrowHelper.socket").string()) };
    std::string packaged = "the helper program";
    // The test's own user creates the packaged tool, so that user has to be the expected owner for
    // the package to count as valid.
    HelperInstaller::Package package{ sha256(packaged), ::geteuid() };
    FakeHelper helper;
    // Not owned: set by make() and valid only as long as the installer that took the blesser.
    FakeBlesser* blesser = nullptr;

    Installation() { writeWithMode(files.packagedTool.fsPath(), packaged, 0755); }

    // The installer's client factory captures this, so the Installation must outlive the installer
    // and must not be moved. Settings of the blesser can only be changed after this call, because
    // the blesser does not exist before it.
    std::unique_ptr<HelperInstaller> make()
    {
        auto fake = std::make_unique<FakeBlesser>(helper, files);
        blesser = fake.get();
        return std::make_unique<HelperInstaller>(
            label, files, package, [this] { return helper.makeClient(); }, std::move(fake));
    }
};

using Requests = std::vector<std::pair<std::string, int>>;

// Records the title and message of each retry box instead of showing it. The callback writes into
// this object, so it must still exist when install() runs.
struct RetryBoxes
{
    std::vector<std::pair<juce::String, juce::String>> shown;
    HelperInstaller::RetryCallback callback()
    {
        return [this](const juce::String& title, const juce::String& message) { shown.emplace_back(title, message); };
    }
};
} // namespace

TEST(HelperInstaller, TheExpectedVersionInstallsNothing)
{
    Installation setup;
    setup.helper.versionReply = versionReply("3.4.17");
    testsupport::LogCapture log;
    RetryBoxes boxes;
    auto installer = setup.make();
    EXPECT_EQ(installer->install(boxes.callback()), "");
    EXPECT_EQ(setup.blesser->calls, 0);
    EXPECT_TRUE(boxes.shown.empty());
    // A single question with the short time-out is enough when the version already fits.
    EXPECT_EQ(setup.helper.requests, (Requests{ { "version", 500 } }));
    EXPECT_EQ(log.lines(), std::vector<std::string>{ "[info] Helper found with version v3.4.17" });
}

TEST(HelperInstaller, AnotherVersionIsReplacedByThePackagedHelper)
{
    Installation setup;
    setup.helper.versionReply = versionReply("3.4.16");
    testsupport::LogCapture log;
    RetryBoxes boxes;
    auto installer = setup.make();
    EXPECT_EQ(installer->install(boxes.callback()), "");
    EXPECT_EQ(setup.blesser->calls, 1);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(setup.helper.clientsMade, 2);
    // The first request finds the old version; the second, with the longer time-out, goes through
    // a new client after the blessing and gets 3.4.17.
    EXPECT_EQ(setup.helper.requests, (Requests{ { "version", 500 }, { "version", 5000 } }));
    EXPECT_TRUE(log.contains("[error] Helper version mismatch, expected [3.4.17] got [3.4.16]"));
    EXPECT_TRUE(log.contains("[info] Attempting to install helper version v3.4.17"));
    EXPECT_TRUE(log.contains("[info] LaunchDaemons launch file found with expected permissions: -rw-r--r-"));
    EXPECT_TRUE(log.contains("[info] Helper tool found with expected permissions: xr--r--r-"));
    // The fake helper answers requests but has no process, so the search for a running one fails.
    // This is only logged: the version reply decides, and the install still succeeds.
    EXPECT_TRUE(log.contains("[error] Veltrane Audio App Helper is not running"));
    EXPECT_TRUE(log.contains("[info] Installed helper with version v3.4.17"));
}

TEST(HelperInstaller, AnInvalidPackageIsNeverInstalled)
{
    // spoil breaks one property of an otherwise valid setup. logsMissing tells whether the log
    // must also say that no helper application was found.
    struct Case
    {
        const char* name;
        std::function<void(Installation&)> spoil;
        bool logsMissing;
    };
    // The tampered content has the same length as the original, so only the digest gives it away.
    // 0775 and 0757 each add one write bit to 0755, for the group and for others. The wrong owner
    // is made by changing the expected id, since giving the file away would need root. A folder at
    // the tool's path counts as missing, and an empty expected digest is a refusal, not a skipped
    // check.
    const std::vector<Case> cases = {
        { "missing", [](Installation& s) { fs::remove(s.files.packagedTool.fsPath()); }, true },
        { "tampered", [](Installation& s) { writeWithMode(s.files.packagedTool.fsPath(), "the helper progran", 0755); },
          false },
        { "group-writable", [](Installation& s) { ::chmod(s.files.packagedTool.text().c_str(), 0775); }, false },
        { "other-writable", [](Installation& s) { ::chmod(s.files.packagedTool.text().c_str(), 0757); }, false },
        { "other owner", [](Installation& s) { s.package.owner = ::geteuid() + 1; }, false },
        { "a folder",
          [](Installation& s) {
              fs::remove(s.files.packagedTool.fsPath());
              fs::create_directory(s.files.packagedTool.fsPath());
          },
          true },
        { "no digest built in", [](Installation& s) { s.package.sha256.clear(); }, false },
    };
    for (const auto& c : cases)
    {
        Installation setup;
        // Runs before make(), so that the installer is built with the changed package.
        c.spoil(setup);
        testsupport::LogCapture log;
        RetryBoxes boxes;
        auto installer = setup.make();
        EXPECT_EQ(installer->install(boxes.callback()), "Invalid application package\nPlease contact support")
            << c.name;
        EXPECT_EQ(setup.blesser->calls, 0) << c.name;
        EXPECT_TRUE(boxes.shown.empty()) << c.name;
        // Compared with the flag in both directions: the message must also be absent when the file
        // is there but fails a check.
        EXPECT_EQ(log.contains("[error] No helper application found at " + setup.files.packagedTool.text()),
                  c.logsMissing)
            << c.name;
    }
}

TEST(HelperInstaller, BlessingFailures)
{
    struct Case
    {
        const char* name;
        BlessFailure failure;
        juce::String result;
        const char* extraLog;
    };
    // A blocked blessing returns a fixed text and puts the description in the log, whereas a
    // cancelled one returns the description itself.
    const std::vector<Case> cases = {
        { "blocked",
          { blessBlockedCode, "units masked" },
          "Unable to install helper - Blocked by Launchd\nPlease enable in launchctl or contact support",
          "[error] Can't install helper - units masked" },
        { "cancelled",
          { blessCancelledCode, "The authorisation was cancelled by the user." },
          "The authorisation was cancelled by the user.",
          nullptr },
    };
    for (const auto& c : cases)
    {
        Installation setup;
        testsupport::LogCapture log;
        RetryBoxes boxes;
        auto installer = setup.make();
        setup.blesser->failures = { c.failure };
        EXPECT_EQ(installer->install(boxes.callback()), c.result) << c.name;
        EXPECT_TRUE(boxes.shown.empty()) << c.name;
        // Only the question from before the blessing was sent: these two codes end the install
        // without a second version check or a retry.
        EXPECT_EQ(setup.helper.requests, (Requests{ { "version", 500 } })) << c.name;
        EXPECT_TRUE(log.contains("[error] Failed to install helper... v3.4.17")) << c.name;
        EXPECT_TRUE(log.contains("[error] OS Error - " + c.failure.description)) << c.name;
        if (c.extraLog)
        {
            EXPECT_TRUE(log.contains(c.extraLog)) << c.name;
        }
    }
}

// A failure with any other code (or none) does not stop the procedure: the version checks decide.
TEST(HelperInstaller, OtherBlessingFailuresLeaveItToTheVersionCheck)
{
    for (const auto& failure : { BlessFailure{ 127, "Not authorised" }, BlessFailure{ std::nullopt, "" } })
    {
        Installation setup;
        auto installer = setup.make();
        setup.blesser->failures = { failure };
        // The files are written and the version changes although a failure is returned, so the
        // check that follows finds 3.4.17 and install() reports success.
        setup.blesser->installsWhenFailing = true;
        EXPECT_EQ(installer->install({}), "");
        EXPECT_EQ(setup.helper.requests, (Requests{ { "version", 500 }, { "version", 5000 } }));
    }
}

TEST(HelperInstaller, AHelperThatNeverAnswersGetsOneRetryThenTheRestartText)
{
    Installation setup;
    testsupport::writeFile(setup.files.installedTool.fsPath(), "old helper");
    testsupport::LogCapture log;
    RetryBoxes boxes;
    auto installer = setup.make();
    // The blessing claims success but brings nothing up, so only the version checks can notice.
    setup.blesser->installs = false;
    EXPECT_EQ(installer->install(boxes.callback()),
              "Please restart the application\nIf the problem persists, please contact support");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Unable to find Helper");
    EXPECT_EQ(boxes.shown[0].second, "Unable to communicate with helper tool\nPlease click OK to try again");
    // In order: the check before the blessing, the one after it, the one after the retry box, and
    // the shutdown request that belongs to the manual reinstall.
    EXPECT_EQ(setup.helper.requests,
              (Requests{ { "version", 500 }, { "version", 5000 }, { "version", 5000 }, { "shutdown", 1000 } }));
    EXPECT_EQ(setup.blesser->calls, 1) << "the shutdown was not confirmed: no second blessing";
    EXPECT_FALSE(fs::exists(setup.files.installedTool.fsPath())) << "no helper answered: the tool is deleted";
    // The brackets are empty because no reply gave a version.
    EXPECT_TRUE(log.contains("[error] Helper version mismatch, expected [3.4.17] got []"));
    EXPECT_TRUE(log.contains("[error] LaunchDaemons launch file - not installed"));
    EXPECT_TRUE(log.contains("[error] Failed to install helper... v3.4.17"));
    EXPECT_TRUE(log.contains("[info] Attempting manual reinstall"));
}

TEST(HelperInstaller, ManualReinstallBlessesAgainWhenTheToolIsGoneAndTheHelperEnded)
{
    Installation setup;
    // An answer with a false result is no version, so the procedure goes on as with a mismatch,
    // right up to the manual reinstall.
    setup.helper.versionReply = json{ { "result", false }, { "value", "Unknown request: version" } };
    setup.helper.confirmsShutdown = true;
    testsupport::LogCapture log;
    RetryBoxes boxes;
    auto installer = setup.make();
    setup.blesser->installs = false;
    // The fake helper's answer never changes here, yet the result is success: after the second
    // blessing the version is not asked again, as the last request below is still the shutdown.
    EXPECT_EQ(installer->install(boxes.callback()), "");
    EXPECT_EQ(setup.blesser->calls, 2);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(setup.helper.requests.back(), (std::pair<std::string, int>{ "shutdown", 1000 }));
    EXPECT_TRUE(log.contains("[info] Installed helper with version v3.4.17"));
}

// A helper that answered with another version is running: its tool is not deleted, and no second blessing.
TEST(HelperInstaller, ManualReinstallKeepsTheToolOfAHelperThatAnswered)
{
    Installation setup;
    setup.helper.versionReply = versionReply("3.4.16");
    // With the shutdown confirmed, the lack of a second blessing is due to the tool that stays in
    // place, unlike in the test where the helper never answers.
    setup.helper.confirmsShutdown = true;
    testsupport::writeFile(setup.files.installedTool.fsPath(), "old helper");
    auto installer = setup.make();
    setup.blesser->installs = false;
    EXPECT_EQ(installer->install({}),
              "Please restart the application\nIf the problem persists, please contact support");
    EXPECT_EQ(setup.blesser->calls, 1);
    EXPECT_TRUE(fs::exists(setup.files.installedTool.fsPath()));
    EXPECT_EQ(setup.helper.requests.back(), (std::pair<std::string, int>{ "shutdown", 1000 }));
}

TEST(HelperInstaller, WrongPermissionsAreLoggedAndTheProcedureGoesOn)
{
    Installation setup;
    testsupport::LogCapture log;
    auto installer = setup.make();
    // One read bit short for group and others: the service file gets -rw------ where -rw-r--r- is
    // expected.
    setup.blesser->serviceMode = 0600;
    EXPECT_EQ(installer->install({}), "");
    EXPECT_TRUE(log.contains(
        "[error] LaunchDaemons launch file has incorrect permissions - expected permissions are: -rw-r--r-"));
    EXPECT_TRUE(log.contains("[info] Helper tool found with expected permissions: xr--r--r-"));
}

// The text has nine characters, three each for owner, group and others, in the order x, r, w
// instead of the usual r, w, x. For 0544 the owner's 5 gives "xr-" and each 4 gives "-r-",
// together "xr--r--r-". Bits above the nine, such as the file type or set-user-ID in 04755, leave
// no trace.
TEST(HelperInstaller, PermissionText)
{
    const std::vector<std::pair<mode_t, const char*>> cases = {
        { 0644, "-rw-r--r-" }, { 0544, "xr--r--r-" },  { 0600, "-rw------" },           { 0777, "xrwxrwxrw" },
        { 0, "---------" },    { 04755, "xrwxr-xr-" }, { S_IFREG | 0100, "x--------" }, { 0001, "------x--" },
    };
    for (const auto& [mode, text] : cases)
        EXPECT_EQ(HelperInstaller::permissionText(mode), text) << std::oct << mode;
}

TEST(HelperInstaller, ASystemErrorEndsTheInstallWithItsText)
{
    Installation setup;
    testsupport::LogCapture log;
    // Built directly and not with make(), because the client factory itself has to throw.
    // setup.blesser stays null in this test.
    HelperInstaller installer(
        setup.label, setup.files, setup.package,
        []() -> std::unique_ptr<Client> {
            throw std::system_error(std::make_error_code(std::errc::permission_denied));
        },
        std::make_unique<FakeBlesser>(setup.helper, setup.files));
    // Taken from an equal exception, since the wording of what() depends on the standard library.
    const auto text = std::system_error(std::make_error_code(std::errc::permission_denied)).what();
    EXPECT_EQ(installer.install({}), text);
    EXPECT_TRUE(log.contains(std::string("[error] Exception encountered when installing helper: ") + text));
}

TEST(HelperInstaller, FindsARunningHelperByItsExecutablesPath)
{
    Installation setup;
    auto installer = setup.make();
    EXPECT_FALSE(installer->isHelperRunning());

    const auto program = setup.tmp / ("bin-" + setup.label);
    // A copy of sleep under a name that contains the label gives a real process whose executable
    // path the installer can recognise.
    fs::copy_file("/bin/sleep", program);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child replaces itself with the copy for 30 seconds, longer than the search below lasts.
    // If that fails, _exit ends it at once, so it never runs on into the rest of the tests or the
    // parent's clean-up.
    if (child == 0)
    {
        ::execl(program.c_str(), program.c_str(), "30", nullptr);
        ::_exit(127);
    }
    bool found = false;
    // Until the exec has happened, the child still runs the test program's executable, so the
    // search is repeated: up to 100 times with 20 ms between, about two seconds of waiting.
    for (int i = 0; i < 100 && !found; ++i)
    {
        found = installer->isHelperRunning();
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked only after the child has been killed and reaped, so a failed search leaves no
    // process behind.
    EXPECT_TRUE(found);
}

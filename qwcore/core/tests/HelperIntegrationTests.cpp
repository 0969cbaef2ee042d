#include "testsupport/AsNobody.h"
#include "testsupport/ChildProcess.h"
#include "qwcore/core/HelperInstaller.h"
#include "qwcore/core/PrivilegedClientHolder.h"
#include "qwcore/core/XPCClient.h"
#include "testsupport/ScopedEnvironment.h"
#include "vacore/PrivilegedHelper/ApplicationLauncher.h"
#include "helper/SelfInstall.h"
#include "testsupport/ArchiveTools.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

// The real QuarrowHelper, started on a socket in a temporary folder, driven through the application's
// socket client and request functions.
using namespace VACore::PrivilegedHelper;
using testsupport::ChildProcess;
using VACore::Filesystem::Path;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
const std::string helperPath = QUARROW_HELPER_PATH;

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class RealHelperTest : public ::testing::Test
{
protected:
    testsupport::TempFolder tmp;
    fs::path socket = tmp / "run" / "QuarrowHelper.sock";
    testsupport::ScopedEnvironment environment;

    void SetUp() override
    {
        // The system places of the helper and of the installer, all inside the temporary folder; the
        // helper started here inherits them.
        environment.set("VA_SYSTEM_LOG_DIR", (tmp / "logs").string())
            .set("VA_HELPER_CRASH_REPORTS_DIR", (tmp / "crash").string())
            .set("VA_APPLICATIONS_DIR", (tmp / "apps").string())
            .set("VA_HELPER_SOCKET", socket.string())
            .set("VA_PRIVILEGED_TOOLS_DIR", (tmp / "libexec").string())
            .set("VA_SYSTEMD_UNIT_DIR", (tmp / "units").string())
            .set("VA_POLKIT_ACTIONS_DIR", (tmp / "polkit-actions").string())
            .set("VA_BUNDLED_HELPER_DIR", (tmp / "package" / "libexec").string())
            .unset("LISTEN_FDS")
            .unset("LISTEN_PID");
    }

    // A helper the install step started is no child of this test: ask it to end if it still serves.
    void TearDown() override
    {
        if (isListening(socket))
        {
            XPCClient client(helperLabel, socket);
            Client::shutdown(client, 1000);
        }
    }

    std::unique_ptr<ChildProcess> startHelper(bool allowThisProgram = true)
    {
        std::vector<std::string> args = { helperPath, "--socket", socket.string() };
        if (allowThisProgram)
            args.insert(args.end(), { "--allow-exe", self() });
        auto helper = std::make_unique<ChildProcess>(helperPath, args, std::vector<std::string>{}, tmp / "output.txt");
        EXPECT_TRUE(waitUntil([&] { return isListening(socket); })) << testsupport::readFile(tmp / "output.txt");
        return helper;
    }
};
} // namespace

TEST_F(RealHelperTest, FileCommandsAndAnExtractionThroughTheSocket)
{
    auto helper = startHelper();
    XPCClient client(helperLabel, socket);

    std::string version;
    ASSERT_TRUE(Client::getVersion(client, version, 5000));
    EXPECT_EQ(version, "3.4.17");

    testsupport::writeFile(tmp / "data" / "a" / "f.txt", "content");
    const auto at = [&](const std::string& name) { return Path((tmp / "data" / name).string()); };
    EXPECT_TRUE(Client::copyFile(client, at("a"), at("b"), -1));
    EXPECT_EQ(testsupport::readFile(tmp / "data" / "b" / "f.txt"), "content");
    EXPECT_TRUE(Client::rename(client, at("b"), at("c"), -1));
    EXPECT_FALSE(fs::exists(tmp / "data" / "b"));
    EXPECT_EQ(testsupport::readFile(tmp / "data" / "c" / "f.txt"), "content");
    EXPECT_TRUE(Client::createDirectories(client, at("d/e/f"), -1));
    EXPECT_TRUE(fs::is_directory(tmp / "data" / "d" / "e" / "f"));
    EXPECT_TRUE(Client::removeAll(client, at("c"), -1));
    EXPECT_FALSE(fs::exists(tmp / "data" / "c"));
    EXPECT_TRUE(Client::removeAll(client, at("c"), -1)) << "a missing path counts as removed";

    // A real archive made by the zip tool; the manifest crosses as JSON text and is read back as an object.
    testsupport::writeFile(tmp / "src" / "Lib" / "a.txt", "aaa");
    testsupport::writeFile(tmp / "src" / "Lib" / "deep" / "b.txt", "bbbb");
    ASSERT_EQ(testsupport::runTool({ "zip", "-r", (tmp / "Lib.zip").string(), "Lib" }, tmp / "src"), 0);

    // The holder's client is the service's own, found through the system places.
    qwcore::PrivilegedClientHolder holder;
    std::vector<std::int64_t> progress;
    const auto result = Client::unzip(
        *holder.client, { { Path((tmp / "Lib.zip").string()), at("out") } }, false, holder.token,
        [&](std::int64_t bytes) { progress.push_back(bytes); }, -1);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(testsupport::readFile(tmp / "data" / "out" / "Lib" / "a.txt"), "aaa");
    EXPECT_EQ(testsupport::readFile(tmp / "data" / "out" / "Lib" / "deep" / "b.txt"), "bbbb");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 7);
    EXPECT_NE(holder.token.load(), 0);
    EXPECT_EQ(holder.getBytesUnzipped(), 7);
    EXPECT_EQ(holder.getZipFileName(), "Lib.zip");
    EXPECT_EQ(holder.getZipErrorMessage(), "");

    EXPECT_TRUE(Client::shutdown(client, 500));
    EXPECT_EQ(helper->wait(5s), 0);

    // The helper has ended: the next call fails at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Client::getVersion(client, version, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(RealHelperTest, AProgramTheHelperDoesNotServeGetsNoReplyAtOnce)
{
    auto helper = startHelper(false);
    testsupport::LogCapture log;
    XPCClient client(helperLabel, socket);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.sendMessage({ { "request", "version" } }, 5000).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(log.contains("[error] Privileged helper: XPC connection interrupted"))
        << ::testing::PrintToString(log.lines());
}

// The whole start-up procedure with the real pieces: no helper answers, the packaged helper (the one built
// with this test) is checked and installed by its own install step (run directly: the test is root), and
// the installed helper, started on its socket, answers the expected version.
TEST_F(RealHelperTest, TheInstallerInstallsAndStartsThePackagedHelper)
{
    REQUIRE_ROOT("for the install step (pkexec is not run from tests)");

    const auto packaged = tmp / "package" / "libexec" / helperLabel;
    fs::create_directories(packaged.parent_path());
    fs::copy_file(helperPath, packaged);
    ::chmod(packaged.c_str(), 0755);
    // This test program stands for the installed application, which the helper always serves.
    const auto application = VACore::PrivilegedHelper::applicationProgram(
        juce::File(juce::String((tmp / "apps" / "Veltrane Audio").string())));
    fs::create_directories(application.getParentDirectory().getFullPathName().toStdString());
    fs::create_symlink(self(), application.getFullPathName().toStdString());

    testsupport::LogCapture log;
    std::vector<juce::String> boxes;
    HelperInstaller installer(helperLabel);
    const auto text =
        installer.install([&](const juce::String& title, const juce::String&) { boxes.push_back(title); });
    EXPECT_EQ(text, "");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(log.contains("[error] Helper version mismatch, expected [3.4.17] got []"));
    EXPECT_TRUE(log.contains("[info] Helper tool found with expected permissions: xr--r--r-"));
    EXPECT_TRUE(log.contains("[info] LaunchDaemons launch file found with expected permissions: -rw-r--r-"));
    EXPECT_TRUE(log.contains("[info] Installed helper with version v3.4.17"));
    EXPECT_EQ(testsupport::readFile(tmp / "libexec" / helperLabel), testsupport::readFile(packaged));

    // A second start finds it at once.
    HelperInstaller again(helperLabel);
    EXPECT_EQ(again.install({}), "");
    EXPECT_TRUE(log.contains("[info] Helper found with version v3.4.17"));

    XPCClient client(helperLabel, socket);
    EXPECT_TRUE(Client::shutdown(client, 1000));
    EXPECT_TRUE(waitUntil([&] { return !isListening(socket); }));
}

TEST_F(RealHelperTest, ATamperedPackageIsNotInstalled)
{
    const auto packaged = tmp / "package" / "libexec" / helperLabel;
    fs::create_directories(packaged.parent_path());
    fs::copy_file(helperPath, packaged);
    {
        std::ofstream(packaged, std::ios::app) << "extra";
    }
    HelperInstaller installer(helperLabel);
    EXPECT_EQ(installer.install({}), "Invalid application package\nPlease contact support");
    EXPECT_FALSE(fs::exists(tmp / "libexec" / helperLabel));
}

// Installing again ends the helper that runs the installed tool and starts the new one.
TEST_F(RealHelperTest, TheInstallStepReplacesARunningHelper)
{
    REQUIRE_ROOT("for the install step");
    const auto application = VACore::PrivilegedHelper::applicationProgram(
        juce::File(juce::String((tmp / "apps" / "Veltrane Audio").string())));
    fs::create_directories(application.getParentDirectory().getFullPathName().toStdString());
    fs::create_symlink(self(), application.getFullPathName().toStdString());

    const auto first = installSelf(helperPath);
    ASSERT_EQ(first.status, selfInstallSucceeded) << first.message;
    const auto second = installSelf(helperPath);
    ASSERT_EQ(second.status, selfInstallSucceeded) << second.message;
    EXPECT_NE(first.startedPid, second.startedPid);
    EXPECT_TRUE(waitUntil([&] {
        std::ifstream stat("/proc/" + std::to_string(first.startedPid) + "/stat");
        std::string line;
        return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    })) << "the first helper still runs";

    XPCClient client(helperLabel, socket);
    std::string version;
    EXPECT_TRUE(Client::getVersion(client, version, 5000));
    EXPECT_EQ(version, "3.4.17");
}

// The install step takes no other option: an authorised run cannot be pointed at other clients or files.
TEST_F(RealHelperTest, TheInstallStepTakesNoOtherOption)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             { helperPath, "--install", "--allow-exe", "/bin/sh" },
             { helperPath, "--socket", (tmp / "other.sock").string(), "--install" } })
    {
        ChildProcess step(helperPath, args, {}, tmp / "output.txt");
        EXPECT_EQ(step.wait(10s), 2);
        EXPECT_FALSE(fs::exists(tmp / "libexec" / helperLabel));
        EXPECT_FALSE(fs::exists(tmp / "units"));
    }
}

#include "app/context/QuarrowCore.h"
#include "app/screens/BasicInstaller.h"
#include "app/screens/tests/gui/ScreenContext.h"

#include "orvane/widgets/SVGButton.h"
#include "qwcore/api/tests/support/TestStore.h"
#include "qwcore/app/tests/support/CoreHarness.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HelperConnection.h"
#include "qwcore/core/Client.h"
#include "qwcore/core/XPCClient.h"
#include "vacore/PrivilegedHelper/HelperProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

using namespace std::chrono_literals;

// The single-product install screen over the real core, signed in to the demo store on loopback, with the real
// privileged helper listening on a socket of this test: the customer chooses a folder, presses INSTALL, and
// the library ends up installed there.
TEST(InstallerIntegration, ALibraryIsInstalledIntoTheChosenFolder)
{
    testsupport::TestStore store;
    testsupport::ScopedEnvironment trust("VA_CA_FILE", store.caFile().string());
    testsupport::CoreHarness harness;

    const auto socket = harness.folder / "run" / "QuarrowHelper.sock";
    std::filesystem::create_directories(socket.parent_path());
    harness.environment.set("VA_HELPER_SOCKET", socket.string())
        .set("VA_HELPER_CRASH_REPORTS_DIR", (harness.folder / "helper-crash").string())
        .set("VA_VOLUME_ROOTS", (harness.folder / "volumes").string())
        .unset("LISTEN_FDS")
        .unset("LISTEN_PID");
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    testsupport::ChildProcess helper(QUARROW_HELPER_PATH,
                                     { QUARROW_HELPER_PATH, "--socket", socket.string(), "--allow-exe", self }, {},
                                     harness.folder / "helper.txt");
    ASSERT_NO_THROW(testsupport::HelperConnection listening(socket)) << testsupport::readFile(harness.folder / "helper.txt");

    auto core = std::make_shared<QuarrowCore>(harness.makeApp());
    core->setApiEndpoint(qwcore::Http::Endpoint("localhost", std::to_string(store.port()), true));
    testsupport::Delivered<qwcore::HelloResponse> greeted;
    core->hello(greeted.callback());
    ASSERT_TRUE(greeted.get().success);
    testsupport::Delivered<qwcore::SimpleResponse> signedIn;
    core->login("demo@example.com", "demo-password", signedIn.callback(), true);
    ASSERT_TRUE(signedIn.get().success);

    constexpr std::uint64_t dustStrings = 1201;
    const auto libraries = core->getOwnedLibraries();
    const auto found = std::find_if(libraries.begin(), libraries.end(),
                                    [](const auto& l) { return l.library_version_id == dustStrings; });
    ASSERT_NE(found, libraries.end());
    ASSERT_FALSE(found->is_installed);

    std::atomic<bool> installed{ false }, failed{ false };
    core->setLibraryStatusUpdateCallback(20, [&](std::uint64_t id, qwcore::LibraryDownloaderStatus status) {
        if (id != dustStrings)
            return;
        if (status.isInstalled())
            installed = true;
        if (status.phase == 8)
            failed = true;
    });

    ShellTesting::MockContext context(core, false);
    context.svgManager->registerClass<Orvane::SVGFileChooserButton>();
    ShellTesting::registerShellViews(*context.svgManager);

    const auto drive = harness.folder / "drive";
    std::filesystem::create_directories(drive);
    {
        BasicInstaller screen(context, *found);
        int completed = 0;
        screen.setCompletionHandler([&](const std::vector<qwcore::OwnedLibrary>& done) {
            completed += static_cast<int>(done.size());
        });
        auto* selector = dynamic_cast<Orvane::SVGButton*>(screen.getView()->findChildWithID("locationSelector"));
        ASSERT_NE(selector, nullptr);
        selector->setProperty("selectedFilePath", juce::String(drive.string()));
        ScreenTesting::click(screen.getView()->findChildWithID("downloadButton"));

        ASSERT_TRUE(ScreenTesting::waitFor([&] { return completed == 1; }, 30000)) << "no completion";
        EXPECT_EQ(screen.getChildDialogue(), nullptr) << "the screen showed a dialogue";
        ASSERT_TRUE(ScreenTesting::waitFor([&] { return installed || failed; }, 120000)) << "the install did not end";
    }
    EXPECT_TRUE(installed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(std::filesystem::exists(drive / "Dust Strings" / "Dust Strings" / "Samples" / "Long" / "A2.wav"));

    core->setLibraryStatusUpdateCallback(20, nullptr);
    VACore::PrivilegedHelper::XPCClient client(VACore::PrivilegedHelper::helperLabel, socket);
    VACore::PrivilegedHelper::Client::shutdown(client, 2000);
    helper.wait(5s);
}

/*
 * Installs one library end to end: a demo store and a core harness are started, a BasicInstaller
 * is driven through its folder selector and its download button, and the files are then looked for
 * on disk. Two signals are awaited in turn: the screen's completion handler, then the core's
 * status callback, which records success or failure in two flags. The flags and the callback are
 * set up before the press, so no status update can be missed.
 */
#include "app/screens/BasicInstaller.h"
#include "app/screens/tests/gui/RealCore.h"
#include "app/screens/tests/gui/ScreenContext.h"

#include "orvane/widgets/SVGButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

// The single-product install screen over the real core, signed in to the demo store on loopback, with the real
// privileged helper listening on a socket of this test: the customer chooses a folder, presses INSTALL, and
// the library ends up installed there.
TEST(InstallerIntegration, ALibraryIsInstalledIntoTheChosenFolder)
{
    testsupport::TestStore store;
    testsupport::ScopedEnvironment trust("VA_CA_FILE", store.caFile().string());
    testsupport::CoreHarness harness;

    ScreenTesting::RealCore real(harness, store);
    const auto& core = real.core;

    // Compared with library_version_id, both in the lookup and in the status filter, and not with
    // library_id.
    constexpr std::uint64_t dustStrings = 1201;
    const auto libraries = core->getOwnedLibraries();
    const auto found = std::find_if(libraries.begin(), libraries.end(),
                                    [](const auto& l) { return l.library_version_id == dustStrings; });
    ASSERT_NE(found, libraries.end());
    ASSERT_FALSE(found->is_installed);

    // Atomic so that the status callback may write them from another thread while the test polls
    // them.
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
    // The folder has to exist before it is chosen, as the screen enables its button only for an
    // existing one.
    std::filesystem::create_directories(drive);
    {
        BasicInstaller screen(context, *found);
        int completed = 0;
        screen.setCompletionHandler(
            [&](const std::vector<qwcore::OwnedLibrary>& done) { completed += static_cast<int>(done.size()); });
        auto* selector = dynamic_cast<Orvane::SVGButton*>(screen.getView()->findChildWithID("locationSelector"));
        ASSERT_NE(selector, nullptr);
        selector->setProperty("selectedFilePath", juce::String(drive.string()));
        ScreenTesting::click(screen.getView()->findChildWithID("downloadButton"));

        ASSERT_TRUE(ScreenTesting::waitFor([&] { return completed == 1; }, 30000)) << "no completion";
        EXPECT_EQ(screen.getChildDialogue(), nullptr) << "the screen showed a dialogue";
        // Waiting on failed as well ends the wait at once when the install breaks, instead of
        // using up the whole timeout.
        ASSERT_TRUE(ScreenTesting::waitFor([&] { return installed || failed; }, 120000)) << "the install did not end";
    }
    EXPECT_TRUE(installed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(std::filesystem::exists(drive / "Dust Strings" / "Dust Strings" / "Samples" / "Long" / "A2.wav"));

    // Before the flags it writes go out of scope.
    core->setLibraryStatusUpdateCallback(20, nullptr);
}

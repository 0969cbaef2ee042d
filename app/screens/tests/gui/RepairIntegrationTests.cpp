#include "app/screens/BasicInstaller.h"
#include "app/screens/RepairViewController.h"
#include "app/screens/tests/gui/RealCore.h"
#include "app/screens/tests/gui/ScreenContext.h"

#include "orvane/widgets/SVGButton.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

namespace
{
namespace fs = std::filesystem;

constexpr std::uint64_t emberChoir = 2101; // library_version_id of library 21
constexpr const char* shineBefore = R"({"name": "Shine", "gain": 0.5})";
const std::string shineDamaged = std::string(R"({"name": "Shi)") + std::string(40, '\x07');

// One library with a plug-in id, so a repair runs the content check over its presets: two preset folders
// (one will be damaged), samples, and a VST3 plug-in.
void writeEmberChoirStore(const fs::path& data)
{
    const auto content = data / "content";
    testsupport::writeFile(content / "Ember Choir" / "Samples" / "C3.wav", std::string(300000, '\x11'));
    testsupport::writeFile(content / "Ember Choir" / "Presets" / "Soft" / "Air.zpreset", R"({"name": "Air"})");
    testsupport::writeFile(content / "Ember Choir" / "Presets" / "Bright" / "Shine.zpreset", shineBefore);
    testsupport::writeFile(content / "Ember Choir Plugin" / "Ember Choir.vst3" / "Contents" / "x86_64-linux"
                               / "Ember Choir.so",
                           std::string(50000, '\x22'));
    // The settings path is relative to the folder a repair is pointed at: the archive's own top folder lies inside it.
    testsupport::writeFile(data / "store.json", R"({
  "accounts": [{"email": "demo@example.com", "password": "demo-password", "person_id": 501, "admin": false,
                "resets_left": 3, "owns": [201]}],
  "libraries": [{"download_library_map_id": 201, "library_id": 21, "product_id": 2001,
                 "title_without_version_number": "Ember Choir", "installation_folder": "Ember Choir",
                 "sampler": 20, "orvane_settings_key": "ember-choir", "orvane_plugin_id": 7,
                 "files": [{"file_id": 11, "title": "Ember Choir Samples", "source": "content/Ember Choir",
                            "archive": true},
                           {"file_id": 12, "title": "Ember Choir VST3",
                            "source": "content/Ember Choir Plugin/Ember Choir.vst3", "archive": true,
                            "installation_target": 4}]}],
  "orvane_settings": [{"key": "ember-choir", "path": "Ember Choir/Presets"}],
  "logs_enabled": false
})");
}

// Deliveries of one file's parts, by cookie or by signed address.
std::size_t deliveriesOf(const testsupport::TestStore& store, const std::string& key)
{
    std::size_t count = 0;
    for (const auto* kind : { "content", "part" })
        for (const auto& request : store.requestsOfKind(kind))
            if (request.value("path", "").find(key) != std::string::npos)
                ++count;
    return count;
}
} // namespace

// The quick repair screen over the real core, the test store and the real privileged helper. The library is
// installed for real, one preset file is damaged, and the customer repairs it: the content check moves the
// damaged file's folder to the trash, the store resets the library, and the quick repair's download fetches
// the plug-in again and installs it. A quick repair fetches only plug-ins, so the preset is not put back: the
// damaged copy lies in the trash and the rest of the content is left as it was.
TEST(RepairIntegration, AQuickRepairTrashesADamagedPresetAndFetchesThePluginAgain)
{
    testsupport::TestStore store(writeEmberChoirStore, true);
    testsupport::ScopedEnvironment trust("VA_CA_FILE", store.caFile().string());
    testsupport::CoreHarness harness;

    // The content check's trash lies inside the test's folder.
    harness.environment.set("XDG_DATA_HOME", (harness.folder / "data").string());
    ScreenTesting::RealCore real(harness, store);
    const auto& core = real.core;

    const auto record = [&]() -> std::optional<qwcore::OwnedLibrary> {
        const auto libraries = core->getOwnedLibraries();
        const auto found = std::find_if(libraries.begin(), libraries.end(),
                                        [](const auto& l) { return l.library_version_id == emberChoir; });
        return found == libraries.end() ? std::nullopt : std::optional(*found);
    };
    ASSERT_TRUE(record().has_value());

    // A run counts as ended once the library is installed after a status that said it was not.
    std::atomic<bool> notInstalledSeen{ false }, installed{ false }, failed{ false };
    core->setLibraryStatusUpdateCallback(20, [&](std::uint64_t id, qwcore::LibraryDownloaderStatus status) {
        if (id != emberChoir)
            return;
        if (!status.isInstalled())
            notInstalledSeen = true;
        else if (notInstalledSeen)
            installed = true;
        if (status.phase == 8)
            failed = true;
    });
    const auto waitForRun = [&] { return ScreenTesting::waitFor([&] { return installed || failed; }, 120000); };

    ShellTesting::MockContext context(core, false);
    context.svgManager->registerClass<Orvane::SVGFileChooserButton>();
    ShellTesting::registerShellViews(*context.svgManager);
    const auto choose = [](QWViewControllerBase& screen, const fs::path& folder) {
        auto* selector = dynamic_cast<Orvane::SVGButton*>(screen.getView()->findChildWithID("locationSelector"));
        ASSERT_NE(selector, nullptr);
        selector->setProperty("selectedFilePath", juce::String(folder.string()));
    };

    const auto drive = harness.folder / "drive";
    fs::create_directories(drive);
    {
        BasicInstaller screen(context, *record());
        choose(screen, drive);
        ScreenTesting::click(screen.getView()->findChildWithID("downloadButton"));
        ASSERT_TRUE(waitForRun()) << "the install did not end";
    }
    ASSERT_TRUE(installed) << "the install failed";

    const auto libraryFolder = drive / "Ember Choir";
    const auto presets = libraryFolder / "Ember Choir" / "Presets";
    ASSERT_EQ(testsupport::readFile(presets / "Bright" / "Shine.zpreset"), shineBefore);
    const auto contentDeliveries = deliveriesOf(store, "content/201/11/");
    const auto pluginDeliveries = deliveriesOf(store, "content/201/12/");
    ASSERT_GT(contentDeliveries, 0u);
    ASSERT_GT(pluginDeliveries, 0u);

    // The plug-in is removed as well: what a quick repair does fetch, it puts back.
    const auto bundle = harness.folder / "system" / "vst3" / "Ember Choir.vst3";
    const auto plugin = bundle / "Contents" / "x86_64-linux" / "Ember Choir.so";
    ASSERT_TRUE(fs::exists(plugin));
    fs::remove_all(bundle);
    testsupport::writeFile(presets / "Bright" / "Shine.zpreset", shineDamaged);
    const auto installedRecord = record();
    ASSERT_TRUE(installedRecord && installedRecord->is_installed);

    notInstalledSeen = installed = failed = false;
    {
        RepairViewController screen(context, *installedRecord, false);
        int completed = 0;
        screen.setCompletionHandler(
            [&](const std::vector<qwcore::OwnedLibrary>& done) { completed += static_cast<int>(done.size()); });
        choose(screen, libraryFolder);
        ScreenTesting::click(screen.getView()->findChildWithID("downloadButton"));

        // The core's call runs off the message thread; its result comes back to it.
        EXPECT_TRUE(
            ScreenTesting::waitFor([&] { return completed != 0 || screen.getChildDialogue() != nullptr; }, 60000));
        EXPECT_EQ(screen.getChildDialogue(), nullptr) << "the screen showed a dialogue";
        EXPECT_EQ(completed, 1);
        ASSERT_TRUE(waitForRun()) << "the repair download did not end";
    }
    EXPECT_TRUE(installed);
    EXPECT_FALSE(failed);

    // The damaged file went to the trash with its folder; the good preset folder and the samples stayed.
    const auto trashed = harness.folder / "data" / "Trash" / "files" / "Bright" / "Shine.zpreset";
    ASSERT_TRUE(fs::exists(trashed));
    EXPECT_EQ(testsupport::readFile(trashed), shineDamaged);
    EXPECT_FALSE(fs::exists(presets / "Bright"));
    EXPECT_EQ(testsupport::readFile(presets / "Soft" / "Air.zpreset"), R"({"name": "Air"})");
    EXPECT_TRUE(fs::exists(libraryFolder / "Ember Choir" / "Samples" / "C3.wav"));

    // The store reset the library; the quick repair fetched the plug-in again and not the content archive.
    const auto requests = store.apiRequests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.value("method", "") == "resetLibrary"; }),
              1);
    EXPECT_GT(deliveriesOf(store, "content/201/12/"), pluginDeliveries);
    EXPECT_EQ(deliveriesOf(store, "content/201/11/"), contentDeliveries);
    EXPECT_EQ(testsupport::readFile(plugin), std::string(50000, '\x22'));

    // Before the flags it writes go out of scope.
    core->setLibraryStatusUpdateCallback(20, nullptr);
}

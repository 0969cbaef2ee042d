#include "app/screens/ProductStateController.h"
#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"
#include "app/shell/QuarrowMenu.h"
#include "app/shell/tests/support/QWMockCore.h"
#include "orvane/svg/SVGManager.h"
#include "qwcore/app/tests/support/CoreHarness.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray menuTexts(QuarrowMenu& menu, int index, const juce::String& name)
{
    juce::StringArray texts;
    const auto popup = menu.getMenuForIndex(index, name);
    juce::PopupMenu::MenuItemIterator items(popup);
    while (items.next())
        texts.add(items.getItem().text);
    return texts;
}
} // namespace

// The application's own start: a home without a settings folder and the real core.
TEST(QuarrowContext, FirstStartCreatesTheSettingsFolderAndInstallsTheMenu)
{
    testsupport::CoreHarness harness;
    // The settings folder comes from the home's music folder, as on a user's first start; no session bus, so
    // the core's secrets stay in memory.
    harness.environment.unset("VA_SETTINGS_DIR")
        .unset("VA_MUSIC_DIR")
        .unset("XDG_CONFIG_HOME")
        .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (harness.folder / "no-bus").string());
    ASSERT_FALSE(std::filesystem::exists(harness.settingsFolder()));
    juce::ApplicationCommandManager commandManager;
    {
        QuarrowContext context(commandManager);
        EXPECT_TRUE(std::filesystem::is_directory(harness.settingsFolder()));
        EXPECT_TRUE(std::filesystem::is_directory(harness.settingsFolder() / ".ImageCache"));
        EXPECT_EQ(context.versionText, "Version : 3.4.17");
        EXPECT_FALSE(context.quitGuardActive);
        EXPECT_TRUE(context.quitGuardText.isEmpty());

        // The menu is the main menu before any window exists.
        ASSERT_NE(context.menu, nullptr);
        EXPECT_EQ(getInstalledMainMenu(), context.menu.get());
        EXPECT_EQ(menuTexts(*context.menu, 2, "About"), juce::StringArray("Version : 3.4.17"));

        ASSERT_NE(context.core, nullptr);
        EXPECT_FALSE(context.core->isHelloDone());
        EXPECT_NE(context.productState, nullptr);
        EXPECT_NE(context.svgManager, nullptr);
        EXPECT_EQ(context.screenFactory, nullptr);
    }
    // A context that goes leaves no menu pointing at its deleted model.
    EXPECT_EQ(getInstalledMainMenu(), nullptr);
}

// Screens run over the mock core: the context shares that one core with the menu and the product list.
TEST(QuarrowContext, SharesTheGivenCore)
{
    testsupport::TempFolder folder;
    testsupport::ScopedEnvironment environment("VA_SETTINGS_DIR", (folder / "Settings").string());
    juce::ApplicationCommandManager commandManager;
    auto mock = std::make_shared<QWMockCore>(juce::StringArray{ "--mockMode", "--mockIsGreeted", "--mockIsLoggedIn" });
    QuarrowContext context(commandManager, mock);
    EXPECT_EQ(context.core, mock);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Settings" / ".ImageCache"));
    EXPECT_EQ(getInstalledMainMenu(), context.menu.get());
    context.productState->refresh();
    EXPECT_EQ(context.productState->getAllLibraries().size(), mock->getOwnedLibraries().size());
    EXPECT_FALSE(context.productState->getAllLibraries().empty());
}

/*
 * Compares the popup menus of a menu bar model with expected item lists, then follows that model
 * as it is installed on a window. The fixture registers two commands with a command manager, and
 * the account cases build a mock core from option strings, ask a new menu for index 0 and flatten
 * the popup into comparable values. The window test uses installation state that lives outside the
 * fixture, so it has to end with no menu installed. Its order matters: install, register the
 * window, install again, remove, and then repeat after the window has been deleted.
 */
#include "app/shell/AppConstants.h"
#include "app/shell/MainMenu.h"
#include "app/shell/QuarrowMenu.h"
#include "app/shell/tests/support/QWMockCore.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <gtest/gtest.h>

namespace
{
// The application's two commands as the application object registers them.
class AccountCommands : public juce::ApplicationCommandTarget
{
public:
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override { commands.addArray({ 1, 2 }); }
    // An ID other than 1 or 2 leaves the info as the caller passed it. The flags of 0 do not mark
    // either command as disabled.
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        if (id == 1)
            info.setInfo("Logout", "", "Account", 0);
        if (id == 2)
            info.setInfo("Refresh", "", "Account", 0);
    }
    bool perform(const InvocationInfo&) override { return true; }
};

struct Item
{
    int id;
    juce::String text;
    bool enabled;
    bool operator==(const Item& other) const
    {
        return id == other.id && text == other.text && enabled == other.enabled;
    }
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Item. Without it a failed comparison would print raw bytes.
void PrintTo(const Item& item, std::ostream* os)
{
    *os << "{" << item.id << ", " << item.text.toStdString() << ", " << item.enabled << "}";
}

std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // read. An empty menu ends the loop at once and gives an empty vector.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        items.push_back({ it.getItem().itemID, it.getItem().text, it.getItem().isEnabled });
    return items;
}

juce::StringArray argumentsOf(std::initializer_list<const char*> list)
{
    juce::StringArray arguments;
    for (const auto* argument : list)
        arguments.add(argument);
    return arguments;
}

class QuarrowMenuTest : public testing::Test
{
protected:
    // Registering tells the manager the commands' names and categories. It does not make the
    // object the target that carries them out, which fits the disabled items the tests expect.
    QuarrowMenuTest() { commandManager.registerAllCommandsForTarget(&commands); }

    // The core and the menu last for this call only, so no option leaks from one case into the
    // next. The returned items are copies and outlive both.
    std::vector<Item> accountItemsFor(std::initializer_list<const char*> options)
    {
        auto core = std::make_shared<QWMockCore>(argumentsOf(options));
        QuarrowMenu menu(&commandManager, core);
        return itemsOf(menu.getMenuForIndex(0, "Account"));
    }

    AccountCommands commands;
    juce::ApplicationCommandManager commandManager;
};
} // namespace

TEST_F(QuarrowMenuTest, AccountMenuOffersLogoutOnlyWhenSignedIn)
{
    const std::vector<Item> refreshOnly{ { 2, "Refresh", false } };
    const std::vector<Item> both{ { 1, "Logout", false }, { 2, "Refresh", false } };
    // A core that refuses to answer before the greeting must not be asked: the mock's flags are set so
    // that a wrong order of questions would show Logout.
    EXPECT_EQ(accountItemsFor({ "--mockMode", "--mockIsLoggedIn" }), refreshOnly);
    // Being signed in is not enough while an update is required: the greeting is done here and
    // Logout still has to be missing.
    EXPECT_EQ(accountItemsFor({ "--mockMode", "--mockIsGreeted", "--requiresUpdate", "--mockIsLoggedIn" }),
              refreshOnly);
    EXPECT_EQ(accountItemsFor({ "--mockMode", "--mockIsGreeted" }), refreshOnly);
    EXPECT_EQ(accountItemsFor({ "--mockMode", "--mockIsGreeted", "--mockIsLoggedIn" }), both);
}

TEST_F(QuarrowMenuTest, HelpIsEmptyAndAboutShowsTheVersion)
{
    auto core = std::make_shared<QWMockCore>();
    QuarrowMenu menu(&commandManager, core);
    EXPECT_EQ(menu.getMenuBarNames(), (juce::StringArray{ "Account", "Help", "About" }));
    EXPECT_TRUE(itemsOf(menu.getMenuForIndex(1, "Help")).empty());
    // The version entry has ID 3, outside the two registered commands, and is expected enabled
    // although the command items are not.
    EXPECT_EQ(itemsOf(menu.getMenuForIndex(2, "About")), (std::vector<Item>{ { 3, "Version : 3.4.17", true } }));
    // An index beyond the three names must give an empty menu rather than fail.
    EXPECT_TRUE(itemsOf(menu.getMenuForIndex(7, "")).empty());
    EXPECT_EQ(menu.getCommandManager(), &commandManager);
}

TEST_F(QuarrowMenuTest, WithoutCommandManagerTheAccountMenuIsEmpty)
{
    QuarrowMenu menu(nullptr, std::make_shared<QWMockCore>());
    EXPECT_TRUE(itemsOf(menu.getMenuForIndex(0, "Account")).empty());
    menu.updateCommandStatus(); // nothing to tell
}

namespace
{
// Returns null both when the window has no menu bar and when the bar is of another class, so a
// null result alone does not tell the two apart.
juce::MenuBarModel* barModelOf(juce::DocumentWindow& window)
{
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    return bar != nullptr ? bar->getModel() : nullptr;
}

class CountingListener : public juce::MenuBarModel::Listener
{
public:
    void menuBarItemsChanged(juce::MenuBarModel*) override { ++changes; }
    void menuCommandInvoked(juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}
    int changes = 0;
};
} // namespace

TEST_F(QuarrowMenuTest, InstalledMenuBecomesTheRegisteredWindowsMenuBar)
{
    QuarrowMenu menu(&commandManager, std::make_shared<QWMockCore>());
    CountingListener listener;
    menu.addListener(&listener);

    // Installed before any window exists: kept until the window registers.
    installMainMenu(&menu);
    EXPECT_EQ(getInstalledMainMenu(), &menu);

    auto window =
        std::make_unique<juce::DocumentWindow>("main", juce::Colours::black, juce::DocumentWindow::allButtons);
    EXPECT_EQ(barModelOf(*window), nullptr);
    registerMainMenuWindow(window.get());
    EXPECT_EQ(barModelOf(*window), &menu);

    // Installing again after a sign-in change tells the bar that the items changed.
    const int before = listener.changes;
    installMainMenu(&menu);
    // The model announces changed items asynchronously, so the message loop has to run before the
    // counter can move.
    Orvane::Testing::runMessageLoopFor(50);
    EXPECT_GT(listener.changes, before);

    installMainMenu(nullptr);
    EXPECT_EQ(barModelOf(*window), nullptr);
    EXPECT_EQ(getInstalledMainMenu(), nullptr);

    // A window deleted without unregistering is forgotten, not touched.
    window.reset();
    installMainMenu(&menu);
    EXPECT_EQ(getInstalledMainMenu(), &menu);
    // The menu is a local object, so it must not stay installed once the test returns.
    installMainMenu(nullptr);
    registerMainMenuWindow(nullptr);
    // The listener is declared after the menu and therefore destroyed first. Removing it here
    // keeps the model from holding a dangling pointer.
    menu.removeListener(&listener);
}

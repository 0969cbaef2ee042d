/*
 * Builds a menu from its position in the bar: 0 gives the account commands, 2 the version item,
 * and other positions an empty menu. The sign-in state is asked of the core each time the account
 * menu is built.
 */
#include "app/shell/QuarrowMenu.h"

#include "app/shell/AppConstants.h"
#include "app/shell/QuarrowInterface.h"

QuarrowMenu::QuarrowMenu(juce::ApplicationCommandManager* manager, std::shared_ptr<QuarrowInterface> coreInterface)
    : commandManager(manager),
      core(std::move(coreInterface))
{}

juce::StringArray QuarrowMenu::getMenuBarNames() { return { "Account", "Help", "About" }; }

juce::PopupMenu QuarrowMenu::getMenuForIndex(int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    // The indices follow the order of the names in getMenuBarNames, so both must change together.
    if (topLevelMenuIndex == 2)
    {
        menu.addItem(versionItemId, AppConstants::versionText, true, false);
    }
    else if (topLevelMenuIndex == 0 && commandManager != nullptr)
    {
        if (isSignedIn())
            menu.addCommandItem(commandManager, logoutCommand);
        menu.addCommandItem(commandManager, refreshCommand);
    }
    return menu;
}

// Command items are invoked through the command manager, so nothing is left to handle here.
void QuarrowMenu::menuItemSelected(int, int) {}

void QuarrowMenu::updateCommandStatus()
{
    if (commandManager != nullptr)
        commandManager->commandStatusChanged();
}

bool QuarrowMenu::isSignedIn() const
{
    return core != nullptr && core->isHelloDone() && !core->isUpdateRequired() && core->isLoggedIn();
}

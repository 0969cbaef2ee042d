#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class QuarrowInterface;

// The model of the main menu bar: "Account" with the application's Logout and Refresh commands, an empty
// "Help" and "About" with the version. The commands are carried out by whoever listens to the command
// manager; the menu only shows them.
class QuarrowMenu : public juce::MenuBarModel
{
public:
    // The application commands the Account menu shows, registered with the command manager by the
    // application object.
    enum CommandIDs
    {
        logoutCommand = 1,
        refreshCommand = 2
    };
    // The About menu's version item; choosing it does nothing.
    static constexpr int versionItemId = 3;

    QuarrowMenu(juce::ApplicationCommandManager* commandManager, std::shared_ptr<QuarrowInterface> core);

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    juce::ApplicationCommandManager* getCommandManager() const { return commandManager; }
    // Asks the command manager to refresh the commands' states, so the menu follows the sign-in state.
    void updateCommandStatus();

private:
    // Logout is offered only to a signed-in account. The core refuses to say whether anyone is signed in
    // before the greeting, so each question is asked only once the previous one allows it.
    bool isSignedIn() const;

    juce::ApplicationCommandManager* commandManager = nullptr;
    std::shared_ptr<QuarrowInterface> core;
};

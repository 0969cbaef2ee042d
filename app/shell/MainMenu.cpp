/*
 * Joins one menu model to one window in whichever order they arrive: both entry points store their
 * half in shared state, then attach what is there.
 */
#include "app/shell/MainMenu.h"

#include "app/shell/QuarrowMenu.h"

namespace
{
struct MainMenuState
{
    QuarrowMenu* menu = nullptr;
    // Becomes null when the window is deleted; the raw menu pointer does not, so a menu must be
    // uninstalled before it is destroyed.
    juce::Component::SafePointer<juce::DocumentWindow> window;
};

MainMenuState& state()
{
    static MainMenuState instance;
    return instance;
}

void showInWindow()
{
    auto& current = state();
    auto* window = current.window.getComponent();
    if (window == nullptr)
        return;
    window->setMenuBar(current.menu);
    if (current.menu != nullptr)
        current.menu->menuItemsChanged();
}
} // namespace

void installMainMenu(QuarrowMenu* menu)
{
    JUCE_ASSERT_MESSAGE_THREAD
    state().menu = menu;
    showInWindow();
}

QuarrowMenu* getInstalledMainMenu() { return state().menu; }

void registerMainMenuWindow(juce::DocumentWindow* window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& current = state();
    if (auto* previous = current.window.getComponent(); previous != nullptr && previous != window)
        previous->setMenuBar(nullptr);
    current.window = window;
    showInWindow();
}

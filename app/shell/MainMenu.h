#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuarrowMenu;

// The application's main menu bar. There is no system-wide menu bar here, so the menu lives in the main
// window's own bar: installMainMenu keeps the model, and the main window registers itself to show it.
// Message thread only.

// Keeps the model as the main menu (null removes it). When a main window is registered, the window's menu
// bar shows the model and is told that its items changed.
void installMainMenu(QuarrowMenu* menu);

// The model installMainMenu last kept; null when none.
QuarrowMenu* getInstalledMainMenu();

// The main window registers itself once it exists and passes null before it goes; the menu kept by then
// becomes its menu bar at once. A window that is deleted without unregistering is simply forgotten.
void registerMainMenuWindow(juce::DocumentWindow* window);

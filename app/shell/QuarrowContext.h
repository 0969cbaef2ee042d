#pragma once

#include "app/shell/LocalisedStrings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class QuarrowInterface;
class QuarrowMenu;
class ProductStateController;

namespace Orvane
{
class SVGManager;
}

// What every screen, dialogue and the main window share, by reference. This is the part of the application
// context that the controller bases and the dialogues use: the version text, the string table and the SVG
// manager, with the quit guard and the hooks; the full context, which also builds the core, the main menu, the
// image service and the product list, takes its place.
class QuarrowContext
{
public:
    // The version text, the embedded string table and an SVG manager without a resource prefix.
    QuarrowContext();
    ~QuarrowContext();

    QuarrowContext(const QuarrowContext&) = delete;
    QuarrowContext& operator=(const QuarrowContext&) = delete;

    juce::String versionText;
    juce::String quitGuardText;
    bool quitGuardActive = false;
    LocalisedStrings strings;
    std::function<void()> onQuitWhileBusy;
    std::function<void(bool animate)> showLoading;
    std::function<void()> loadingFinished;
    std::function<void()> minimiseWindow;
    std::shared_ptr<QuarrowInterface> core;
    std::shared_ptr<Orvane::SVGManager> svgManager;
    std::shared_ptr<QuarrowMenu> menu;
    std::shared_ptr<ProductStateController> productState;
};

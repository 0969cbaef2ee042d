#pragma once

#include "app/screens/ImageService.h"
#include "app/shell/LocalisedStrings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class QuarrowInterface;
class QuarrowMenu;
class ProductStateController;
class ScreenFactory;

namespace Orvane
{
class SVGManager;
}

// What every screen, dialogue and the main window share, handed to them by reference: the version text,
// the string table, the core, the SVG manager, the main menu, the image service and the product list, a
// quit guard and the hooks through which screens ask the shell for the loading view, a minimised window or
// a warning before quitting. One per application, used on the message thread only.
//
// The controller bases in app_shell read the members; building a context (app_context) needs the core and
// the screens' services, which sit above app_shell.
class QuarrowContext
{
public:
    // Creates the settings folder and its image cache, the core, the product list, the SVG manager and the
    // main menu, which it installs at once.
    explicit QuarrowContext(juce::ApplicationCommandManager& commandManager);
    // The same over a core made elsewhere (screen tests run over the mock core).
    QuarrowContext(juce::ApplicationCommandManager& commandManager, std::shared_ptr<QuarrowInterface> coreToUse);
    ~QuarrowContext();

    QuarrowContext(const QuarrowContext&) = delete;
    QuarrowContext& operator=(const QuarrowContext&) = delete;

    juce::String versionText;
    // What is running, as a localised noun, while quitting would stop it. Read here; written through
    // setQuitGuard, so that one kind of work ending does not lift the guard another still needs.
    juce::String quitGuardText;
    bool quitGuardActive = false;

    // The kinds of work that hold the quit guard: the downloads page's and an optimisation's.
    enum class QuitGuardHolder
    {
        downloads,
        optimisation
    };
    // Takes (with its noun) or lifts one holder's part. The downloads page states whether it is busy; each
    // optimisation takes the guard once when it starts and lifts it once when it ends, so several may run and
    // the guard stays until the last has ended. The guard is on while any holder takes it and names the work of
    // the holder that took it last.
    void setQuitGuard(QuitGuardHolder holder, bool on, const juce::String& noun = {})
    {
        auto& part = holder == QuitGuardHolder::downloads ? downloadsGuard : optimisationGuard;
        if (on && part.runs == 0)
            lastGuardHolder = holder;
        if (holder == QuitGuardHolder::downloads)
            part.runs = on ? 1 : 0;
        else if (on)
            ++part.runs;
        else if (part.runs > 0)
            --part.runs;
        if (on)
            part.noun = noun;
        else if (part.runs == 0)
            part.noun = {};
        const auto& other = holder == QuitGuardHolder::downloads ? optimisationGuard : downloadsGuard;
        const auto& shown = part.runs > 0 && (lastGuardHolder == holder || other.runs == 0) ? part : other;
        quitGuardActive = shown.runs > 0;
        quitGuardText = shown.noun;
    }

    LocalisedStrings strings;
    std::function<void()> onQuitWhileBusy;
    std::function<void(bool animate)> showLoading;
    std::function<void()> loadingFinished;
    std::function<void()> minimiseWindow;
    std::shared_ptr<QuarrowInterface> core;
    std::shared_ptr<Orvane::SVGManager> svgManager;
    std::shared_ptr<QuarrowMenu> menu;
    ImageService imageService;
    std::shared_ptr<ProductStateController> productState;
    // Makes the install, repair, optimise and admin screens for the pages; set by the application once the
    // screens exist, empty until then.
    std::shared_ptr<ScreenFactory> screenFactory;

private:
    struct QuitGuardPart
    {
        int runs = 0; // the downloads page's is 0 or 1
        juce::String noun;
    };
    QuitGuardPart downloadsGuard;
    QuitGuardPart optimisationGuard;
    QuitGuardHolder lastGuardHolder = QuitGuardHolder::downloads;
};

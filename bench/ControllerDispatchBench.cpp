// Dispatch of one property change through a screen controller with 30 pattern handlers registered (the download
// rows, product cells and settings rows of the home screen register about that many): each change is matched
// against every pattern, which was compiled once at registration.
#include "app/shell/Controller.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/TestWidgets.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
struct ViewRoot : juce::Component, Orvane::SVGBaseComponent
{};

class RowsController : public Controller
{
public:
    explicit RowsController(Orvane::SVGManager& manager) : Controller(manager), button(manager, nullptr, nullptr) {}

    void setView(const juce::String& viewName) override
    {
        auto view = std::make_unique<ViewRoot>();
        view->setComponentID(viewName);
        row.setComponentID("7");
        button.setComponentID("pauseResume");
        row.addAndMakeVisible(button);
        view->addAndMakeVisible(row);
        installView(std::move(view));
    }

    juce::Component row;
    Orvane::Testing::TestButton button;
};

void dispatchWithThirtyPatterns(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Orvane::SVGManager manager;
    {
        RowsController controller(manager);
        controller.setView("HomeView");
        int calls = 0;
        for (int i = 0; i < 29; ++i)
            controller.handleButtonClick("/HomeView/list" + juce::String(i) + "/[[:digit:]]+/pauseResume", true,
                                         [&] { ++calls; });
        controller.handleButtonClick("/HomeView/[[:digit:]]+/pauseResume", true, [&] { ++calls; });
        bool clicked = false;
        for (auto _ : state)
        {
            clicked = !clicked;
            controller.button.setProperty("clicked", clicked);
        }
        if (calls * 2 < static_cast<int>(state.iterations()) - 1)
            state.SkipWithError("the matching pattern's handler did not run");
    }
}
BENCHMARK(dispatchWithThirtyPatterns);
} // namespace

BENCHMARK_MAIN();

// Scrolling a cached flex box of 10,000 rows from top to bottom, one view height per step: each step builds
// the rows that come within one view of the visible area. Goal: under 2 ms per step.
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGCachedFlexBox.h"
#include "orvane/widgets/SVGGeneric.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr int viewHeight = 400;

juce::var rows(int count)
{
    juce::Array<juce::var> data;
    for (int i = 0; i < count; ++i)
    {
        auto* row = new juce::DynamicObject();
        row->setProperty("genre", "Row");
        row->setProperty("title", "Download " + juce::String(i));
        data.add(juce::var(row));
    }
    return data;
}

void BM_ScrollCachedBoxStep(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Orvane::SVGManager manager;
    Orvane::registerWidgetBuiltIns(manager);
    manager.registerClass<Orvane::SVGGeneric>();
    manager.registerGenres(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="100" id="Row::class:Generic">)"
        R"(<rect width="300" height="100"/></svg>)");
    Orvane::SVGCachedFlexBox box(manager, nullptr, nullptr);
    box.setProperty("hBars", false);
    box.setSize(300, viewHeight);

    // Every cell an update builds must lie within one view of the visible area.
    bool builtOutside = false;
    box.setCellsCreatedCallback([&](Orvane::SVGCachedFlexBox* b, const juce::Array<juce::Component*>& cells) {
        const auto area = b->viewport.getViewArea();
        const auto buildArea = area.expanded(area.getWidth(), area.getHeight());
        for (auto* cell : cells)
            builtOutside = builtOutside || !cell->getBounds().intersects(buildArea);
    });

    const auto data = rows(static_cast<int>(state.range(0)));
    box.setCellData(data);
    const int end = box.getViewedComponent()->getHeight() - viewHeight;
    int y = 0;
    for (auto _ : state)
    {
        y += viewHeight;
        if (y > end)
        {
            state.PauseTiming();
            box.setCellData(data);
            y = 0;
            state.ResumeTiming();
        }
        box.viewport.setViewPosition(0, y);
    }
    if (builtOutside)
        state.SkipWithError("a cell was built outside the 3 x 3 view area");
    state.counters["cellsBuilt"] = box.getNumCellComponents();
}
BENCHMARK(BM_ScrollCachedBoxStep)->Arg(10000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();

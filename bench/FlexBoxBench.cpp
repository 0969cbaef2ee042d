// Filling a registered flex box from data with hundreds of cells (each a control joining the view's control
// tree), and laying such a grid out again when the box is resized.
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/TestWidgets.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Both benchmarks build a GridView while JUCE's GUI runs and use a cell count from the benchmark's
// argument. One times handing the cell data to the box, which builds the cells again on each pass;
// the other fills the box once, untimed, and times only the resizing. GridView registers the
// button class and the genre before any data arrives, because each cell names that genre.
struct ViewRoot : juce::Component, Orvane::SVGBaseComponent
{};

// A view holding one wrapping grid box, registered in its control tree.
struct GridView
{
    GridView()
    {
        manager.registerClass<Orvane::Testing::TestButton>();
        manager.registerGenres(
            R"(<svg xmlns="http://www.w3.org/2000/svg"><g id="Tile::class:Button"><rect width="180" height="240"/></g></svg>)");
        view.setComponentID("Home");
        view.setSize(620, 800);
        box.setComponentID("grid");
        box.setProperty("horizontal", true);
        box.setProperty("wrap", true);
        box.setProperty("spacing", 19);
        box.setBounds(0, 0, 620, 800);
        view.addAndMakeVisible(box);
        tree->registerComponentTree(&view);
    }

    static juce::var data(int count)
    {
        juce::Array<juce::var> cells;
        for (int i = 0; i < count; ++i)
        {
            // DynamicObject is reference counted: the var made from this pointer below holds the
            // reference that keeps it alive, so nothing here deletes it.
            auto* cell = new juce::DynamicObject();
            cell->setProperty("genre", "Tile");
            cell->setProperty("size", juce::Array<juce::var>{ 180, 240 });
            cell->setProperty("label", "Product " + juce::String(i));
            cells.add(juce::var(cell));
        }
        return cells;
    }

    // Declaration order matters: tree and box are constructed from manager, so it comes first and
    // is destroyed last. The box goes before the view, which has it as a child without owning it.
    Orvane::SVGManager manager;
    Orvane::SVGControlTree::Ptr tree{ new Orvane::SVGControlTree(&manager, nullptr) };
    ViewRoot view;
    Orvane::SVGFlexBox box{ manager, nullptr, nullptr };
};

void BM_FillGridFromData(benchmark::State& state)
{
    // Declared before the grid so that JUCE outlives all the components.
    const juce::ScopedJuceInitialiser_GUI gui;
    GridView grid;
    const auto data = GridView::data(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        grid.box.setCellData(data);
        if (grid.box.getNumCells() != state.range(0))
        {
            // SkipWithError does not leave the loop by itself, hence the return.
            state.SkipWithError("the box did not build every cell");
            return;
        }
        benchmark::DoNotOptimize(grid.box.getCell(grid.box.getNumCells() - 1)->getBounds());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillGridFromData)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_LayOutGridAgain(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    GridView grid;
    grid.box.setCellData(GridView::data(static_cast<int>(state.range(0))));
    int width = 620;
    for (auto _ : state)
    {
        // With 19 between cells, three need 3 * 180 + 2 * 19 = 578 and four need 777, so 620 fits
        // three and 820 four. The width has to change on each pass, as JUCE calls resized() only
        // when the size differs.
        width = width == 620 ? 820 : 620; // three cells a row, then four
        grid.box.setSize(width, 800);
        benchmark::DoNotOptimize(grid.box.getViewedComponent()->getHeight());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayOutGridAgain)->Arg(500)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();

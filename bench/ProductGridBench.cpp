// The "MyProducts" grid of 500 and 5,000 products under a private Xvfb: the time to build the list (the product
// list read again, one cell record per product, the cells near the view built), the time to read an unchanged
// list again (the sign-in's second read, which keeps the grid), and the time of each scroll step of one row from
// top to bottom, which must stay within a 16 ms frame while cells are built only near the view (and those far
// from it are freed).
#include "app/screens/ProductCell.h"
#include "app/screens/ProductStateController.h"
#include "app/screens/ProductsIndexViewController.h"

#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "orvane/svg/tests/support/PrivateDisplay.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGCachedFlexBox.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

namespace
{
using testing::NiceMock;
using testing::Return;

// The first product's name alternates with `variant`, so that two lists in turn differ in what they show.
std::vector<OwnedProduct> products(int count, int variant = 0)
{
    std::vector<OwnedProduct> all;
    for (int i = 1; i <= count; ++i)
    {
        const auto id = static_cast<std::uint64_t>(i);
        const char* group = i == 1 && variant % 2 == 1 ? "Product B" : "Product";
        auto product =
            testsupport::makeProduct({ { id, id, 1, i % 3 == 0, "Library", 1000000 * id, false, id, group } });
        all.push_back(product);
    }
    return all;
}

struct Page
{
    explicit Page(int count)
    {
        ON_CALL(*core, getOwnedProducts()).WillByDefault([this, count] { return products(count, variant); });
        context.svgManager->registerClass<Orvane::RotaryDial>();
        context.svgManager->registerClass<Orvane::ProductCell>();
        ShellTesting::registerShellViews(*context.svgManager);
        context.productState = std::make_shared<ProductStateController>(core);
        page = std::make_unique<ProductsIndexViewController>(context, "MyProducts");
        page->getView()->setBounds(0, 0, 1024, 688);
    }

    std::shared_ptr<NiceMock<MockQuarrowInterface>> core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    ShellTesting::MockContext context{ core };
    std::unique_ptr<ProductsIndexViewController> page;
    int variant = 0;
};

// Each read delivers a list that differs from the shown one: the grid is built again every time.
void BM_BuildProductList(benchmark::State& state)
{
    Page fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        ++fixture.variant;
        fixture.page->repopulate();
    }
    state.counters["cellsBuilt"] = fixture.page->getProductsGrid()->getNumCellComponents();
}
BENCHMARK(BM_BuildProductList)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same list read again with the grid at its top, as the sign-in does right after its first read.
void BM_ReadUnchangedProductList(benchmark::State& state)
{
    Page fixture(static_cast<int>(state.range(0)));
    fixture.page->repopulate();
    auto* first = fixture.page->getProductsGrid()->getCellComponent(0);
    for (auto _ : state)
        fixture.page->repopulate();
    if (fixture.page->getProductsGrid()->getCellComponent(0) != first)
        state.SkipWithError("the unchanged list rebuilt the grid");
}
BENCHMARK(BM_ReadUnchangedProductList)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ScrollProductGridStep(benchmark::State& state)
{
    Page fixture(static_cast<int>(state.range(0)));
    fixture.page->repopulate();
    auto* grid = fixture.page->getProductsGrid();

    // Every cell a step builds must lie within one view of the visible area.
    bool builtOutside = false;
    grid->setCellsCreatedCallback([&](Orvane::SVGCachedFlexBox* box, const juce::Array<juce::Component*>& cells) {
        const auto area = box->viewport.getViewArea();
        const auto buildArea = area.expanded(area.getWidth(), area.getHeight());
        for (auto* cell : cells)
            builtOutside = builtOutside || !cell->getBounds().intersects(buildArea);
    });

    const int step = 308; // one row of cells and its spacing
    const int end = grid->getViewedComponent()->getHeight() - grid->viewport.getViewHeight();
    int y = 0;
    double slowestMs = 0.0;
    int steps = 0;
    for (auto _ : state)
    {
        y += step;
        if (y > end)
        {
            state.PauseTiming();
            fixture.page->repopulate();
            y = step;
            state.ResumeTiming();
        }
        const auto started = std::chrono::steady_clock::now();
        grid->viewport.setViewPosition(0, y);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
        slowestMs = std::max(slowestMs, took.count());
        ++steps;
    }
    if (builtOutside)
        state.SkipWithError("a cell was built outside the 3 x 3 view area");
    state.counters["slowestStepMs"] = slowestMs;
    state.counters["steps"] = steps;
    state.counters["cellsBuilt"] = grid->getNumCellComponents();
}
BENCHMARK(BM_ScrollProductGridStep)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Every product lacks a pack-shot address; the grid logs each one.
    spdlog::set_level(spdlog::level::off);
    const Orvane::Testing::PrivateDisplay display;
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

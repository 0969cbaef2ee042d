// Time per status update on a product page of 20 libraries, each update a download step of one library:
// the product list takes the report, the library's row and the info bar are rewritten. Runs without a
// display: the page is built but never shown.
#include "app/screens/ProductStateController.h"
#include "app/screens/ProductViewController.h"
#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "app/shell/tests/support/TestContext.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGFlexBox.h"

#include <benchmark/benchmark.h>

namespace
{
using testing::NiceMock;
using testing::Return;

constexpr int libraryCount = 20;

void statusUpdateOnAPageOfTwentyLibraries(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::vector<qwcore::OwnedLibrary> libraries;
    for (int i = 1; i <= libraryCount; ++i)
    {
        auto library = testsupport::makeLibrary({ static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i), 1,
                                                  false, "Library", 1'000'000'000, false, 0, "Bench Product" });
        library.sampler = 20;
        library.version_number = "1.0.0";
        library.status.phase = 5;
        library.status.runState = 1;
        libraries.push_back(library);
    }
    OwnedProduct product;
    product.setLibraries(libraries);
    ON_CALL(*core, getOwnedProducts()).WillByDefault(Return(std::vector<OwnedProduct>{ product }));
    {
        ShellTesting::MockContext context(core);
        context.svgManager->registerClass<Orvane::RotaryDial>();
        ShellTesting::registerShellViews(*context.svgManager);
        context.productState = std::make_shared<ProductStateController>(core);
        context.productState->refresh();
        ProductViewController page(context, product);
        if (page.getScrollView() == nullptr || page.getScrollView()->getNumCells() != 2 * libraryCount + 3)
            state.SkipWithError("the page was not built");

        auto status = libraries.front().status;
        std::int64_t step = 0;
        for (auto _ : state)
        {
            // A new percentage every time, on a different library each time, as downloads report.
            status.downloadPercent = static_cast<double>(step % 1000) / 10.0;
            page.libraryStatusChanged(static_cast<std::uint64_t>(step % libraryCount) + 1, status);
            ++step;
        }
    }
}
} // namespace

BENCHMARK(statusUpdateOnAPageOfTwentyLibraries)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK_MAIN();

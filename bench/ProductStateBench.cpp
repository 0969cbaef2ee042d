// The product list's two per-frame costs over 500 products: the grid's filtered list for a five-letter
// search (run on every keystroke) and one status report offered to every product (every 500 ms). Both
// must stay far below a 16 ms frame.
//
//   product_state_bench [benchmark options]

#include "app/screens/ProductStateController.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int productCount = 500;

std::vector<OwnedProduct> makeProducts()
{
    const char* words[] = { "Solo", "Cello", "Grand", "Piano", "Studio", "Drums", "Vintage", "Keys", "Choir", "Brass" };
    std::vector<OwnedProduct> products;
    for (int i = 0; i < productCount; ++i)
    {
        std::vector<qwcore::OwnedLibrary> records;
        for (int r = 0; r < 3; ++r)
        {
            qwcore::OwnedLibrary library;
            library.library_version_id = static_cast<std::uint64_t>(i * 3 + r + 1);
            library.library_id = static_cast<std::uint64_t>(i + 1);
            library.internal_version_number = static_cast<std::uint64_t>(r + 1);
            library.title_without_version_number =
                juce::String(words[i % 10]) + " " + words[(i / 10) % 10] + " " + juce::String(i);
            library.display_group = juce::String("Group ") + juce::String(i);
            library.bytes_to_download = static_cast<std::uint64_t>(1000 + i);
            library.is_installed = r == 0;
            records.push_back(library);
        }
        OwnedProduct product;
        product.setLibraries(records);
        products.push_back(product);
    }
    return products;
}

struct Fixture
{
    Fixture()
    {
        EXPECT_CALL(*core, getOwnedProducts()).WillOnce(testing::Return(makeProducts()));
        controller.refresh();
    }
    std::shared_ptr<testing::NiceMock<MockQuarrowInterface>> core =
        std::make_shared<testing::NiceMock<MockQuarrowInterface>>();
    ProductStateController controller{ core };
};

void BM_FilteredProductsWithSearch(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            fixture.controller.filteredProducts(false, { "UPDATES" }, "pinao", "Download Size : Large - Small"));
}
BENCHMARK(BM_FilteredProductsWithSearch)->Unit(benchmark::kMicrosecond);

void BM_StatusReportToEveryProduct(benchmark::State& state)
{
    Fixture fixture;
    qwcore::LibraryDownloaderStatus status;
    status.runState = 1;
    status.phase = 5;
    // A report for the last product's last library, changing every time: it passes all 500 products.
    const auto lastId = static_cast<std::uint64_t>(productCount * 3);
    for (auto _ : state)
    {
        status.downloadPercent += 0.01;
        benchmark::DoNotOptimize(fixture.controller.updateLibraryStatus(lastId, status));
    }
}
BENCHMARK(BM_StatusReportToEveryProduct)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();

// One status tick of the core over 500 and 5,000 libraries, as the home screen receives it under a private
// Xvfb: the core's status thread reports every library, each with a changed download percentage (the worst
// case: an unchanged report is dropped on that thread), the home screen's mailbox gathers them for one message,
// and the message thread hands each to the product list and the shown page (the "MyProducts" grid, or the
// settings page). The time is the message thread's, from the first report it takes to the last: a marker
// posted after the reports runs right behind them.
#include "app/screens/NavigationViewController.h"
#include "app/screens/ProductCell.h"
#include "app/screens/ProductStateController.h"
#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "app/shell/tests/support/ProductRecords.h"
#include "app/shell/tests/support/TestContext.h"
#include "orvane/svg/tests/support/PrivateDisplay.h"
#include "orvane/widgets/RotaryDial.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using testing::_;
using testing::NiceMock;
using testing::Return;

void BM_HomeStatusTick(benchmark::State& state)
{
    const auto count = static_cast<std::uint64_t>(state.range(0));
    auto core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    std::vector<OwnedProduct> products;
    for (std::uint64_t i = 1; i <= count; ++i)
    {
        auto library = testsupport::makeLibrary({ i, i, 1, false, "Library", 1'000'000'000, false, i, "" });
        library.title_without_version_number = "Product " + std::to_string(i);
        library.sampler = 20;
        library.status.phase = 5;
        library.status.runState = 1;
        OwnedProduct product;
        product.setLibraries({ library });
        products.push_back(product);
    }
    QuarrowInterface::StatusCallback statusCallback;
    ON_CALL(*core, isHelloDone()).WillByDefault(Return(true));
    ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
    ON_CALL(*core, getCrashReportConsent()).WillByDefault(Return(1));
    ON_CALL(*core, getOwnedProducts()).WillByDefault(Return(products));
    ON_CALL(*core, isAdmin()).WillByDefault([] {
        std::promise<bool> answer;
        answer.set_value(false);
        return answer.get_future();
    });
    ON_CALL(*core, setLibraryStatusUpdateCallback(_, _))
        .WillByDefault(
            [&](std::uint64_t, QuarrowInterface::StatusCallback callback) { statusCallback = std::move(callback); });

    ShellTesting::MockContext context(core);
    context.svgManager->registerClass<Orvane::RotaryDial>();
    context.svgManager->registerClass<Orvane::ProductCell>();
    ShellTesting::registerShellViews(*context.svgManager);
    NavigationViewController home(context);
    // Second argument 1: the settings page is shown, which ignores status, so only the home screen's own
    // share (the posting and the product list) is timed.
    if (state.range(1) == 1)
        home.showTab("preference");
    if (!statusCallback)
    {
        state.SkipWithError("no status listener");
        return;
    }

    qwcore::LibraryDownloaderStatus status;
    status.phase = 5;
    status.runState = 1;
    std::int64_t tick = 0;
    for (auto _ : state)
    {
        // The core's status thread: one report per library.
        status.downloadPercent = static_cast<double>(tick % 1000) / 10.0;
        status.bytesDownloaded = static_cast<std::uint64_t>(tick);
        std::thread([&] {
            for (std::uint64_t id = 1; id <= count; ++id)
                statusCallback(id, status);
        }).join();
        std::atomic<bool> done{ false };
        std::chrono::steady_clock::time_point finished;
        juce::MessageManager::callAsync([&] {
            finished = std::chrono::steady_clock::now();
            done = true;
        });
        const auto started = std::chrono::steady_clock::now();
        while (!done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        state.SetIterationTime(std::chrono::duration<double>(finished - started).count());
        ++tick;
    }
    state.counters["libraries"] = static_cast<double>(count);
}
BENCHMARK(BM_HomeStatusTick)
    ->Args({ 500, 0 })
    ->Args({ 500, 1 })
    ->Args({ 5000, 0 })
    ->Args({ 5000, 1 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
} // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::off);
    const Orvane::Testing::PrivateDisplay display;
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

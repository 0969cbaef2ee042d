// How long the message thread spends in the settings screen's general page when the store is slow to say
// whether the account is an administrator: it waits at most 2 ms for the answer, then builds the page without
// the administrator rows (the late answer is the core pool's business). Compared with a store that answers at
// once. Runs without a display: the page is built but never shown.
#include "app/shell/tests/support/TestContext.h"
#include "app/screens/HomeNavigation.h"
#include "app/screens/PreferencesController.h"

#include "app/shell/tests/gui/ShellViews.h"
#include "app/shell/tests/support/MockQuarrowInterface.h"
#include "orvane/widgets/SVGFileChooserButton.h"
#include "orvane/widgets/SVGFlexBox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace
{
using testing::_;
using testing::NiceMock;
using testing::Return;

// A store that answers every administrator question a fixed time after it was asked, on a thread of its own.
class SlowStore
{
public:
    explicit SlowStore(std::chrono::milliseconds delay) : delay(delay), worker([this] { run(); }) {}
    ~SlowStore()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }

    std::future<bool> ask()
    {
        std::promise<bool> promise;
        auto answer = promise.get_future();
        {
            std::lock_guard lock(mutex);
            pending.push_back({ std::chrono::steady_clock::now() + delay, std::move(promise) });
        }
        wake.notify_all();
        return answer;
    }

private:
    struct Question
    {
        std::chrono::steady_clock::time_point due;
        std::promise<bool> answer;
    };

    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping)
        {
            if (pending.empty())
            {
                wake.wait(lock);
                continue;
            }
            if (pending.front().due > std::chrono::steady_clock::now())
            {
                wake.wait_until(lock, pending.front().due);
                continue;
            }
            pending.front().answer.set_value(true);
            pending.pop_front();
        }
        // Questions still open at the end are answered "no" so that no one waits on a broken promise.
        for (auto& question : pending)
            question.answer.set_value(false);
    }

    const std::chrono::milliseconds delay;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Question> pending;
    bool stopping = false;
    std::thread worker;
};

class NoHome : public HomeNavigation
{
public:
    bool showTab(const juce::String&) override { return false; }
    void showTabController(std::shared_ptr<Controller>) override {}
    void updateAdminTab() override {}
};

void showGeneralPage(benchmark::State& state, std::chrono::milliseconds storeDelay)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SlowStore store(storeDelay);
    auto core = std::make_shared<NiceMock<MockQuarrowInterface>>();
    ON_CALL(*core, isHelloDone()).WillByDefault(Return(true));
    ON_CALL(*core, isLoggedIn()).WillByDefault(Return(true));
    ON_CALL(*core, getEmailAddress()).WillByDefault(Return("user@example.com"));
    ON_CALL(*core, isAdmin()).WillByDefault([&store] { return store.ask(); });
    // The late check belongs to the core's pool, not to the message thread measured here.
    int lateChecks = 0;
    ON_CALL(*core, runAsync(_)).WillByDefault([&lateChecks](std::function<void()>) { ++lateChecks; });
    {
        ShellTesting::MockContext context(core);
        context.svgManager->registerClass<Orvane::SVGFileChooserButton>();
        ShellTesting::registerShellViews(*context.svgManager);
        NoHome home;
        PreferencesController screen(context, home);
        lateChecks = 0;
        for (auto _ : state)
            screen.showGeneralPage();
        const bool late = storeDelay.count() > 2;
        if (late && lateChecks != static_cast<int>(state.iterations()))
            state.SkipWithError("the slow store's answer did not go to the pool");
        if (screen.getPageArea()->getNumCells() != (late ? 3 : 5))
            state.SkipWithError("wrong number of rows");
    }
}

void storeAnswersAfterOneSecond(benchmark::State& state) { showGeneralPage(state, std::chrono::milliseconds(1000)); }
void storeAnswersAtOnce(benchmark::State& state) { showGeneralPage(state, std::chrono::milliseconds(0)); }
} // namespace

BENCHMARK(storeAnswersAfterOneSecond)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(storeAnswersAtOnce)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_MAIN();

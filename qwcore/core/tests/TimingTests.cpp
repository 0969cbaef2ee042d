#include "qwcore/core/IntervalThread.h"
#include "qwcore/core/SleepPreventer.h"
#include "qwcore/core/Stopwatch.h"
#include "platform/tests/support/FakeLogind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(StopwatchTest, MeasuresBetweenStartAndStop)
{
    qwcore::Stopwatch watch;
    watch.start();
    std::this_thread::sleep_for(30ms);
    watch.start(); // running: ignored
    watch.stop();
    const auto elapsed = watch.getElapsedMilliseconds();
    // The sleep lasts at least 30 ms, so the lower bound always holds. Had the second start reset
    // the watch, the reading would be close to 0.
    EXPECT_GE(elapsed, 30);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(watch.getElapsedMilliseconds(), elapsed) << "stopped: the reading stays";

    watch.start(); // measures from the new start
    // Shows that the earlier time isn't added to the new one: the reading begins near 0, while
    // elapsed is at least 30.
    EXPECT_LT(watch.getElapsedMilliseconds(), elapsed);
    std::this_thread::sleep_for(10ms);
    EXPECT_GE(watch.getElapsedMilliseconds(), 10) << "running: reads the current time";
}

namespace
{
// What the interval thread did, in order: "call <function>" and "pause <ms>" entries. The pauses return at
// once, so the test is driven by the thread's own progress, not by the clock.
struct Journal
{
    void add(const std::string& entry)
    {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
        changed.notify_all();
    }
    // Returns false after five seconds, so a thread that makes no progress fails the test instead
    // of hanging it. Entries added before the wait began count too, because the condition is
    // checked first.
    bool waitForCalls(const std::string& function, int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(
            lock, 5s, [&] { return std::count(entries.begin(), entries.end(), "call " + function) >= count; });
    }
    // Hands out a snapshot, since the thread may still be adding entries while a caller looks
    // through them.
    std::vector<std::string> copy()
    {
        std::lock_guard lock(mutex);
        return entries;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entries;
};
} // namespace

TEST(IntervalThreadTest, CallsRepeatedlyWithoutPausesUntilStopped)
{
    // Declared before the thread, so it is destroyed after it. The thread's functions hold a
    // reference to it.
    Journal journal;
    qwcore::IntervalThread thread(
        [&](std::chrono::milliseconds pause) { journal.add("pause " + std::to_string(pause.count())); });
    thread.start(0, [&] { journal.add("call f"); });
    ASSERT_TRUE(journal.waitForCalls("f", 1000));
    thread.stop();
    const auto atStop = journal.copy();
    // If calls make up the whole journal, there are no pause entries. The cast matches the signed
    // result of std::count.
    EXPECT_EQ(std::count(atStop.begin(), atStop.end(), "call f"), static_cast<long>(atStop.size()))
        << "no pauses at 0 ms";
    EXPECT_EQ(journal.copy().size(), atStop.size()) << "no call after stop returned";
}

TEST(IntervalThreadTest, PausesBetweenCallsAndRestartReplacesTheFunction)
{
    Journal journal;
    qwcore::IntervalThread thread(
        [&](std::chrono::milliseconds pause) { journal.add("pause " + std::to_string(pause.count())); });
    thread.start(50, [&] { journal.add("call first"); });
    ASSERT_TRUE(journal.waitForCalls("first", 3));
    // Starts again without a stop in between, so start itself must end the running function first.
    thread.start(1, [&] { journal.add("call second"); });
    ASSERT_TRUE(journal.waitForCalls("second", 3));
    thread.stop();

    // Every call is followed by its pause; the restart ended the first function after one of them.
    const auto entries = journal.copy();
    // An odd number would mean that stop cut in between a call and its pause.
    ASSERT_EQ(entries.size() % 2, 0u);
    bool restarted = false;
    for (size_t i = 0; i < entries.size(); i += 2)
    {
        // Stays true once the second function has appeared, so a late call of the first one would
        // fail the comparison.
        restarted = restarted || entries[i] == "call second";
        EXPECT_EQ(entries[i], restarted ? "call second" : "call first") << i;
        EXPECT_EQ(entries[i + 1], restarted ? "pause 1" : "pause 50") << i;
    }
    EXPECT_TRUE(restarted);
}

TEST(IntervalThreadTest, StopRightAfterStartEndsTheThread)
{
    std::atomic<int> calls{ 0 };
    {
        qwcore::IntervalThread thread;
        thread.start(10, [&] { ++calls; });
        thread.stop();
        thread.stop(); // twice is harmless
    }
    // Stop may come before the first call or just after it, so 0 and 1 are both right. A second
    // call would need the 10 ms pause to pass.
    EXPECT_LE(calls, 1);
}

TEST(SleepPreventerTest, TakesAndGivesBackTheIdleSleepLock)
{
    // The bus and the service are declared outside the inner block, so they are still there to
    // record the release when the preventer is destroyed.
    testsupport::PrivateBus bus;
    testsupport::FakeLogind logind(bus.getAddress());
    {
        qwcore::SleepPreventer preventer;
        preventer.preventSleep();
        EXPECT_TRUE(preventer.isPreventing());
        auto calls = logind.getCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].what, "sleep:idle");
        EXPECT_EQ(calls[0].why, "Veltrane Audio Quarrow is active");
        EXPECT_EQ(calls[0].mode, "block");

        preventer.allowSleep();
        EXPECT_FALSE(preventer.isPreventing());
        EXPECT_TRUE(testsupport::FakeLogind::released(calls[0]));

        preventer.preventSleep(); // kept at destruction
    }
    // The preventer is gone by now, so a released second lock shows that its destructor gave it
    // back. Two calls in total mean that allowSleep made no request of its own.
    auto calls = logind.getCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(testsupport::FakeLogind::released(calls[1]));
}

#include "qwcore/core/IntervalThread.h"
#include "qwcore/core/SleepPreventer.h"
#include "qwcore/core/Stopwatch.h"
#include "platform/tests/support/FakeLogind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(StopwatchTest, MeasuresBetweenStartAndStop)
{
    qwcore::Stopwatch watch;
    watch.start();
    std::this_thread::sleep_for(30ms);
    watch.start(); // running: ignored
    watch.stop();
    const auto elapsed = watch.getElapsedMilliseconds();
    EXPECT_GE(elapsed, 30);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(watch.getElapsedMilliseconds(), elapsed) << "stopped: the reading stays";

    watch.start(); // measures from the new start
    EXPECT_LT(watch.getElapsedMilliseconds(), elapsed);
    std::this_thread::sleep_for(10ms);
    EXPECT_GE(watch.getElapsedMilliseconds(), 10) << "running: reads the current time";
}

TEST(IntervalThreadTest, CallsRepeatedlyUntilStopped)
{
    qwcore::IntervalThread thread;
    std::atomic<int> calls{0};
    thread.start(0, [&] { ++calls; });
    while (calls < 1000)
        std::this_thread::yield();
    thread.stop();
    const int atStop = calls;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls, atStop) << "no call after stop returned";
}

TEST(IntervalThreadTest, PausesBetweenCallsAndRestartReplacesTheFunction)
{
    qwcore::IntervalThread thread;
    std::atomic<int> first{0}, second{0};
    thread.start(50, [&] { ++first; });
    std::this_thread::sleep_for(120ms);
    thread.start(1, [&] { ++second; });
    const int firstAtRestart = first;
    EXPECT_GE(firstAtRestart, 1);
    EXPECT_LE(firstAtRestart, 4);
    while (second < 3)
        std::this_thread::yield();
    thread.stop();
    EXPECT_EQ(first, firstAtRestart);
}

TEST(IntervalThreadTest, StopRightAfterStartEndsTheThread)
{
    std::atomic<int> calls{0};
    {
        qwcore::IntervalThread thread;
        thread.start(10, [&] { ++calls; });
        thread.stop();
        thread.stop(); // twice is harmless
    }
    EXPECT_LE(calls, 1);
}

TEST(SleepPreventerTest, TakesAndGivesBackTheIdleSleepLock)
{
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
    auto calls = logind.getCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(testsupport::FakeLogind::released(calls[1]));
}

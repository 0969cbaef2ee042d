/*
 * Exercises both reset behaviours of the wait object, its time limits and its reset, with extra
 * threads where a wait must be ended from outside. A wait of 0 serves as a probe of the current
 * state, but on an auto-reset object a successful probe also takes the signal. A negative time
 * waits without a limit.
 */
#include "orvane/foundation/WaitObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Three waiters, three signals one after another: each signal releases one waiter and is consumed by it. A
// signal that released more than one would leave a later signal pending at the end.
TEST(WaitObject, AutoResetReleasesExactlyOneWaiter)
{
    Orvane::WaitObject event(false);
    std::atomic<int> released{ 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // The limit lets the joins below finish even if a signal gets lost.
            if (event.wait(5000))
                ++released;
        });
    const auto releasedReaches = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (released.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return released.load() >= count;
    };
    for (int i = 1; i <= 3; ++i)
    {
        event.signal();
        // The next signal is sent after this one has been counted; two signals in a row could
        // merge into a single pending state.
        EXPECT_TRUE(releasedReaches(i)) << i;
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_FALSE(event.wait(0)) << "every signal was consumed by one waiter";
}

TEST(WaitObject, ManualResetStaysSignalledUntilReset)
{
    Orvane::WaitObject event(true);
    EXPECT_FALSE(event.wait(0));
    event.signal();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(event.wait(0)) << i;
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(WaitObject, ZeroReturnsAtOnceWithTheCurrentState)
{
    Orvane::WaitObject event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.waitNanoseconds(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    event.signal();
    EXPECT_TRUE(event.waitNanoseconds(0));
}

TEST(WaitObject, TimesOutWhenNotSignalled)
{
    Orvane::WaitObject event;
    const auto start = std::chrono::steady_clock::now();
    // 30 million nanoseconds are the 30 ms checked below.
    EXPECT_FALSE(event.waitNanoseconds(30'000'000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(WaitObject, NegativeWaitsUntilSignalled)
{
    Orvane::WaitObject event;
    std::atomic<bool> signalled{ false };
    std::thread signaller([&] {
        std::this_thread::sleep_for(100ms);
        // Set before the signal, so a wait that returned too early would find it false.
        signalled = true;
        event.signal();
    });
    EXPECT_TRUE(event.wait(-1));
    EXPECT_TRUE(signalled.load());
    signaller.join();
}

TEST(WaitObject, ResetClearsAPendingSignal)
{
    Orvane::WaitObject event;
    event.signal();
    event.reset();
    EXPECT_FALSE(event.wait(0));
}
} // namespace

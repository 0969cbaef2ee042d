#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace qwcore
{
// Calls one function again and again with a pause between calls, until stopped. start, stop and
// destruction belong to one controlling thread.
class IntervalThread
{
public:
    // Waits out one pause on the thread; empty: the thread sleeps.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    explicit IntervalThread(Sleeper sleeper = {});
    ~IntervalThread();
    void start(std::int64_t intervalMilliseconds, std::function<void()> function);
    // Ends after the current call and pause.
    void stop();

private:
    Sleeper sleeper;
    std::function<void()> function;
    std::atomic<bool> running{ false };
    std::int64_t interval = 0;
    std::thread thread;
};
} // namespace qwcore

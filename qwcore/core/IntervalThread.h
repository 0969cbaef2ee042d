#pragma once

#include <atomic>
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
    ~IntervalThread();
    void start(std::int64_t intervalMilliseconds, std::function<void()> function);
    // Ends after the current call and pause.
    void stop();

private:
    std::function<void()> function;
    std::atomic<bool> running{false};
    std::int64_t interval = 0;
    std::thread thread;
};
} // namespace qwcore

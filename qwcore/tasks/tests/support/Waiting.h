#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace testsupport
{
// Waits for a condition that another thread brings about; false when it does not come within the limit.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits for work running on another thread and passes on what it threw. A call that hangs ends the test
// program at once: its thread could never be joined, so the test could not end otherwise.
template <typename T>
T mustEndSoon(std::future<T>& running, const std::string& what, std::chrono::seconds limit = std::chrono::seconds(30))
{
    if (running.wait_for(limit) != std::future_status::ready)
    {
        std::fprintf(stderr, "%s did not return\n", what.c_str());
        std::abort();
    }
    return running.get();
}
} // namespace testsupport

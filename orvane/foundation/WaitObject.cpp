/*
 * Implements the event as a flag under a mutex with a condition variable: signal sets the flag and
 * wakes waiters, and a wait that sees it set returns at once.
 */
#include "orvane/foundation/WaitObject.h"

#include <chrono>

namespace Orvane
{
bool WaitObject::wait(int milliseconds)
{
    return waitNanoseconds(milliseconds < 0 ? -1 : static_cast<std::int64_t>(milliseconds) * 1000000);
}

bool WaitObject::waitNanoseconds(std::int64_t nanoseconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!signalled)
    {
        if (nanoseconds < 0)
            condition.wait(lock, [this] { return signalled; });
        else
        {
            // One fixed deadline keeps spurious wake-ups from lengthening the total wait.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanoseconds);
            if (!condition.wait_until(lock, deadline, [this] { return signalled; }))
                return false;
        }
    }
    if (!manualReset)
        signalled = false;
    return true;
}

void WaitObject::signal()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = true;
    }
    // In auto-reset mode the first waiter to retake the mutex clears the flag; the others sleep
    // on.
    condition.notify_all();
}

void WaitObject::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    signalled = false;
}
} // namespace Orvane

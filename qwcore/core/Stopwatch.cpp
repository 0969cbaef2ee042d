/*
 * Measures the time from start to stop, or up to now while running.
 */
#include "qwcore/core/Stopwatch.h"

namespace qwcore
{
void Stopwatch::start()
{
    // A second start keeps the first start time.
    if (running)
        return;
    startTime = std::chrono::steady_clock::now();
    running = true;
}

void Stopwatch::stop()
{
    if (!running)
        return;
    stopTime = std::chrono::steady_clock::now();
    running = false;
}

std::int64_t Stopwatch::getElapsedMilliseconds() const
{
    const auto end = running ? std::chrono::steady_clock::now() : stopTime;
    // Whole milliseconds, cut off: 1,999,999 ns gives 1.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - startTime).count() / 1000000;
}
} // namespace qwcore

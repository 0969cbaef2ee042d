#pragma once

#include <chrono>
#include <cstdint>

namespace qwcore
{
// Elapsed time on the steady clock; not synchronised (one thread per object).
class Stopwatch
{
public:
    void start();
    void stop();
    std::int64_t getElapsedMilliseconds() const;

private:
    bool running = false;
    std::chrono::steady_clock::time_point startTime{}, stopTime{};
};
} // namespace qwcore

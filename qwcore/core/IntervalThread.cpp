/*
 * Runs a function on its own thread, pausing after each call, with start and the destructor both
 * going through stop so that the thread is joined before its members change or vanish.
 */
#include "qwcore/core/IntervalThread.h"

#include <chrono>

namespace qwcore
{
IntervalThread::IntervalThread(Sleeper sleeper) : sleeper(std::move(sleeper)) {}

IntervalThread::~IntervalThread() { stop(); }

void IntervalThread::start(std::int64_t intervalMilliseconds, std::function<void()> newFunction)
{
    stop();
    function = std::move(newFunction);
    interval = intervalMilliseconds;
    running = true;
    thread = std::thread([this] {
        // The test comes last, so a stop right after start still lets the function run once.
        do
        {
            if (function)
                function();
            if (interval > 0)
            {
                if (sleeper)
                    sleeper(std::chrono::milliseconds(interval));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
            }
        } while (running);
    });
}

void IntervalThread::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}
} // namespace qwcore

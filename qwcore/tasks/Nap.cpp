/*
 * Sleeps the calling thread for at least one million nanoseconds.
 */
#include "qwcore/tasks/Nap.h"

#include <chrono>
#include <thread>

namespace qwcore::Tasks
{
void napOneMillisecond() { std::this_thread::sleep_for(std::chrono::nanoseconds(1000000)); }
} // namespace qwcore::Tasks

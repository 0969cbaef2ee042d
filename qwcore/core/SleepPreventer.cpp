/*
 * Holds and gives back one sleep inhibitor lock under the application's name.
 */
#include "qwcore/core/SleepPreventer.h"

namespace qwcore
{
void SleepPreventer::preventSleep() { inhibitor.acquire("Veltrane Audio", "Veltrane Audio Quarrow is active"); }

void SleepPreventer::allowSleep() { inhibitor.release(); }
} // namespace qwcore

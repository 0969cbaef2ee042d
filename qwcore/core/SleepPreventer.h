#pragma once

#include "platform/SleepInhibitor.h"

namespace qwcore
{
// Keeps the computer from idle sleep while downloads and optimisations run. One lock per object:
// callers give it back (allowSleep) before they take it again.
class SleepPreventer
{
public:
    void preventSleep();
    void allowSleep();
    bool isPreventing() const { return inhibitor.isHeld(); }

private:
    platform::SleepInhibitor inhibitor; // released on destruction
};
} // namespace qwcore

#pragma once

#include <string>

namespace platform
{
// Keeps the machine from idle sleep through a logind inhibitor lock ("sleep:idle", mode "block"), taken
// over the system bus. The lock lasts while its file descriptor stays open. Where there is no logind
// (containers, CI) one warning is logged per process and nothing else happens.
class SleepInhibitor
{
public:
    SleepInhibitor() = default;
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes a lock unless one is held; true when a lock is held afterwards.
    bool acquire(const std::string& who, const std::string& why);
    void release();
    bool isHeld() const { return fd >= 0; }

private:
    int fd = -1;
};
} // namespace platform

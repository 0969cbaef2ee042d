/*
 * Holds the name and byte counters of the archive being unpacked for a writer and a poller on
 * different threads. The name is guarded by a mutex and the counters are atomics, so a copy takes
 * three separate reads rather than one joint snapshot.
 */
#include "qwcore/tasks/InstallProgress.h"

#include <cmath>

namespace qwcore::Tasks
{
InstallProgress::InstallProgress(std::string name, std::uint64_t done, std::uint64_t total)
    : fileName(std::move(name)),
      bytesDone(done),
      bytesTotal(total)
{}

InstallProgress::InstallProgress(const InstallProgress& other)
    : fileName(other.getFileName()),
      bytesDone(other.bytesDone.load()),
      bytesTotal(other.bytesTotal.load())
{}

InstallProgress& InstallProgress::operator=(const InstallProgress& other)
{
    if (this != &other)
    {
        // The getter has released the other object's lock before the setter takes this one, so two
        // crossing assignments cannot deadlock.
        setFileName(other.getFileName());
        bytesDone.exchange(other.bytesDone.load());
        bytesTotal.exchange(other.bytesTotal.load());
    }
    return *this;
}

std::string InstallProgress::getFileName() const
{
    std::lock_guard guard(mutex);
    return fileName;
}

void InstallProgress::setFileName(const std::string& name)
{
    std::lock_guard guard(mutex);
    fileName = name;
}

float InstallProgress::getPercent() const
{
    // Each counter is read once, so the tests and the division see the same values.
    const std::uint64_t done = bytesDone, total = bytesTotal;
    if (done == 0)
        return 0.0f;
    // A total of 0 with bytes done is complete: never a division by zero.
    if (done >= total)
        return 100.0f;
    return static_cast<float>(done) * 100.0f / static_cast<float>(total);
}

// Rounds down: 199 of 200 bytes gives 99.5 and shows as 99.
int InstallProgress::getPercentInt() const { return static_cast<int>(std::floor(getPercent())); }
} // namespace qwcore::Tasks

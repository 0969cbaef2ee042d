#pragma once

#include "vacore/Zip/ManifestItem.h"
#include "vacore/Zip/Task.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace VACore::PrivilegedHelper
{
// A server's archive extractions: the job pool they run on, the table of tasks by token, and the lock map
// that keeps two tasks out of one destination.
class ZipTasks
{
public:
    // Finished tasks stay answerable for this long after their job ended.
    static constexpr uint32_t keepMilliseconds = 60000;

    ZipTasks() = default;
    // Asks running extractions to stop, and waits for the pool's jobs to end before the tasks and the lock
    // map go.
    ~ZipTasks();
    ZipTasks(const ZipTasks&) = delete;
    ZipTasks& operator=(const ZipTasks&) = delete;

    // The token of a manifest: the 64-bit hash of its first archive's full path text.
    static std::int64_t tokenFor(const Zip::ManifestItem& first);

    // Stores a new task under its token (replacing one stored there), queues its job and returns the token.
    // items must not be empty. The archives are opened here, on the caller's thread, with the confined
    // user's rights; the task writes under the same confinement.
    std::int64_t start(const std::vector<Zip::ManifestItem>& items, bool deleteExisting,
                       const SafeFiles::Confinement& confinement = SafeFiles::Confinement::self());

    // nullptr for a token no task has.
    std::shared_ptr<Zip::Task> find(std::int64_t token) const;

    // Drops the tasks whose job ended more than keepMilliseconds before now (a wrapping millisecond
    // counter); a task whose job has not ended stays.
    void removeOld(uint32_t now);

    Zip::Task::LockMap lockMap;

private:
    class Job;

    juce::ThreadPool pool; // one thread per CPU
    mutable std::mutex unzippersLock;
    std::unordered_map<std::int64_t, std::shared_ptr<Zip::Task>> unzippers;
    std::mutex startedLock;
    std::vector<std::weak_ptr<Zip::Task>> started; // also the replaced ones, so that all can be stopped
};
} // namespace VACore::PrivilegedHelper

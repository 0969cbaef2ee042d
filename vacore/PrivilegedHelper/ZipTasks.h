#pragma once

#include "vacore/Zip/ManifestItem.h"
#include "vacore/Zip/Task.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace VACore::PrivilegedHelper
{
// A server's archive extractions: the job pool they run on, the table of tasks by token, and the lock map
// that keeps two tasks out of one destination.
//
// The pool does not take tasks in the order they were started: uids are served in turn, the one with the
// fewest tasks running first, so that one uid's backlog never holds another uid's task. The pool has one
// thread per CPU for anyone and one more that only a uid with nothing running may take: a uid running a
// task on every shared thread still leaves room for another uid's first one. While a uid with nothing
// running still waits, a task of the uid with the most running gives its thread away between two archives
// (after a turn of at least turnMilliseconds) and waits for its next turn.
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

    // Most items one manifest may have, and most tasks of one uid running at once.
    static constexpr std::size_t maxItems = 10000;
    static constexpr std::size_t maxRunningPerUid = 8;
    // The shortest turn a task has before it gives its thread to a uid with nothing running.
    static constexpr int turnMilliseconds = 500;

    // Stores a new task of the uid under its token (replacing one that uid stored there), queues it in its
    // uid's turn and returns the token; nothing when the uid has maxRunningPerUid tasks running. items must not be empty.
    // Each archive is opened when its item starts, with the confined user's rights; the task writes under
    // the same confinement.
    std::optional<std::int64_t> start(uid_t uid, const std::vector<Zip::ManifestItem>& items, bool deleteExisting,
                                      const SafeFiles::Confinement& confinement = SafeFiles::Confinement::self());

    // The uid's task under the token; for root, the task any uid last started under it. nullptr for none.
    std::shared_ptr<Zip::Task> find(uid_t uid, std::int64_t token) const;
    // Any uid's task under the token (as root sees them).
    std::shared_ptr<Zip::Task> find(std::int64_t token) const { return find(0, token); }
    // Asks every task the uid started under the token to stop (root: every uid's), also those a later start
    // under the same token replaced in the table; false when find() knows no task there.
    bool stop(uid_t uid, std::int64_t token);

    // Whether a uid other than this one has a task whose job has not ended.
    bool hasRunningTaskOtherThan(uid_t uid);

    // Drops the tasks whose job ended more than keepMilliseconds before now (a wrapping millisecond
    // counter); a task whose job has not ended stays.
    void removeOld(uint32_t now);

    Zip::Task::LockMap lockMap;

private:
    class Job;

    // Under queueLock: starts waiting tasks while a thread can take one.
    void dispatch();
    // A job has ended: its thread is free for the next task.
    void jobEnded(uid_t uid);
    // Whether a task of the uid should give its thread to a uid with nothing running.
    bool shouldGiveWay(uid_t uid);
    // A task that gave its thread away waits for its uid's next turn, before that uid's other tasks.
    void giveWay(uid_t uid, std::shared_ptr<Zip::Task> task);

    const std::size_t sharedThreads = static_cast<std::size_t>(std::max(1, juce::SystemStats::getNumCpus()));
    juce::ThreadPool pool{ static_cast<int>(sharedThreads) + 1 };
    std::mutex queueLock;
    std::map<uid_t, std::deque<std::shared_ptr<Zip::Task>>> waiting;
    std::deque<uid_t> turns; // the uids with tasks waiting, the next to be served first
    std::map<uid_t, std::size_t> runningByUid;
    std::size_t running = 0;
    bool closing = false;
    struct Entry
    {
        std::shared_ptr<Zip::Task> task;
        std::uint64_t serial = 0; // the order of starting
    };
    mutable std::mutex unzippersLock;
    std::map<std::pair<uid_t, std::int64_t>, Entry> unzippers;
    std::uint64_t nextSerial = 1;
    std::mutex startedLock;
    // Also the replaced ones, so that all can be stopped and counted.
    struct Started
    {
        uid_t uid = 0;
        std::int64_t token = 0;
        std::weak_ptr<Zip::Task> task;
    };
    std::vector<Started> started;
};
} // namespace VACore::PrivilegedHelper

/*
 * Schedules extraction tasks fairly among uids on a thread pool and keeps them reachable by token.
 * start() records a task in two lists, queues it under its uid and calls dispatch(), which hands
 * jobs to the pool; a job then ends in jobEnded() or giveWay(), and both dispatch again. Three
 * locks split the state: unzippersLock for the token table, startedLock for the list of unfinished
 * tasks, and queueLock for queues and counters. start() takes either of the other two while
 * holding unzippersLock, so no code may take unzippersLock while holding one of them.
 */
#include "vacore/PrivilegedHelper/ZipTasks.h"

#include <algorithm>
#include <chrono>

namespace VACore::PrivilegedHelper
{
// One turn of a task on a pool thread, not necessarily the whole extraction. Its shared pointer
// keeps the task alive even when a later start has replaced it in the table.
class ZipTasks::Job : public juce::ThreadPoolJob
{
public:
    Job(ZipTasks& owner, uid_t uid, std::shared_ptr<Zip::Task> t)
        : juce::ThreadPoolJob("unzip"),
          owner(owner),
          uid(uid),
          task(std::move(t))
    {}

    JobStatus runJob() override
    {
        const auto turnStart = std::chrono::steady_clock::now();
        // The elapsed time is tested first, so queueLock is not touched until the turn has lasted
        // turnMilliseconds.
        const auto result = task->unzipTurn([&] {
            return std::chrono::steady_clock::now() - turnStart >= std::chrono::milliseconds(turnMilliseconds)
                   && owner.shouldGiveWay(uid);
        });
        // No result means the task is unfinished and has yielded. This job still ends; dispatch()
        // makes a new one when the task's turn comes again.
        if (!result)
        {
            owner.giveWay(uid, std::move(task));
            return jobHasFinished;
        }
        task->setErrorMessage(result->failed() ? result->getErrorMessage() : juce::String());
        auto now = juce::Time::getMillisecondCounter();
        if (now == Zip::Task::notEnded) // that value means "still running"
            --now;
        // Marks the task as ended for start(), removeOld() and hasRunningTaskOtherThan(), so the
        // error text has to be in place before it.
        task->setLastActivity(now);
        task.reset();
        owner.jobEnded(uid);
        return jobHasFinished;
    }

private:
    ZipTasks& owner;
    uid_t uid;
    std::shared_ptr<Zip::Task> task;
};

ZipTasks::~ZipTasks()
{
    {
        // Tasks that have not started never will.
        std::lock_guard lock(queueLock);
        // Set before anything is stopped: from here on dispatch() starts nothing, and giveWay() no
        // longer requeues a task.
        closing = true;
        waiting.clear();
        turns.clear();
    }
    {
        std::lock_guard lock(startedLock);
        for (const auto& entry : started)
            if (const auto task = entry.task.lock())
                task->requestStop();
    }
    // Waits without a time limit. No lock may be held here, because the jobs that are ending take
    // queueLock in jobEnded() or giveWay().
    pool.removeAllJobs(true, -1);
}

// Depends on the path alone, so starting the same first archive again gives the same token and
// replaces that uid's table entry.
std::int64_t ZipTasks::tokenFor(const Zip::ManifestItem& first)
{
    return static_cast<std::int64_t>(first.src.getFullPathName().hashCode64());
}

std::optional<std::int64_t> ZipTasks::start(uid_t uid, const std::vector<Zip::ManifestItem>& items, bool deleteExisting,
                                            const SafeFiles::Confinement& confinement)
{
    const auto token = tokenFor(items.front());
    std::lock_guard lock(unzippersLock);
    auto task = std::make_shared<Zip::Task>(lockMap, items, confinement);
    {
        // Replaced tasks count as well: their jobs go on.
        std::lock_guard startedGuard(startedLock);
        // After ended tasks are purged, the entries left are unfinished ones, waiting as well as
        // running. A ninth start by a uid with eight of them is refused, before the table is
        // touched, so the task stored under the token stays.
        std::erase_if(started, [](const Started& entry) {
            const auto t = entry.task.lock();
            return !t || t->getLastActivity() != Zip::Task::notEnded;
        });
        const auto running =
            std::count_if(started.begin(), started.end(), [uid](const Started& entry) { return entry.uid == uid; });
        if (static_cast<std::size_t>(running) >= maxRunningPerUid)
            return std::nullopt;
        started.push_back(Started{ uid, token, task });
    }
    unzippers[{ uid, token }] = Entry{ task, nextSerial++ };
    // Has to precede queueing, since dispatch() may let a pool thread begin the task at once.
    task->setDeleteExisting(deleteExisting);
    {
        std::lock_guard queued(queueLock);
        auto& mine = waiting[uid];
        // A uid stands in `turns` exactly once while its queue is non-empty, so it is added only
        // with its first waiting task.
        if (mine.empty())
            turns.push_back(uid);
        mine.push_back(std::move(task));
        // Comes last because dispatch() may erase the queue that `mine` refers to.
        dispatch();
    }
    return token;
}

void ZipTasks::dispatch()
{
    while (!closing && !turns.empty())
    {
        // The uid with the fewest tasks running, the first in turn among equals; the spare thread only for a
        // uid with none.
        auto next = turns.end();
        std::size_t fewest = 0;
        for (auto it = turns.begin(); it != turns.end(); ++it)
        {
            const auto found = runningByUid.find(*it);
            const std::size_t count = found != runningByUid.end() ? found->second : 0;
            if (next == turns.end() || count < fewest)
            {
                next = it;
                fewest = count;
            }
        }
        // With 4 shared threads all taken by one uid, that uid's next task waits (4 >= 4), but a
        // uid with nothing running still gets in (4 < 5). A second such uid then waits, as 5 >= 5.
        if (running >= sharedThreads + (fewest == 0 ? 1 : 0))
            return;
        // Copied before the erase, which invalidates the iterator.
        const uid_t uid = *next;
        turns.erase(next);
        auto& mine = waiting[uid];
        auto task = std::move(mine.front());
        mine.pop_front();
        if (mine.empty())
            waiting.erase(uid);
        else
            turns.push_back(uid); // its next task waits for the others' turns
        ++running;
        ++runningByUid[uid];
        pool.addJob(new Job(*this, uid, std::move(task)), true);
    }
}

void ZipTasks::jobEnded(uid_t uid)
{
    std::lock_guard lock(queueLock);
    --running;
    // Uids at zero are removed, so the map lists only those with running tasks.
    if (const auto found = runningByUid.find(uid); found != runningByUid.end() && --found->second == 0)
        runningByUid.erase(found);
    dispatch();
}

bool ZipTasks::shouldGiveWay(uid_t uid)
{
    std::lock_guard lock(queueLock);
    const auto count = [&](uid_t u) {
        const auto found = runningByUid.find(u);
        return found != runningByUid.end() ? found->second : std::size_t{ 0 };
    };
    // The asking uid has a job running, so it cannot itself be the one waiting with nothing.
    const bool someoneWaitsWithNothing =
        std::any_of(turns.begin(), turns.end(), [&](uid_t waitingUid) { return count(waitingUid) == 0; });
    if (closing || !someoneWaitsWithNothing)
        return false;
    const auto mine = count(uid);
    // Only a uid with the most running tasks yields, ties included: with counts 3 and 2, tasks of
    // the first give way and those of the second carry on.
    return std::all_of(runningByUid.begin(), runningByUid.end(),
                       [&](const auto& entry) { return entry.second <= mine; });
}

void ZipTasks::giveWay(uid_t uid, std::shared_ptr<Zip::Task> task)
{
    std::lock_guard lock(queueLock);
    --running;
    if (const auto found = runningByUid.find(uid); found != runningByUid.end() && --found->second == 0)
        runningByUid.erase(found);
    if (!closing)
    {
        auto& mine = waiting[uid];
        if (mine.empty())
            turns.push_back(uid);
        // Goes to the front so that the interrupted task resumes before its uid's later ones,
        // while the uid itself queues behind the others.
        mine.push_front(std::move(task));
    }
    dispatch();
}

bool ZipTasks::stop(uid_t uid, std::int64_t token)
{
    const auto task = find(uid, token);
    if (!task)
        return false;
    task->requestStop();
    std::lock_guard lock(startedLock);
    // find() gave only the task in the table; this reaches replaced ones too. A task still waiting
    // is not taken out of its queue and gets its job as usual.
    for (const auto& entry : started)
        if (entry.token == token && (uid == 0 || entry.uid == uid))
            if (const auto t = entry.task.lock())
                t->requestStop();
    return true;
}

std::shared_ptr<Zip::Task> ZipTasks::find(uid_t uid, std::int64_t token) const
{
    std::lock_guard lock(unzippersLock);
    if (uid != 0)
    {
        const auto it = unzippers.find({ uid, token });
        return it != unzippers.end() ? it->second.task : nullptr;
    }
    // The map is ordered by uid first, so root's search has to visit every entry; the highest
    // serial marks the latest start.
    const Entry* latest = nullptr;
    for (const auto& [key, entry] : unzippers)
        if (key.second == token && (latest == nullptr || entry.serial > latest->serial))
            latest = &entry;
    return latest != nullptr ? latest->task : nullptr;
}

bool ZipTasks::hasRunningTaskOtherThan(uid_t uid)
{
    std::lock_guard lock(startedLock);
    return std::any_of(started.begin(), started.end(), [uid](const Started& entry) {
        const auto task = entry.task.lock();
        return entry.uid != uid && task && task->getLastActivity() == Zip::Task::notEnded;
    });
}

void ZipTasks::removeOld(uint32_t now)
{
    std::lock_guard lock(unzippersLock);
    std::erase_if(unzippers, [now](const auto& entry) {
        const auto last = entry.second.task->getLastActivity();
        // Unsigned subtraction survives the counter's wrap: last = 4294967000 and now = 100 give
        // 396 ms, so the task stays.
        return last != Zip::Task::notEnded && static_cast<uint32_t>(now - last) > keepMilliseconds;
    });
}
} // namespace VACore::PrivilegedHelper

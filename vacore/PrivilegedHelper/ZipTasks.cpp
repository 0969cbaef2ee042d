#include "vacore/PrivilegedHelper/ZipTasks.h"

#include <algorithm>

namespace VACore::PrivilegedHelper
{
class ZipTasks::Job : public juce::ThreadPoolJob
{
public:
    explicit Job(std::shared_ptr<Zip::Task> t) : juce::ThreadPoolJob("unzip"), task(std::move(t)) {}

    JobStatus runJob() override
    {
        const auto result = task->unzip();
        task->setErrorMessage(result.failed() ? result.getErrorMessage() : juce::String());
        auto now = juce::Time::getMillisecondCounter();
        if (now == Zip::Task::notEnded) // that value means "still running"
            --now;
        task->setLastActivity(now);
        return jobHasFinished;
    }

private:
    std::shared_ptr<Zip::Task> task;
};

ZipTasks::~ZipTasks()
{
    {
        std::lock_guard lock(startedLock);
        for (const auto& weak : started)
            if (const auto task = weak.lock())
                task->requestStop();
    }
    pool.removeAllJobs(true, -1);
}

std::int64_t ZipTasks::tokenFor(const Zip::ManifestItem& first)
{
    return static_cast<std::int64_t>(first.src.getFullPathName().hashCode64());
}

std::int64_t ZipTasks::start(const std::vector<Zip::ManifestItem>& items, bool deleteExisting,
                             const SafeFiles::Confinement& confinement)
{
    const auto token = tokenFor(items.front());
    auto archives = Zip::Task::openArchives(items, confinement);
    std::lock_guard lock(unzippersLock);
    auto task = std::make_shared<Zip::Task>(lockMap, items, std::move(archives), confinement);
    unzippers[token] = task;
    task->setDeleteExisting(deleteExisting);
    {
        std::lock_guard startedGuard(startedLock);
        std::erase_if(started, [](const auto& weak) { return weak.expired(); });
        started.push_back(task);
    }
    pool.addJob(new Job(task), true);
    return token;
}

std::shared_ptr<Zip::Task> ZipTasks::find(std::int64_t token) const
{
    std::lock_guard lock(unzippersLock);
    const auto it = unzippers.find(token);
    return it != unzippers.end() ? it->second : nullptr;
}

void ZipTasks::removeOld(uint32_t now)
{
    std::lock_guard lock(unzippersLock);
    std::erase_if(unzippers, [now](const auto& entry) {
        const auto last = entry.second->getLastActivity();
        return last != Zip::Task::notEnded && static_cast<uint32_t>(now - last) > keepMilliseconds;
    });
}
} // namespace VACore::PrivilegedHelper

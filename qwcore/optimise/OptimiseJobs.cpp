#include "qwcore/optimise/OptimiseJobs.h"

#include <memory>

namespace qwcore
{
namespace
{
class OptimiseJob : public juce::ThreadPoolJob
{
public:
    OptimiseJob(juce::ThreadPool& pool, std::shared_ptr<OptimiseData> data, VACore::Filesystem::Path path, int count,
                int index)
        : juce::ThreadPoolJob("Optimise " + juce::String(index)),
          pool(pool),
          data(std::move(data)),
          path(std::move(path)),
          count(count),
          index(index)
    {}

    JobStatus runJob() override
    {
        if (data->failed)
            return jobHasFinished; // the run has already been reported
        if (index == 0)
        {
            const std::lock_guard lock(data->sleepLock);
            data->sleepPreventer.preventSleep();
        }
        if (data->progress)
            data->progress(index, count);
        const auto result = Orvane::optimiseVeltrane(path);
        const bool failedHere = result.code != 0 && !data->failed.exchange(true);
        const bool lastOne = --data->remaining == 0;
        // One report per run: the first failure, or the end of the last container still in work. A job that
        // finishes after the failure was reported stays silent, so a late success never follows it.
        if ((failedHere || (lastOne && !data->failed)) && !data->finished.exchange(true))
            finish(result);
        return jobHasFinished;
    }

private:
    void finish(const Orvane::VeltraneOptimiseResult& result)
    {
        {
            const std::lock_guard lock(data->sleepLock);
            data->sleepPreventer.allowSleep();
        }
        if (data->done)
            data->done(result);
        // Queued jobs go; running ones (never this one, which would only wait for itself) get a second.
        struct OthersThanThis : juce::ThreadPool::JobSelector
        {
            explicit OthersThanThis(juce::ThreadPoolJob* self) : self(self) {}
            bool isJobSuitable(juce::ThreadPoolJob* job) override { return job != self; }
            juce::ThreadPoolJob* self;
        } selector(this);
        pool.removeAllJobs(false, 1000, &selector);
    }

    juce::ThreadPool& pool;
    std::shared_ptr<OptimiseData> data;
    VACore::Filesystem::Path path;
    int count;
    int index;
};
} // namespace

OptimiseData::OptimiseData(OptimiseProgress progress, OptimiseDone done, int count)
    : remaining(count),
      progress(std::move(progress)),
      done(std::move(done))
{}

void optimiseVeltranes(const juce::Array<VACore::Filesystem::Path>& files, juce::ThreadPool& pool,
                       OptimiseProgress progress, OptimiseDone done)
{
    if (files.isEmpty())
    {
        if (done)
            done({ juce::String(), 1 });
        return;
    }
    const int count = files.size();
    auto data = std::make_shared<OptimiseData>(std::move(progress), std::move(done), count);
    for (int index = 0; index < count; ++index)
        pool.addJob(new OptimiseJob(pool, data, files.getReference(index), count, index), true);
}
} // namespace qwcore

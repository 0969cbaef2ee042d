#pragma once

#include <juce_core/juce_core.h>

namespace qwcore
{
// Runs jobs for their owner; tests put a recording runner in its place.
class ThreadPoolHandlerBase
{
public:
    virtual void addJob(juce::ThreadPoolJob* job, bool deleteJobWhenFinished) = 0;
    virtual void removeAllJobs(bool interruptRunningJobs, int timeOutMilliseconds) = 0;
    virtual ~ThreadPoolHandlerBase() = default;
};

// A pool of 2 threads.
class ThreadPoolHandler : public ThreadPoolHandlerBase
{
public:
    ThreadPoolHandler();
    void addJob(juce::ThreadPoolJob* job, bool deleteJobWhenFinished) override;
    void removeAllJobs(bool interruptRunningJobs, int timeOutMilliseconds) override;

private:
    juce::ThreadPool pool;
};
} // namespace qwcore

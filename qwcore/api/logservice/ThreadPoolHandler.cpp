/*
 * Passes jobs, and requests to clear them, on to a JUCE pool whose two threads can run two jobs at
 * once.
 */
#include "qwcore/api/logservice/ThreadPoolHandler.h"

namespace qwcore
{
ThreadPoolHandler::ThreadPoolHandler() : pool(2) {}

void ThreadPoolHandler::addJob(juce::ThreadPoolJob* job, bool deleteJobWhenFinished)
{
    pool.addJob(job, deleteJobWhenFinished);
}

void ThreadPoolHandler::removeAllJobs(bool interruptRunningJobs, int timeOutMilliseconds)
{
    pool.removeAllJobs(interruptRunningJobs, timeOutMilliseconds);
}
} // namespace qwcore

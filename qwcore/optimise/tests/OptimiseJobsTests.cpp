/*
 * Runs the optimise jobs on a real thread pool and checks what a run reports: progress per
 * container, and a single result at the end or at the first failure. A test writes containers,
 * starts the run with callbacks bound to a recorder, waits for the recorder's event and then reads
 * what was collected. The callbacks hold a plain pointer to the recorder, which is destroyed
 * before the pool, so the pool has to be idle before a test returns.
 */
#include "qwcore/optimise/OptimiseJobs.h"

#include "qwcore/optimise/tests/support/Containers.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using qwcore::Orvane::VeltraneOptimiseResult;

namespace
{
// Records what one optimise run reports and lets the test wait for its end.
struct RunRecorder
{
    void progress(int index, int count)
    {
        const std::lock_guard lock(mutex);
        progressCalls.emplace_back(index, count);
    }
    // The result is stored before the event is signalled, so a test that wakes from its wait finds
    // results[0] in place. The lock is released first, so the woken test can take the mutex
    // straight away.
    void done(const VeltraneOptimiseResult& result)
    {
        {
            const std::lock_guard lock(mutex);
            results.push_back(result);
            doneThreads.push_back(std::this_thread::get_id());
        }
        finished.signal();
    }
    qwcore::OptimiseProgress progressCallback()
    {
        return [this](int index, int count) { progress(index, count); };
    }
    qwcore::OptimiseDone doneCallback()
    {
        return [this](VeltraneOptimiseResult result) { done(result); };
    }

    std::mutex mutex;
    std::vector<std::pair<int, int>> progressCalls;
    std::vector<VeltraneOptimiseResult> results;
    std::vector<std::thread::id> doneThreads;
    juce::WaitableEvent finished;
};

struct Library
{
    // Writes containers named 0.veltrane, 1.veltrane ...; the ones listed in `corrupt` have a bad magic.
    Library(int count, std::vector<int> corrupt = {})
    {
        for (int i = 0; i < count; ++i)
        {
            auto bytes = testsupport::scatteredContainer(testsupport::sampleEntries(3));
            if (std::find(corrupt.begin(), corrupt.end(), i) != corrupt.end())
                bytes[0] = 'X';
            const auto path = folder / (std::to_string(i) + ".veltrane");
            testsupport::writeFile(path, bytes);
            files.add(VACore::Filesystem::Path(path.string()));
        }
    }
    // Also true for a container that cannot be read, because needsOptimising answers false there;
    // ask it about intact containers.
    bool optimised(int i) const { return !qwcore::Orvane::needsOptimising(files[i]); }

    testsupport::TempFolder folder;
    juce::Array<VACore::Filesystem::Path> files;
};
} // namespace

TEST(OptimiseJobs, AnEmptyListReportsCodeOneAtOnce)
{
    juce::ThreadPool pool(1);
    RunRecorder recorder;
    // With no files the result is delivered inside the call, on the calling thread, so neither a
    // wait nor the mutex is needed here.
    qwcore::optimiseVeltranes({}, pool, recorder.progressCallback(), recorder.doneCallback());
    ASSERT_EQ(recorder.results.size(), 1u);
    EXPECT_EQ(recorder.results[0].code, 1);
    EXPECT_TRUE(recorder.results[0].text.isEmpty());
    EXPECT_EQ(recorder.doneThreads[0], std::this_thread::get_id());
    EXPECT_EQ(pool.getNumJobs(), 0);
    EXPECT_TRUE(recorder.progressCalls.empty());

    qwcore::optimiseVeltranes({}, pool, {}, {}); // no callbacks: nothing to call
}

TEST(OptimiseJobs, EveryContainerIsOptimisedAndTheLastReportsDone)
{
    Library library(3);
    juce::ThreadPool pool(1);
    RunRecorder recorder;
    qwcore::optimiseVeltranes(library.files, pool, recorder.progressCallback(), recorder.doneCallback());
    ASSERT_TRUE(recorder.finished.wait(10000));
    // The event can fire while the last job is still returning; passing false lets that job finish
    // uninterrupted, for up to 5 seconds.
    pool.removeAllJobs(false, 5000);

    const std::lock_guard lock(recorder.mutex);
    // A single pool thread takes the jobs in order, which makes the exact sequence of zero-based
    // indexes predictable.
    EXPECT_EQ(recorder.progressCalls, (std::vector<std::pair<int, int>>{ { 0, 3 }, { 1, 3 }, { 2, 3 } }));
    ASSERT_EQ(recorder.results.size(), 1u);
    EXPECT_EQ(recorder.results[0].code, 0);
    EXPECT_TRUE(recorder.results[0].text.isEmpty());
    EXPECT_NE(recorder.doneThreads[0], std::this_thread::get_id());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(library.optimised(i)) << i;
}

TEST(OptimiseJobs, AFailureIsReportedAndTheQueuedJobsAreDropped)
{
    Library library(3, { 1 });
    juce::ThreadPool pool(1);
    RunRecorder recorder;
    qwcore::optimiseVeltranes(library.files, pool, recorder.progressCallback(), recorder.doneCallback());
    ASSERT_TRUE(recorder.finished.wait(10000));
    pool.removeAllJobs(false, 5000);
    EXPECT_EQ(pool.getNumJobs(), 0);

    const std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.results.size(), 1u);
    EXPECT_EQ(recorder.results[0].code, 2);
    EXPECT_EQ(recorder.results[0].text, library.files[1].getFullPathName());
    // Progress for index 1 is reported although that container then fails; index 2 is absent
    // because its job was dropped.
    EXPECT_EQ(recorder.progressCalls, (std::vector<std::pair<int, int>>{ { 0, 3 }, { 1, 3 } }));
    EXPECT_TRUE(library.optimised(0));
    EXPECT_FALSE(library.optimised(2)) << "the third job never ran";
}

TEST(OptimiseJobs, SeveralThreadsReportTheFailureOnceAndNoSuccessAfterIt)
{
    // With four threads, others may be in the middle of a container when index 5 fails, so how
    // many get optimised depends on timing and is not checked.
    Library library(12, { 5 });
    juce::ThreadPool pool(4);
    RunRecorder recorder;
    qwcore::optimiseVeltranes(library.files, pool, recorder.progressCallback(), recorder.doneCallback());
    ASSERT_TRUE(recorder.finished.wait(10000));
    // Whatever was still running has ended once the pool is empty.
    for (int i = 0; i < 500 && pool.getNumJobs() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(pool.getNumJobs(), 0);

    const std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.results.size(), 1u);
    EXPECT_EQ(recorder.results[0].code, 2);
    EXPECT_EQ(recorder.results[0].text, library.files[5].getFullPathName());
}

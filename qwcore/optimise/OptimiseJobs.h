#pragma once

#include "qwcore/core/SleepPreventer.h"
#include "qwcore/optimise/Veltrane.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace qwcore
{
using OptimiseProgress = std::function<void(int index, int count)>;
using OptimiseDone = std::function<void(Orvane::VeltraneOptimiseResult)>;

// What the jobs of one optimise run share.
struct OptimiseData
{
    OptimiseData(OptimiseProgress progress, OptimiseDone done, int count);

    SleepPreventer sleepPreventer;
    std::mutex sleepLock; // the first job takes the assertion while the finishing job may give it back
    std::atomic<bool> failed{ false };
    std::atomic<bool> finished{ false };
    std::atomic<int> remaining; // jobs that have not yet finished their container
    OptimiseProgress progress;
    OptimiseDone done;
};

// Optimises the containers one pool job each, in list order. `progress` (index, count) comes before each
// container, `done` once: with the first failing container's path and code, or with code 0 once every
// container is done. The run's finishing job drops the jobs still queued on the pool, waiting at most a
// second for running ones. An empty list calls `done` at once, on this thread, with code 1. Callbacks run
// on the pool's threads and may be empty. The caller checks the login before.
void optimiseVeltranes(const juce::Array<VACore::Filesystem::Path>& files, juce::ThreadPool& pool,
                       OptimiseProgress progress, OptimiseDone done);
} // namespace qwcore

#pragma once

#include "app/shell/QWViewControllerBase.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The background thread of an admin screen: one run at a time, joinable, so that a run never outlives the
// screen, the context or the core. The screen's destructor calls stop(): the run is told to stop (its network
// transfers are aborted through the thread's transfer-abort scope), nothing it reports afterwards is posted,
// and the thread is joined. Reports reach the screen only through post(), which drops them once the screen
// has gone. Message thread only, except post() and isStopping(), which the run calls.
class AdminWorker
{
public:
    using Flag = std::atomic<bool>;

    AdminWorker() = default;
    ~AdminWorker();
    AdminWorker(const AdminWorker&) = delete;
    AdminWorker& operator=(const AdminWorker&) = delete;

    // Waits for the previous run (the screens start a new one only once the previous one has reported its
    // end) and starts the job on a new thread.
    void start(std::function<void()> job);
    // Stops for good: sets the stop flag, calls `nudge` (which asks the job to stop) every few milliseconds
    // until the job has returned, then joins. A nudge is repeated because a job may only begin to listen
    // after the first one.
    void stop(const std::function<void()>& nudge = {});

    bool isStopping() const { return stopping->load(); }
    bool isRunning() const { return thread.joinable() && !finished->load(); }

    // Runs the call on the message thread while the screen of `alive` exists; nothing once stopping.
    void post(std::weak_ptr<QWViewControllerBase::AliveFlag> alive, std::function<void()> call) const;

private:
    std::thread thread;
    std::shared_ptr<Flag> stopping = std::make_shared<Flag>(false);
    std::shared_ptr<Flag> finished = std::make_shared<Flag>(true);
};

/*
 * Runs one job at a time on its own thread, using two shared flags: one asks the job to end, the
 * other tells the owner that it has ended.
 */
#include "app/admin/AdminWorker.h"

#include "qwcore/http/TransferAbort.h"

#include <chrono>

AdminWorker::~AdminWorker() { stop(); }

void AdminWorker::start(std::function<void()> job)
{
    if (thread.joinable())
        thread.join();
    if (isStopping())
        return;
    finished = std::make_shared<Flag>(false);
    thread = std::thread([job = std::move(job), stopFlag = std::shared_ptr<const Flag>(stopping), done = finished] {
        {
            const qwcore::Http::TransferAbortScope scope(stopFlag);
            job();
        }
        // Set after the abort scope has closed, as the thread's last step, so the join in stop()
        // has next to nothing to wait for.
        done->store(true);
    });
}

void AdminWorker::stop(const std::function<void()>& nudge)
{
    stopping->store(true);
    if (!thread.joinable())
        return;
    while (!finished->load())
    {
        if (nudge)
            nudge();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread.join();
}

void AdminWorker::post(std::weak_ptr<QWViewControllerBase::AliveFlag> alive, std::function<void()> call) const
{
    if (isStopping())
        return;
    juce::MessageManager::callAsync([alive = std::move(alive), call = std::move(call)] {
        // Tested when the message runs, not when it is posted, because the screen may go in
        // between.
        if (QWViewControllerBase::isAlive(alive))
            call();
    });
}

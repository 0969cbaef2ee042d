/*
 * Runs one request on a worker thread and holds the caller until it ends. start launches the
 * transfer, waits until the connection reports its start or raises, runs the started callback on
 * the calling thread and then watches the transfer in short waits. An abort request, the connect
 * limit and a stall each end it through the connection's cancel, as does stop from another thread.
 */
#include "qwcore/http/SynchronousHttp.h"

#include "qwcore/http/TransferAbort.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

namespace qwcore::Http
{
Outcome SynchronousHttp::start(const Request& request, HttpInterface::DataCallback onData,
                               HttpInterface::StartedCallback onStarted)
{
    timedOut = false;
    stopped = false;

    auto startSignal = std::make_shared<std::promise<void>>();
    auto started = startSignal->get_future();
    auto transfer = std::async(std::launch::async, [this, request, onData, startSignal] {
        bool signalled = false;
        try
        {
            return connection->request(request, onData, [&] {
                signalled = true;
                startSignal->set_value();
            });
        }
        catch (...)
        {
            // A promise can be satisfied once, so an exception goes into it only before the start;
            // a later one reaches the caller through transfer.get().
            if (!signalled)
                startSignal->set_exception(std::current_exception());
            throw;
        }
    });

    started.get(); // rethrows what the connection raised before its start
    try
    {
        onStarted();
    }
    catch (...)
    {
        // Cancel comes first so that the wait for the worker, which still uses this object, can
        // end.
        connection->cancel();
        transfer.wait();
        throw;
    }

    // The wait is cut into short slices so that a stop of the calling thread's abort scope ends it within
    // about a second, whatever the stall limit.
    constexpr auto slice = std::chrono::milliseconds(100);
    bool aborted = false;
    auto before = connection->bytesTransferred();
    const auto begun = std::chrono::steady_clock::now();
    auto deadline = begun + std::chrono::milliseconds(timeoutMs.load());
    for (;;)
    {
        const auto now = std::chrono::steady_clock::now();
        if (transfer.wait_until(std::min(deadline, now + slice)) == std::future_status::ready || stopped)
            break;
        if (TransferAbortScope::abortRequested())
        {
            aborted = true;
            connection->cancel();
            break;
        }
        if (const auto connectLimit = connectTimeoutMs.load();
            connectLimit > 0 && !connection->connectionMade()
            && std::chrono::steady_clock::now() >= begun + std::chrono::milliseconds(connectLimit))
        {
            timedOut = true;
            connection->cancel();
            break;
        }
        if (std::chrono::steady_clock::now() < deadline)
            continue;
        // Compared only at a deadline: with 5000 ms, bytes that stop after 1 s earn a second
        // interval at 5 s, and the cut comes at 10 s.
        if (const auto moved = connection->bytesTransferred(); moved != before)
        {
            before = moved;
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs.load());
            continue;
        }
        timedOut = true;
        connection->cancel();
        break;
    }

    const auto outcome = transfer.get();
    if (aborted)
        return Outcome::stopped();
    // A cancelled transfer comes back as stopped, and the flag turns that into a timeout; one that
    // finished just before the cancel keeps its own outcome.
    if (outcome.isStopped() && timedOut)
        return Outcome::timeout();
    return outcome;
}

void SynchronousHttp::stop()
{
    if (timedOut)
        return;
    stopped = true;
    connection->cancel();
}
} // namespace qwcore::Http

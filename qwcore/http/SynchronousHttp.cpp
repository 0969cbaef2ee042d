#include "qwcore/http/SynchronousHttp.h"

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
        connection->cancel();
        transfer.wait();
        throw;
    }

    for (;;)
    {
        const auto before = connection->bytesTransferred();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs.load());
        if (transfer.wait_until(deadline) == std::future_status::ready || stopped)
            break;
        if (connection->bytesTransferred() != before)
            continue;
        timedOut = true;
        connection->cancel();
        break;
    }

    const auto outcome = transfer.get();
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

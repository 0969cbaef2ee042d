#include "qwcore/tasks/Checksum.h"

#include "qwcore/core/Md5Checksum.h"

#include <stdexcept>
#include <vector>

namespace qwcore::Tasks
{
namespace
{
constexpr std::size_t blockSize = 131072;
} // namespace

// Every change of state happens under the mutex and is followed by a wake-up, so that neither the worker's
// final state nor a request from another thread is lost, and no waiter sleeps through a final state.
void Checksum::enter(State next)
{
    {
        std::lock_guard guard(mutex);
        state = next;
    }
    condition.notify_all();
}

void Checksum::calculate(std::istream& stream)
{
    {
        std::lock_guard guard(mutex);
        if (state != idle)
            throw std::logic_error("Checksum in progress");
        state = running;
    }
    try
    {
        if (onStarted)
            onStarted();

        Md5Checksum digest;
        std::vector<char> block(blockSize);
        for (;;)
        {
            stream.read(block.data(), static_cast<std::streamsize>(block.size()));
            const auto count = stream.gcount();
            if (count <= 0)
            {
                checksum = digest.getHex();
                break;
            }
            digest.update(block.data(), static_cast<std::size_t>(count));
            bytesProcessed += static_cast<std::uint64_t>(count);
            if (onProgress)
                onProgress(bytesProcessed);

            std::unique_lock lock(mutex);
            while (state == pauseRequested)
            {
                state = paused;
                condition.notify_all();
                condition.wait(lock, [this] { return state != paused; });
            }
            if (state != running)
                break; // a stop: no digest
        }

        {
            std::lock_guard guard(mutex);
            state = state == stopRequested ? stopped : finished;
        }
        condition.notify_all();
    }
    catch (...)
    {
        enter(stopped);
        if (onFinished)
            onFinished();
        throw;
    }
    if (onFinished)
        onFinished();
}

const std::string& Checksum::getChecksum() const
{
    if (state != finished)
        throw std::logic_error("Checksum has not been calculated yet");
    return checksum;
}

void Checksum::pause()
{
    std::unique_lock lock(mutex);
    if (state != running)
        return;
    state = pauseRequested;
    // Ends when the worker halts, ends, or a resume or stop withdraws the request.
    condition.wait(lock, [this] { return state != pauseRequested; });
}

void Checksum::resume()
{
    {
        std::lock_guard guard(mutex);
        if (state != pauseRequested && state != paused)
            return;
        state = running;
    }
    condition.notify_all();
}

void Checksum::stop()
{
    std::unique_lock lock(mutex);
    if (state != running && state != pauseRequested && state != paused)
        return;
    state = stopRequested;
    condition.notify_all();
    condition.wait(lock, [this] { return state == stopped || state == finished; });
}

void Checksum::blockUntilUnpaused()
{
    std::unique_lock lock(mutex);
    condition.wait(lock, [this] { return state != paused; });
}
} // namespace qwcore::Tasks

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <string>

namespace qwcore::Tasks
{
// The MD5 digest of a stream, block by block on the caller's thread; pause, resume and stop come from
// other threads. One object computes one digest.
class Checksum
{
public:
    enum State : std::int32_t
    {
        idle = 0,
        running = 1,
        pauseRequested = 2,
        paused = 3,
        stopRequested = 4,
        stopped = 5,
        finished = 6
    };

    // Throws std::logic_error "Checksum in progress" unless the object is idle. A stream that cannot be
    // read further gives the digest of what was read before.
    void calculate(std::istream& stream);
    // Throws std::logic_error "Checksum has not been calculated yet" unless finished.
    const std::string& getChecksum() const;

    // Returns once the worker has halted between two blocks, or has ended, or the pause was withdrawn.
    void pause();
    void resume();
    // Returns once the worker has ended.
    void stop();
    void blockUntilUnpaused();

    std::uint64_t getBytesProcessed() const { return bytesProcessed; }
    bool isFinished() const { return isState(finished); }
    bool isPaused() const { return isState(paused); }
    bool isStopped() const { return isState(stopped); }
    bool isPauseRequested() const { return isState(pauseRequested); }
    bool isState(std::int32_t value) const { return state == value; }

    // Each may be empty. onFinished is called however calculate ends.
    std::function<void()> onStarted;
    std::function<void(std::uint64_t)> onProgress;
    std::function<void()> onFinished;

private:
    // Changes the state under the mutex and wakes every waiter.
    void enter(State next);

    std::atomic<std::uint64_t> bytesProcessed{ 0 };
    std::atomic<std::int32_t> state{ idle };
    mutable std::mutex mutex;
    std::condition_variable condition;
    std::string checksum;
};
} // namespace qwcore::Tasks

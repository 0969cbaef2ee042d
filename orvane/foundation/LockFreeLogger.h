#pragma once

#include "orvane/foundation/LogMessage.h"
#include "orvane/foundation/WorkThread.h"

#include <memory>

namespace Orvane
{
namespace detail
{
// Lets the logger report one memory size as a job and another as a work thread.
class LoggerJob : public ThreadJobBase
{
public:
    std::size_t getMemorySize() const final { return getJobMemorySize(); }

protected:
    virtual std::size_t getJobMemorySize() const = 0;
};
} // namespace detail

// Moves the formatting and writing of debug lines off time-critical threads: a producer only fills a
// preallocated record and queues it; the logger's own low-priority thread writes one queued record per
// step while its gate is open. Logging allocates nothing.
class LockFreeLogger : public WorkThread, public detail::LoggerJob
{
public:
    static constexpr int recordsPerAllocation = 2048;

    // Constructs the logger and starts its thread. Without a gate the logger uses its own gate word,
    // which starts closed.
    static std::shared_ptr<LockFreeLogger> create(GateWord* gate = nullptr);

    explicit LockFreeLogger(GateWord* gate = nullptr);
    ~LockFreeLogger() override;

    // Adds another 2,048 records to the pool.
    void addNodes();
    // Removes every record from every list and frees it.
    void releaseNodes();

    void runStep() override;

    // Queues one message: format must be a literal (it is kept by pointer), at most 16 arguments. When the
    // pool has no free record the message is dropped and false returned, since a time-critical caller
    // must not wait or allocate.
    template <typename... Args>
    bool log(const char* format, const Args&... args)
    {
        auto* record = freeRecords.popFront();
        if (record == nullptr)
            return false;
        record->thread = juce::Thread::getCurrentThreadId();
        record->time = juce::Time::currentTimeMillis();
        record->format = format;
        record->setArguments(args...);
        pendingRecords.append(record);
        notify();
        return true;
    }

    GateWord& getOwnGate() { return ownGate; }
    LogMessageList& getAllRecords() { return allRecords; }
    LogMessageList& getFreeRecords() { return freeRecords; }
    LogMessageList& getPendingRecords() { return pendingRecords; }
    // The constructing thread's per-thread slot, reset to 0 at construction.
    int getThreadSlot() { return threadSlot.get(); }

protected:
    std::size_t getJobMemorySize() const override;

private:
    void waitForWork();

    LogMessageList allRecords{ LogMessageList::allRecords };
    LogMessageList freeRecords{ LogMessageList::freeRecords };
    LogMessageList pendingRecords{ LogMessageList::pendingRecords };
    juce::ThreadLocalValue<int> threadSlot;
    GateWord ownGate{ 0 };
};
} // namespace Orvane

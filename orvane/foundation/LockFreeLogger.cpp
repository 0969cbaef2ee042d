#include "orvane/foundation/LockFreeLogger.h"

#include <new>
#include <sched.h>

namespace Orvane
{
namespace
{
constexpr std::int64_t idleWaitNanoseconds = 10000000;
// The reported sizes of the logger itself and of one record.
constexpr std::size_t loggerSize = 168;
constexpr std::size_t recordSize = 496;
static_assert(sizeof(LogMessage) == recordSize, "one log record is 496 bytes");
} // namespace

std::shared_ptr<LockFreeLogger> LockFreeLogger::create(GateWord* gate)
{
    auto logger = std::make_shared<LockFreeLogger>(gate);
    logger->startThread();
    return logger;
}

// The work thread only keeps the gate's address here; the own gate word is constructed before the
// thread can start.
LockFreeLogger::LockFreeLogger(GateWord* gate) : WorkThread("LockFreeLogger", gate != nullptr ? gate : &ownGate)
{
    threadSlot.get() = 0;
    addJob(this);
    addNodes();
    setPriority(-1);
}

LockFreeLogger::~LockFreeLogger()
{
    stopWorkThread();
    releaseNodes();
}

void LockFreeLogger::addNodes()
{
    for (int i = 0; i < recordsPerAllocation; ++i)
    {
        auto* record = new (std::nothrow) LogMessage();
        if (record == nullptr)
            continue;
        allRecords.append(record);
        freeRecords.append(record);
    }
}

void LockFreeLogger::releaseNodes()
{
    // A record's destructor takes it out of every list that holds it.
    while (auto* record = allRecords.getHead())
        delete record;
}

void LockFreeLogger::waitForWork() { wait(idleWaitNanoseconds); }

void LockFreeLogger::runStep()
{
    if (pendingRecords.size() == 0)
        return waitForWork();
    auto* record = pendingRecords.popFront();
    if (record == nullptr)
        return waitForWork();

    record->write();
    record->clearArguments();
    freeRecords.pushFront(record);
    sched_yield();
}

std::size_t LockFreeLogger::getJobMemorySize() const
{
    return loggerSize + recordSize * static_cast<std::size_t>(allRecords.size());
}
} // namespace Orvane

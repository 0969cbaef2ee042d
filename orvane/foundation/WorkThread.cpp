/*
 * Runs a list of jobs round robin on a framework thread, under a gate word that several threads
 * may share. Each pass of the loop applies a pending priority, checks the gate, counts itself in,
 * runs one job step and counts itself out; while the gate is closed it sleeps on the current wait
 * object instead. The job list and wait object pointer are plain members read by the running loop,
 * so they are set before startThread, while the priority and gate are atomic.
 */
#include "orvane/foundation/WorkThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Orvane
{
namespace
{
// 20 ms. Opening the gate signals no wait object, so this bounds how late the loop notices it
// without a notify.
constexpr std::int64_t closedGateWaitNanoseconds = 20000000;
constexpr int stopTimeoutMilliseconds = 4000;
// The reported size of a work thread without its jobs.
constexpr std::size_t workThreadSize = 72;

int limitPriority(int p) { return juce::jlimit(-2, 1, p); }
} // namespace

class WorkThread::Impl : public juce::Thread
{
public:
    Impl(const juce::String& name, WorkThread& owner) : juce::Thread(name), owner(owner) {}
    void run() override { owner.runLoop(); }

private:
    WorkThread& owner;
};

WorkThread::WorkThread(const juce::String& name, GateWord* gate)
    : thread(std::make_unique<Impl>(name, *this)),
      gate(gate)
{}

WorkThread::~WorkThread() { stopWorkThread(); }

void WorkThread::stopWorkThread() { thread->stopThread(stopTimeoutMilliseconds); }

std::size_t WorkThread::getMemorySize() const
{
    std::size_t size = workThreadSize;
    for (auto* job : jobs)
        size += job->getMemorySize();
    return size;
}

void WorkThread::setWaitObject(WaitObjectBase* waitObject)
{
    if (thread->isThreadRunning())
        return;
    currentWaitObject = waitObject != nullptr ? waitObject : &ownWaitObject;
}

int WorkThread::addJob(ThreadJobBase* job)
{
    jobs.add(job);
    return jobs.size() - 1;
}

bool WorkThread::raisePriority(int requested)
{
    int current = priority.load();
    // A failed exchange reloads current, so a higher priority stored meanwhile is kept; with 0
    // stored, a request of 5 stores 1.
    while (!priority.compare_exchange_weak(current, limitPriority(std::max(requested, current))))
    {}
    return priorityPending.exchange(true);
}

void WorkThread::setPriority(int requested) { priority.store(limitPriority(requested)); }

void WorkThread::applyPendingPriority()
{
    // The flag is cleared before the priority is read, so a raise arriving in between is applied
    // on the next pass at the latest.
    if (priorityPending.exchange(false))
        applyPriority();
}

int WorkThread::niceValueFor(int p)
{
    // Background, utility, default, user-initiated and user-interactive classes as nice values.
    switch (p)
    {
    case -2: return 19;
    case -1: return 10;
    case 1: return -5;
    case 2: return -10;
    default: return 0;
    }
}

void WorkThread::applyPriority()
{
    // Linux keeps a nice value per thread. Lowering it needs privilege; without, the thread keeps its value.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, niceValueFor(priority.load()));
}

bool WorkThread::startThread() { return thread->startThread(); }
bool WorkThread::isThreadRunning() const { return thread->isThreadRunning(); }
juce::String WorkThread::getThreadName() const { return thread->getThreadName(); }
void WorkThread::notify() { currentWaitObject->signal(); }
bool WorkThread::wait(std::int64_t nanoseconds) { return currentWaitObject->waitNanoseconds(nanoseconds); }
void WorkThread::signalThreadShouldExit() { thread->signalThreadShouldExit(); }
bool WorkThread::threadShouldExit() const { return thread->threadShouldExit(); }
void WorkThread::setAffinityMask(juce::uint32 mask) { thread->setAffinityMask(mask); }
bool WorkThread::waitForThreadToExit(int milliseconds) const { return thread->waitForThreadToExit(milliseconds); }
juce::Thread::ThreadID WorkThread::getCurrentThreadId() const { return thread->getThreadId(); }

bool WorkThread::addToGate(std::int32_t delta, bool mustBeOpen)
{
    std::int32_t word = gate->load();
    for (;;)
    {
        if (mustBeOpen && (word & gateOpenBit) == 0)
            return false;
        // The mask keeps the count from carrying into the open bit: 0x40000002 with delta -1
        // becomes 0x40000001.
        const std::int32_t next = ((word + delta) & gateCountMask) | (word & gateOpenBit);
        if (gate->compare_exchange_weak(word, next))
            return true;
    }
}

void WorkThread::setGateOpen(GateWord& gateWord, bool open)
{
    std::int32_t word = gateWord.load();
    while (!gateWord.compare_exchange_weak(word, open ? (word | gateOpenBit) : (word & gateCountMask)))
    {}
}

void WorkThread::runLoop()
{
    const int jobCount = jobs.size();
    if (jobCount == 0)
        return;
    started.store(true);

    int index = 0;
    while (!thread->threadShouldExit())
    {
        applyPendingPriority();

        std::int32_t word = gate->load();
        if ((word & gateOpenBit) == 0)
        {
            wait(closedGateWaitNanoseconds);
            continue;
        }
        // Succeeds only if the word is still as read, so a gate closed since the load keeps the
        // step from starting; a failed try repeats the pass with the same job.
        if (!gate->compare_exchange_weak(word, ((word & gateCountMask) + 1) | gateOpenBit))
            continue;

        jobs.getUnchecked(index)->runStep();
        // Counts out even when the gate was closed during the step, so the count can fall back to
        // zero.
        addToGate(-1, false);
        index = (index + 1) % jobCount;
    }
}
} // namespace Orvane

#pragma once

#include "orvane/foundation/WaitObject.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orvane
{
// A shared gate word: bit 30 open (jobs may run), bits 0..29 the job steps in progress on every work
// thread that shares the word. Bit 31 stays clear.
using GateWord = std::atomic<std::int32_t>;

// One unit of work that a work thread runs step by step.
class ThreadJobBase
{
public:
    virtual ~ThreadJobBase() = default;
    virtual void runStep() = 0;
    virtual std::size_t getMemorySize() const = 0;
};

class WorkThreadBase
{
public:
    virtual ~WorkThreadBase() = default;
    virtual std::size_t getMemorySize() const = 0;
    virtual void setWaitObject(WaitObjectBase* waitObject) = 0;
    virtual int addJob(ThreadJobBase* job) = 0;
    virtual bool raisePriority(int priority) = 0;
    virtual bool startThread() = 0;
    virtual bool isThreadRunning() const = 0;
    virtual bool hasStarted() const = 0;
    virtual juce::String getThreadName() const = 0;
    virtual void notify() = 0;
    virtual bool wait(std::int64_t nanoseconds) = 0;
    virtual void signalThreadShouldExit() = 0;
    virtual bool threadShouldExit() const = 0;
};

// A framework thread that runs its jobs in turn, one step each, while the shared gate is open, and
// otherwise sleeps on its wait object. Jobs are not owned and are added before the thread starts.
// Priorities are the framework's: -2 background, -1 low, 0 normal, 1 high.
class WorkThread : public WorkThreadBase
{
public:
    static constexpr std::int32_t gateOpenBit = 0x40000000;
    static constexpr std::int32_t gateCountMask = 0x3FFFFFFF;

    // The gate must outlive the thread and not be null.
    WorkThread(const juce::String& name, GateWord* gate);
    ~WorkThread() override;

    std::size_t getMemorySize() const override;
    // Only while the thread is not running; null selects the thread's own wait object again.
    void setWaitObject(WaitObjectBase* waitObject) override;
    int addJob(ThreadJobBase* job) override;
    // Raises (never lowers) the priority, applied by the loop. Returns whether a change was already pending.
    bool raisePriority(int priority) override;
    bool startThread() override;
    bool isThreadRunning() const override;
    bool hasStarted() const override { return started.load(); }
    juce::String getThreadName() const override;
    void notify() override;
    bool wait(std::int64_t nanoseconds) override;
    void signalThreadShouldExit() override;
    bool threadShouldExit() const override;

    // Stores the priority without marking it pending.
    void setPriority(int priority);
    int getPriority() const { return priority.load(); }
    void applyPendingPriority();
    // Applies the stored priority to the calling thread now.
    void applyPriority();

    void setAffinityMask(juce::uint32 mask);
    bool waitForThreadToExit(int milliseconds) const;
    juce::Thread::ThreadID getCurrentThreadId() const;

    // Adds delta to the in-progress count of the gate, keeping the open bit; fails without change when
    // mustBeOpen is set and the gate is closed.
    bool addToGate(std::int32_t delta, bool mustBeOpen);
    GateWord* getGate() const { return gate; }
    // Opens or closes a gate word, keeping its in-progress count.
    static void setGateOpen(GateWord& gate, bool open);

    // The thread's nice value that stands for a priority.
    static int niceValueFor(int priority);

protected:
    // Asks the thread to exit and waits for it (ended forcibly after 4 s). Derived classes whose jobs use
    // their own members call this first in their destructor.
    void stopWorkThread();

private:
    class Impl;
    void runLoop();

    std::unique_ptr<Impl> thread;
    GateWord* gate;
    WaitObject ownWaitObject{ false };
    WaitObjectBase* currentWaitObject = &ownWaitObject;
    std::atomic<bool> priorityPending{ true };
    std::atomic<int> priority{ 0 };
    std::atomic<bool> started{ false };
    juce::Array<ThreadJobBase*> jobs;
};
} // namespace Orvane

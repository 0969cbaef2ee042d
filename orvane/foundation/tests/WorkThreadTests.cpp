/*
 * Runs real work threads with small recording jobs and checks which steps run, when, and at what
 * nice value. The gate word joins the two sides: the test sets its open bit, and the thread counts
 * the step in progress in the same word. Jobs append to a shared list under the fixture's mutex
 * and notify, while the test waits on the same condition variable for at most five seconds. Where
 * the test must know that the thread is idle, a counting wait object takes the place of the
 * thread's own one.
 */
#include "orvane/foundation/WorkThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Orvane::GateWord;
using Orvane::WorkThread;

// Records each step it runs, with the gate word seen during the step and the thread's nice value.
class RecordingJob : public Orvane::ThreadJobBase
{
public:
    RecordingJob(char name, std::vector<char>& steps, std::mutex& mutex, std::condition_variable& stepped,
                 GateWord& gate)
        : name(name),
          steps(steps),
          mutex(mutex),
          stepped(stepped),
          gate(gate)
    {}

    void runStep() override
    {
        // On Linux a nice value belongs to a single thread, and getpriority accepts a thread id,
        // so this reads the value of the work thread and not that of the test.
        const auto tid = static_cast<id_t>(syscall(SYS_gettid));
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, tid);
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(name);
        if (firstStep)
            gateDuringFirstStep = gate.load();
        firstStep = false;
        niceDuringStep = nice;
        stepped.notify_all();
    }
    std::size_t getMemorySize() const override { return 10; }

    bool firstStep = true;
    std::int32_t gateDuringFirstStep = 0;
    int niceDuringStep = 0;

private:
    char name;
    std::vector<char>& steps;
    std::mutex& mutex;
    std::condition_variable& stepped;
    GateWord& gate;
};

// The work thread's wait behind a closed gate, counted: a test waits for the thread to come to it instead
// of sleeping and hoping it did.
class CountingWait : public Orvane::WaitObjectBase
{
public:
    // Widened before multiplying, since 5000 ms are already 5,000,000,000 ns, too many for a
    // 32-bit int.
    bool wait(int milliseconds) override { return waitNanoseconds(std::int64_t{ milliseconds } * 1000000); }
    bool waitNanoseconds(std::int64_t nanoseconds) override
    {
        std::unique_lock lock(mutex);
        // Counted and announced under the lock before the wait begins. One condition variable
        // serves both the count and the signal, so each side checks its own predicate after
        // waking.
        ++calls;
        changed.notify_all();
        const bool woken = changed.wait_for(lock, std::chrono::nanoseconds(nanoseconds), [&] { return signalled; });
        // Taking the signal makes this an auto-reset object. A signal sent before the wait is
        // still seen, because the predicate is tested first.
        signalled = false;
        return woken;
    }
    void signal() override
    {
        std::lock_guard lock(mutex);
        signalled = true;
        changed.notify_all();
    }
    void reset() override
    {
        std::lock_guard lock(mutex);
        signalled = false;
    }

    // Until the thread has come to its wait `more` further times.
    bool waitForWaits(int more)
    {
        std::unique_lock lock(mutex);
        // Counted from the moment of the call, so waits that happened earlier do not satisfy it.
        const int target = calls + more;
        return changed.wait_for(lock, 5s, [&] { return calls >= target; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool signalled = false;
};

struct WorkThreadFixture : ::testing::Test
{
    std::vector<char> copySteps()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
    bool waitForSteps(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return stepped.wait_for(lock, 5s, [&] { return steps.size() >= count; });
    }

    // The jobs keep references to these members, which are therefore declared before them and
    // destroyed after them.
    GateWord gate{ 0 };
    std::mutex mutex;
    std::condition_variable stepped;
    std::vector<char> steps;
    RecordingJob a{ 'a', steps, mutex, stepped, gate };
    RecordingJob b{ 'b', steps, mutex, stepped, gate };
};

TEST_F(WorkThreadFixture, RunsJobsInTurnOnlyWhileTheGateIsOpen)
{
    WorkThread thread("worker", &gate);
    EXPECT_EQ(thread.addJob(&a), 0);
    EXPECT_EQ(thread.addJob(&b), 1);
    EXPECT_EQ(thread.getThreadName(), "worker");
    CountingWait waits;
    // Must come before startThread, as a running thread keeps the wait object it has.
    thread.setWaitObject(&waits);
    ASSERT_TRUE(thread.startThread());

    // Two waits mean that the thread came back round to the gate at least once without running a
    // step.
    ASSERT_TRUE(waits.waitForWaits(2)) << "the thread waits behind the closed gate";
    EXPECT_TRUE(thread.hasStarted());
    EXPECT_TRUE(copySteps().empty());

    WorkThread::setGateOpen(gate, true);
    // Six steps are three rounds of a and b, enough to show the turns.
    ASSERT_TRUE(waitForSteps(6));
    WorkThread::setGateOpen(gate, false);
    // Once the thread waits again, the step that was running has ended.
    ASSERT_TRUE(waits.waitForWaits(1));
    const auto stopped = copySteps();
    // Gives the thread further rounds in which a stray step would show up in the list.
    ASSERT_TRUE(waits.waitForWaits(2));
    EXPECT_EQ(copySteps().size(), stopped.size()) << "steps ran behind a closed gate";

    for (size_t i = 0; i < stopped.size(); ++i)
        EXPECT_EQ(stopped[i], i % 2 == 0 ? 'a' : 'b') << i;
    // During a step the gate was open and counted one step in progress; afterwards the count is back to 0.
    EXPECT_EQ(a.gateDuringFirstStep, WorkThread::gateOpenBit | 1);
    EXPECT_EQ(gate.load(), 0);

    thread.signalThreadShouldExit();
    EXPECT_TRUE(thread.threadShouldExit());
    EXPECT_TRUE(thread.waitForThreadToExit(2000));
    EXPECT_FALSE(thread.isThreadRunning());
}

TEST_F(WorkThreadFixture, ThreadWithoutJobsEndsAtOnce)
{
    WorkThread thread("idle", &gate);
    WorkThread::setGateOpen(gate, true);
    ASSERT_TRUE(thread.startThread());
    EXPECT_TRUE(thread.waitForThreadToExit(2000));
    // startThread succeeded, yet this stays false because there was no job to run.
    EXPECT_FALSE(thread.hasStarted());
}

TEST_F(WorkThreadFixture, TheLoopAppliesThePriorityAsANiceValue)
{
    WorkThread thread("background", &gate);
    thread.addJob(&a);
    // Raising a nice value needs no privilege on Linux, whereas going below 0 usually does.
    thread.setPriority(-2);
    WorkThread::setGateOpen(gate, true);
    ASSERT_TRUE(thread.startThread());
    ASSERT_TRUE(waitForSteps(1));
    // Declared after the thread and so released before the thread is destroyed; a step still
    // running needs this mutex to finish.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(a.niceDuringStep, WorkThread::niceValueFor(-2));
    EXPECT_EQ(a.niceDuringStep, 19);
}

TEST_F(WorkThreadFixture, PrioritiesOnlyRiseAndStayInRange)
{
    WorkThread thread("priorities", &gate);
    EXPECT_EQ(thread.getPriority(), 0);

    // Pending since construction; applying the normal priority to this thread changes nothing here.
    thread.applyPendingPriority();
    EXPECT_FALSE(thread.raisePriority(-2));
    EXPECT_EQ(thread.getPriority(), 0);
    EXPECT_TRUE(thread.raisePriority(1));
    EXPECT_EQ(thread.getPriority(), 1);
    thread.raisePriority(-2);
    EXPECT_EQ(thread.getPriority(), 1);

    // setPriority can also lower, and limits -7 to -2. raisePriority ignores anything below the
    // current value and limits 5 to 1.
    thread.setPriority(-7);
    EXPECT_EQ(thread.getPriority(), -2);
    thread.raisePriority(5);
    EXPECT_EQ(thread.getPriority(), 1);
    thread.setPriority(-1);
    EXPECT_EQ(thread.getPriority(), -1);
}

TEST(WorkThread, NiceValuesOfThePriorities)
{
    // 7 and -3 lie outside the table of priorities and get the normal nice value 0.
    const std::pair<int, int> cases[] = {
        { -2, 19 }, { -1, 10 }, { 0, 0 }, { 1, -5 }, { 2, -10 }, { 7, 0 }, { -3, 0 }
    };
    for (auto [priority, nice] : cases)
        EXPECT_EQ(WorkThread::niceValueFor(priority), nice) << priority;
}

TEST_F(WorkThreadFixture, WaitObjectChangesOnlyWhileStopped)
{
    WorkThread thread("waits", &gate);
    thread.addJob(&a);
    Orvane::WaitObject other;

    // The gate is still closed, so the thread stays alive at its wait without running the job.
    ASSERT_TRUE(thread.startThread());
    thread.setWaitObject(&other);
    thread.notify();
    EXPECT_FALSE(other.wait(0)) << "the wait object was replaced while the thread ran";

    thread.signalThreadShouldExit();
    ASSERT_TRUE(thread.waitForThreadToExit(2000));
    thread.setWaitObject(&other);
    thread.notify();
    // The successful probe takes the signal, so the same probe further down starts from a clear
    // state.
    EXPECT_TRUE(other.wait(0));
    EXPECT_TRUE(thread.wait(0) == false);

    // Null brings back the thread's own wait object, which the last line then finds signalled.
    thread.setWaitObject(nullptr);
    thread.notify();
    EXPECT_FALSE(other.wait(0));
    EXPECT_TRUE(thread.wait(0));
}

TEST_F(WorkThreadFixture, GateArithmeticKeepsTheOpenBit)
{
    WorkThread thread("gate", &gate);
    // With true the amount is added only if the gate is open, so here the word stays 0. With false
    // it is added regardless.
    EXPECT_FALSE(thread.addToGate(1, true));
    EXPECT_EQ(gate.load(), 0);
    EXPECT_TRUE(thread.addToGate(2, false));
    EXPECT_EQ(gate.load(), 2);

    WorkThread::setGateOpen(gate, true);
    EXPECT_EQ(gate.load(), WorkThread::gateOpenBit | 2);
    EXPECT_TRUE(thread.addToGate(1, true));
    // 2 + 1 - 3 brings the count to 0 while the open bit stays. Opening and closing in turn leave
    // the count alone.
    EXPECT_TRUE(thread.addToGate(-3, true));
    EXPECT_EQ(gate.load(), WorkThread::gateOpenBit);

    WorkThread::setGateOpen(gate, false);
    EXPECT_EQ(gate.load(), 0);
    EXPECT_EQ(thread.getGate(), &gate);
}

TEST_F(WorkThreadFixture, MemorySizeCountsTheJobs)
{
    WorkThread thread("memory", &gate);
    EXPECT_EQ(thread.getMemorySize(), 72u);
    thread.addJob(&a);
    thread.addJob(&b);
    // Both jobs report 10, so 72 + 10 + 10 = 92.
    EXPECT_EQ(thread.getMemorySize(), 92u);
}
} // namespace

/*
 * Follows log records through the lists of LockFreeLogger: logging moves a record from the free to
 * the pending list, and a writer step turns the oldest pending record into a line and frees it
 * again. Loggers built directly have no running thread, so those tests call runStep themselves and
 * can inspect the lists between steps. Loggers from create() run their own thread, which writes
 * nothing until the gate is opened. Where lines are captured, the capture is declared before the
 * logger and so outlives it.
 */
#include "orvane/foundation/LockFreeLogger.h"

#include "orvane/foundation/LogLine.h"
#include "orvane/foundation/tests/CaptureLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Orvane::LockFreeLogger;
using Orvane::WorkThread;

// 168 fixed bytes plus 496 for each of the 2048 records, 1015976 in total. A change to the layout
// of the logger or its records changes these numbers.
constexpr std::size_t loggerJobSize = 168 + 496 * 2048;

TEST(LockFreeLogger, StartsWithAFullPoolAndAClosedOwnGate)
{
    LockFreeLogger logger;
    EXPECT_EQ(logger.getAllRecords().size(), 2048);
    EXPECT_EQ(logger.getFreeRecords().size(), 2048);
    EXPECT_EQ(logger.getPendingRecords().size(), 0);
    EXPECT_EQ(logger.getOwnGate().load(), 0);
    EXPECT_EQ(logger.getGate(), &logger.getOwnGate());
    EXPECT_EQ(logger.getThreadName(), "LockFreeLogger");
    EXPECT_EQ(logger.getPriority(), -1);
    EXPECT_EQ(logger.getThreadSlot(), 0);

    // The casts choose whose getMemorySize answers: the two bases report different totals for the
    // same object, 72 bytes apart.
    EXPECT_EQ(static_cast<Orvane::ThreadJobBase&>(logger).getMemorySize(), loggerJobSize);
    EXPECT_EQ(static_cast<Orvane::WorkThreadBase&>(logger).getMemorySize(), loggerJobSize + 72);
}

TEST(LockFreeLogger, UsesAGivenGate)
{
    // The logger keeps the address of this gate, so the gate is declared first and destroyed last.
    Orvane::GateWord shared{ 0 };
    LockFreeLogger logger(&shared);
    EXPECT_EQ(logger.getGate(), &shared);
}

TEST(LockFreeLogger, EachStepWritesOneQueuedRecordInOrder)
{
    testsupport::CaptureLogger capture;
    LockFreeLogger logger;

    juce::Thread::ThreadID producer = nullptr;
    const juce::String one("one");
    // Logging from another thread makes the producer's id differ from that of the test thread,
    // which plays the writer below. The join ensures both records are queued before the lists are
    // read.
    std::thread([&] {
        producer = juce::Thread::getCurrentThreadId();
        EXPECT_TRUE(logger.log("first %d %s", 1, one));
        EXPECT_TRUE(logger.log("second %.1f", 2.0));
    }).join();
    EXPECT_EQ(logger.getPendingRecords().size(), 2);
    EXPECT_EQ(logger.getFreeRecords().size(), 2046);
    auto* first = logger.getPendingRecords().getHead();
    // Copied before the step, since the record goes back to the pool there and no longer stands
    // for this message.
    const auto firstTime = first->time;
    // One reference is the local and the other sits in the record: the argument is stored at the
    // call and formatted when the line is written.
    EXPECT_EQ(one.getReferenceCount(), 2);

    logger.runStep();
    auto lines = capture.getLines();
    ASSERT_EQ(lines.size(), 1);
    // The line shows the producer's thread and time, not the writer's.
    EXPECT_EQ(lines[0], Orvane::makeLogLine("first 1 one", producer, firstTime));
    // The record returns to the front of the free list, ahead of the 2046 that were not used.
    EXPECT_EQ(logger.getFreeRecords().getHead(), first);
    // The written record let go of its String.
    EXPECT_EQ(one.getReferenceCount(), 1);

    logger.runStep();
    lines = capture.getLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(") second 2.0"));
    EXPECT_EQ(logger.getPendingRecords().size(), 0);
    EXPECT_EQ(logger.getFreeRecords().size(), 2048);
    EXPECT_EQ(logger.getAllRecords().size(), 2048);
}

TEST(LockFreeLogger, AStepWithNothingPendingWritesNothing)
{
    testsupport::CaptureLogger capture;
    LockFreeLogger logger;
    // A step must return when there is no work instead of waiting for a message to arrive.
    const auto start = std::chrono::steady_clock::now();
    logger.runStep();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(capture.getLines().isEmpty());
}

TEST(LockFreeLogger, WritesNothingUntilItsGateOpens)
{
    testsupport::CaptureLogger capture;
    auto logger = LockFreeLogger::create();
    ASSERT_TRUE(logger->isThreadRunning());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(logger->log("line %d", i));

    // The thread is already running, so this pause gives it time to write a line it should not.
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(capture.getLines().isEmpty());
    EXPECT_EQ(logger->getPendingRecords().size(), 5);

    WorkThread::setGateOpen(logger->getOwnGate(), true);
    const auto lines = capture.waitForLines(5);
    ASSERT_EQ(lines.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(lines[i].endsWith(") line " + juce::String(i))) << lines[i];
}

// The nice value of this process's thread with the given name, or nullopt.
std::optional<int> niceOfThreadNamed(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        // Linux keeps at most 15 characters of a thread name; "LockFreeLogger" has 14 and so
        // compares whole.
        if (comm != name)
            continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        // Fields after the parenthesised command: state is field 3, nice is field 19.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19; ++i)
            fields >> field;
        return std::stoi(field);
    }
    return std::nullopt;
}

TEST(LockFreeLogger, ItsThreadRunsAtUtilityPriority)
{
    testsupport::CaptureLogger capture;
    auto logger = LockFreeLogger::create();
    WorkThread::setGateOpen(logger->getOwnGate(), true);
    ASSERT_TRUE(logger->log("started"));
    // A written line proves that the thread is up and at work before its name and nice value are
    // looked up.
    ASSERT_EQ(capture.waitForLines(1).size(), 1);
    EXPECT_EQ(niceOfThreadNamed("LockFreeLogger"), std::optional<int>(WorkThread::niceValueFor(-1)));
}

TEST(LockFreeLogger, ProducersOnManyThreadsLoseNothing)
{
    testsupport::CaptureLogger capture;
    auto logger = LockFreeLogger::create();
    WorkThread::setGateOpen(logger->getOwnGate(), true);

    constexpr int threads = 4, perThread = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([&, t] {
            // A false result means the message was not queued, so trying again cannot write it
            // twice.
            for (int i = 0; i < perThread; ++i)
                while (!logger->log("t%d i%d", t, i))
                    std::this_thread::yield();
        });
    for (auto& p : producers)
        p.join();

    const auto lines = capture.waitForLines(threads * perThread);
    ASSERT_EQ(lines.size(), threads * perThread);
    // Each producer's lines keep their order.
    std::vector<int> next(threads, 0);
    for (const auto& line : lines)
    {
        // For a message "t2 i17" this reads producer 2 and number 17.
        const auto message = line.fromLastOccurrenceOf(") ", false, false);
        const int t = message.fromFirstOccurrenceOf("t", false, false).getIntValue();
        const int i = message.fromFirstOccurrenceOf(" i", false, false).getIntValue();
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        // The counter moves on by one per line, so a lost, repeated or swapped message of a
        // producer fails here.
        EXPECT_EQ(i, next[t]++) << line;
    }
    EXPECT_EQ(logger->getFreeRecords().size() + logger->getPendingRecords().size(), 2048);
}

TEST(LockFreeLogger, AnEmptyPoolDropsTheMessage)
{
    LockFreeLogger logger;
    std::vector<Orvane::LogMessage*> taken;
    // Empties the pool by hand, which no writer refills as this logger has no running thread.
    while (auto* record = logger.getFreeRecords().popFront())
        taken.push_back(record);
    EXPECT_EQ(taken.size(), 2048u);
    EXPECT_FALSE(logger.log("dropped"));
    EXPECT_EQ(logger.getPendingRecords().size(), 0);

    // One returned record is enough for logging to work again, and the message must land in
    // exactly that record.
    logger.getFreeRecords().append(taken.front());
    EXPECT_TRUE(logger.log("kept"));
    EXPECT_EQ(logger.getPendingRecords().getHead(), taken.front());
}

TEST(LockFreeLogger, AddAndReleaseNodes)
{
    LockFreeLogger logger;
    // Adds a second block of 2048 records to the first, and the reported memory grows with them.
    logger.addNodes();
    EXPECT_EQ(logger.getAllRecords().size(), 4096);
    EXPECT_EQ(logger.getFreeRecords().size(), 4096);
    EXPECT_EQ(static_cast<Orvane::ThreadJobBase&>(logger).getMemorySize(), 168u + 496u * 4096u);

    ASSERT_TRUE(logger.log("pending"));
    // Pending records are released as well, so the queued message is given up without being
    // written. Heads and tails must be null afterwards, or the lists would point at freed records.
    logger.releaseNodes();
    EXPECT_EQ(logger.getAllRecords().size(), 0);
    EXPECT_EQ(logger.getFreeRecords().size(), 0);
    EXPECT_EQ(logger.getPendingRecords().size(), 0);
    EXPECT_EQ(logger.getFreeRecords().getHead(), nullptr);
    EXPECT_EQ(logger.getPendingRecords().getTail(), nullptr);
}

TEST(LogMessageList, RecordsMoveBetweenListsOfOneKind)
{
    // The kind given here selects which of a record's links the list uses. A record can therefore
    // be in one list of each kind at a time, and in lists of different kinds at once.
    Orvane::LogMessageList one(Orvane::LogMessageList::freeRecords), two(Orvane::LogMessageList::freeRecords);
    Orvane::LogMessageList pending(Orvane::LogMessageList::pendingRecords);
    Orvane::LogMessage a, b, c;
    one.append(&a);
    one.append(&b);
    // The order is now c, a, b.
    one.pushFront(&c);
    EXPECT_EQ(one.getHead(), &c);
    EXPECT_EQ(one.getNext(&c), &a);
    EXPECT_EQ(one.getTail(), &b);

    // Joining a list of the same kind leaves the old one; a list of another kind is independent.
    two.append(&a);
    // Joining "two" took a out of "one", which is left with c and b; joining "pending" disturbs
    // neither.
    pending.append(&a);
    EXPECT_EQ(one.size(), 2);
    EXPECT_EQ(one.getNext(&c), &b);
    EXPECT_TRUE(two.contains(&a));
    EXPECT_TRUE(pending.contains(&a));

    // Re-appending a record to its own list moves it to the back.
    one.append(&c);
    EXPECT_EQ(one.getHead(), &b);
    EXPECT_EQ(one.getTail(), &c);
    // A record that is now in another list of the same kind is not removed from there: the call
    // returns false and changes nothing.
    EXPECT_FALSE(one.remove(&a));
    EXPECT_TRUE(one.remove(&b));
    EXPECT_EQ(one.popFront(), &c);
    EXPECT_EQ(one.popFront(), nullptr);
    EXPECT_EQ(one.size(), 0);
}

TEST(LogMessageList, ADestroyedRecordLeavesEveryList)
{
    Orvane::LogMessageList all(Orvane::LogMessageList::allRecords), pending(Orvane::LogMessageList::pendingRecords);
    Orvane::LogMessage keep;
    all.append(&keep);
    {
        // Destroyed at the end of this block while still linked in two lists. It has to unlink
        // itself from both, so that the tail goes back to the record before it.
        Orvane::LogMessage gone;
        all.append(&gone);
        pending.append(&gone);
    }
    EXPECT_EQ(all.size(), 1);
    EXPECT_EQ(all.getTail(), &keep);
    EXPECT_EQ(pending.size(), 0);
    EXPECT_EQ(pending.getHead(), nullptr);
}
} // namespace

#include "qwcore/tasks/Checksum.h"

#include "qwcore/tasks/tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <thread>

namespace
{
using qwcore::Tasks::Checksum;
using namespace std::chrono_literals;
using testsupport::mustEndSoon;

// A million "a": a digest with a published value, read in eight blocks.
const std::string millionA(1000000, 'a');
const std::string millionADigest = "7707d6ae4e027c70eea2a935c2296f21";

std::string messageOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::logic_error& e)
    {
        return e.what();
    }
    return "no exception";
}

TEST(Checksum, DigestsOfKnownInputsWithOneProgressReportPerBlock)
{
    struct Case
    {
        std::string input;
        std::string digest;
        int blocks;
    };
    for (const auto& c : { Case{ "", "d41d8cd98f00b204e9800998ecf8427e", 0 },
                           Case{ "abc", "900150983cd24fb0d6963f7d28e17f72", 1 }, Case{ millionA, millionADigest, 8 } })
    {
        SCOPED_TRACE(c.input.size());
        Checksum checksum;
        int started = 0, finished = 0;
        std::vector<std::uint64_t> progress;
        checksum.onStarted = [&] { ++started; };
        checksum.onProgress = [&](std::uint64_t processed) { progress.push_back(processed); };
        checksum.onFinished = [&] { ++finished; };
        std::istringstream in(c.input);
        checksum.calculate(in);

        EXPECT_TRUE(checksum.isFinished());
        EXPECT_EQ(checksum.getChecksum(), c.digest);
        EXPECT_EQ(checksum.getBytesProcessed(), c.input.size());
        EXPECT_EQ(static_cast<int>(progress.size()), c.blocks);
        if (!progress.empty())
        {
            EXPECT_EQ(progress.front(), std::min<std::uint64_t>(131072, c.input.size()));
            EXPECT_EQ(progress.back(), c.input.size());
        }
        EXPECT_EQ(started, 1);
        EXPECT_EQ(finished, 1);
    }
}

TEST(Checksum, TextsBeforeTheDigestAndForASecondCalculation)
{
    Checksum checksum;
    EXPECT_EQ(messageOf([&] { checksum.getChecksum(); }), "Checksum has not been calculated yet");
    std::istringstream in("abc");
    checksum.calculate(in);
    std::istringstream again("abc");
    EXPECT_EQ(messageOf([&] { checksum.calculate(again); }), "Checksum in progress");
    EXPECT_EQ(checksum.getChecksum(), "900150983cd24fb0d6963f7d28e17f72");
}

// Halts the worker after its first block with a pause from the test thread, then resumes or stops it.
TEST(Checksum, PausedBetweenBlocksThenResumedOrStopped)
{
    for (const bool resume : { true, false })
    {
        SCOPED_TRACE(resume ? "resume" : "stop");
        Checksum checksum;
        std::promise<void> firstBlock;
        std::atomic<int> blocks{ 0 };
        checksum.onProgress = [&](std::uint64_t) {
            if (blocks++ != 0)
                return;
            firstBlock.set_value();
            // Hold this block until the pause has been asked for, so the halt comes right after it.
            while (!checksum.isPauseRequested())
                std::this_thread::yield();
        };
        int finished = 0;
        checksum.onFinished = [&] { ++finished; };
        std::istringstream in(millionA);
        auto worker = std::async(std::launch::async, [&] { checksum.calculate(in); });

        firstBlock.get_future().wait();
        checksum.pause();
        EXPECT_TRUE(checksum.isPaused());
        EXPECT_EQ(checksum.getBytesProcessed(), 131072u);

        if (resume)
        {
            checksum.resume();
            worker.get();
            EXPECT_TRUE(checksum.isFinished());
            EXPECT_EQ(checksum.getChecksum(), millionADigest); // as without the pause
        }
        else
        {
            checksum.stop();
            EXPECT_TRUE(checksum.isStopped()); // stop returns once the worker has ended
            worker.get();
            EXPECT_EQ(messageOf([&] { checksum.getChecksum(); }), "Checksum has not been calculated yet");
            EXPECT_EQ(checksum.getBytesProcessed(), 131072u);
        }
        EXPECT_EQ(finished, 1);
    }
}

TEST(Checksum, ControlsOnAnIdleOrFinishedObjectChangeNothingAndReturnAtOnce)
{
    for (const bool finishedFirst : { false, true })
    {
        Checksum checksum;
        if (finishedFirst)
        {
            std::istringstream in("abc");
            checksum.calculate(in);
        }
        const auto before = finishedFirst ? Checksum::finished : Checksum::idle;
        for (const auto& control :
             std::vector<std::function<void()>>{ [&] { checksum.pause(); }, [&] { checksum.resume(); },
                                                 [&] { checksum.stop(); }, [&] { checksum.blockUntilUnpaused(); } })
        {
            auto running = std::async(std::launch::async, control);
            mustEndSoon(running, "a control");
            EXPECT_TRUE(checksum.isState(before));
        }
    }
}

// One block of bytes whose end the worker reaches only when the test lets it: the test can act while
// the worker is between its last look at the state and its final state.
class GatedEnd : public std::streambuf
{
public:
    explicit GatedEnd(std::string bytes) : data(std::move(bytes))
    {
        setg(data.data(), data.data(), data.data() + data.size());
    }
    std::future<void> reached() { return atEnd.get_future(); }
    void release() { gate.set_value(); }

protected:
    int_type underflow() override
    {
        if (!signalled)
        {
            signalled = true;
            atEnd.set_value();
            opened.wait();
        }
        return traits_type::eof();
    }

private:
    std::string data;
    std::promise<void> atEnd, gate;
    std::shared_future<void> opened = gate.get_future().share();
    bool signalled = false;
};

// A pause or stop that meets the worker's end must neither be overwritten by the final state nor wait for
// a wake-up that never comes; a pause withdrawn by a resume before the worker saw it must not wait either.
TEST(Checksum, ControlsThatMeetTheEndOfTheStreamStillReturn)
{
    enum class Control
    {
        pause,
        stop,
        pauseThenResume
    };
    for (const auto control : { Control::pause, Control::stop, Control::pauseThenResume })
    {
        SCOPED_TRACE(static_cast<int>(control));
        Checksum checksum;
        int finished = 0;
        checksum.onFinished = [&] { ++finished; };
        GatedEnd buffer(std::string(131072, 'a'));
        auto reachedEnd = buffer.reached();
        std::istream in(&buffer);
        auto worker = std::async(std::launch::async, [&] { checksum.calculate(in); });

        reachedEnd.wait(); // the worker has looked at the state after its only block and now reads on
        auto waiting =
            std::async(std::launch::async, [&] { control == Control::stop ? checksum.stop() : checksum.pause(); });
        while (checksum.isState(Checksum::running))
            std::this_thread::yield();
        if (control == Control::pauseThenResume)
            checksum.resume();
        buffer.release();

        mustEndSoon(waiting, "the pause or stop");
        mustEndSoon(worker, "calculate");
        EXPECT_EQ(finished, 1);
        if (control == Control::stop)
        {
            EXPECT_TRUE(checksum.isStopped());
        }
        else
        {
            EXPECT_TRUE(checksum.isFinished());
            EXPECT_EQ(checksum.getChecksum(), "81615449a98aaaad8dc179b3bec87f38"); // one block of "a"
        }
    }
}
} // namespace

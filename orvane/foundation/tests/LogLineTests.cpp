/*
 * Checks the text of a single log line and where that line goes. Thread ids and times are passed
 * in as fixed values, so whole lines can be compared. While a CaptureLogger is alive the line
 * reaches that logger; without one it goes to standard error and gains a newline.
 */
#include "orvane/foundation/LogLine.h"

#include "orvane/foundation/tests/CaptureLogger.h"

#include <gtest/gtest.h>

namespace
{
juce::Thread::ThreadID threadId(std::uintptr_t n) { return reinterpret_cast<juce::Thread::ThreadID>(n); }

// juce::Time counts months from 0, so month 2 prints as Mar. The final true reads the fields as
// local time.
juce::int64 localMillis(int year, int month, int day, int hours, int minutes, int seconds, int ms)
{
    return juce::Time(year, month, day, hours, minutes, seconds, ms, true).toMilliseconds();
}

struct LineCase
{
    juce::int64 time;
    std::uintptr_t thread;
    const char* message;
    const char* expected;
};

TEST(LogLine, ComposesTimeMillisecondsThreadAndMessage)
{
    // Hours have no leading zero, while milliseconds are padded to three digits (7 becomes 007)
    // and thread ids to sixteen hex digits.
    const LineCase cases[] = {
        { localMillis(2026, 2, 5, 9, 7, 4, 42), 0x1a, "hello",
          "[5 Mar 2026 9:07:04.042]\t(tid:000000000000001a) hello" },
        { localMillis(2026, 11, 31, 23, 59, 59, 7), 0x1a, "x", "[31 Dec 2026 23:59:59.007]\t(tid:000000000000001a) x" },
        { localMillis(2025, 0, 1, 0, 0, 0, 999), 0, "", "[1 Jan 2025 0:00:00.999]\t(tid:0000000000000000) " },
        { localMillis(2026, 5, 10, 12, 30, 5, 100), ~std::uintptr_t{ 0 }, "all bits",
          "[10 Jun 2026 12:30:05.100]\t(tid:ffffffffffffffff) all bits" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Orvane::makeLogLine(c.message, threadId(c.thread), c.time), juce::String(c.expected)) << c.expected;
}

TEST(LogLine, GoesToTheInstalledLoggerWithoutANewline)
{
    testsupport::CaptureLogger logger;
    const auto time = localMillis(2026, 2, 5, 9, 7, 4, 42);
    Orvane::writeLogLine("Warning: contradicting options", threadId(0xbeef), time);
    Orvane::writeLogLine(juce::String(juce::CharPointer_UTF8("caf\xc3\xa9")), threadId(1), time);

    const auto lines = logger.getLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "[5 Mar 2026 9:07:04.042]\t(tid:000000000000beef) Warning: contradicting options");
    // The bytes c3 a9 encode one UTF-8 character. Matching the end is enough, as the prefix is
    // checked on the first line.
    EXPECT_TRUE(lines[1].endsWith(juce::String(juce::CharPointer_UTF8(") caf\xc3\xa9"))));
}

TEST(LogLine, WithoutALoggerGoesToStandardErrorWithANewline)
{
    testsupport::CaptureStandardError captured;
    Orvane::writeLogLine("to stderr", threadId(2), localMillis(2026, 2, 5, 9, 7, 4, 1));
    EXPECT_EQ(captured.text(), "[5 Mar 2026 9:07:04.001]\t(tid:0000000000000002) to stderr\n");
}

TEST(LogLine, NullMessageWritesThePrefixOnly)
{
    testsupport::CaptureLogger logger;
    // The space after the thread id stays, so a null text gives the same line as an empty message
    // would.
    Orvane::writeLogLine(static_cast<const char*>(nullptr), threadId(3), localMillis(2026, 2, 5, 9, 7, 4, 0));
    ASSERT_EQ(logger.getLines().size(), 1);
    EXPECT_TRUE(logger.getLines()[0].endsWith("(tid:0000000000000003) "));
}
} // namespace

/*
 * Checks how a log record turns a printf-style format and its typed arguments into text, and how
 * the record is reused and written. Arguments sit in a fixed array of slots, each with a kind,
 * next to a count that says how many of them are in use. The kind decides how a value prints, so a
 * conversion that does not fit its argument still gives defined text. The last test sends a record
 * through the same line format that the LogLine tests check.
 */
#include "orvane/foundation/LogMessage.h"

#include "orvane/foundation/LogLine.h"
#include "orvane/foundation/tests/CaptureLogger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace
{
using Orvane::LogArgument;
using Orvane::LogMessage;

std::string textOf(const LogMessage& m) { return m.getText().toStdString(); }

// Each call builds a fresh record, so no kind or count carries over from one case to the next.
// setArguments sets the count along with the values.
template <typename... Args>
std::string format(const char* f, const Args&... args)
{
    LogMessage m;
    m.format = f;
    m.setArguments(args...);
    return textOf(m);
}

// The argument types differ from case to case, so a row holds a callable that makes the whole
// format call instead of the arguments themselves.
struct Case
{
    const char* name;
    std::function<std::string()> run;
    std::string expected;
};

TEST(LogMessage, FormatsEachKindUnderItsConversion)
{
    // The kind, not the length letters, gives the size: an int64 prints in full under %x, and -1
    // as int32 becomes 4294967295 under %u. Precision cuts C text and numbers shown under %s
    // (12345 with .2 gives 12) but not a juce::String. Width pads only the first tab: width 3 with
    // two tabs gives two spaces, a tab, then the second tab. An asterisk uses up an argument yet
    // sets no width, so 7 vanishes and 42 is printed. An unknown or cut-off conversion prints the
    // plain value.
    const Case cases[] = {
        { "width on int", [] { return format("%5d", 42); }, "   42" },
        { "precision on double", [] { return format("%.2f", 3.14159); }, "3.14" },
        { "hex of int64", [] { return format("%x", std::int64_t{ 255 }); }, "ff" },
        { "upper hex of negative int32", [] { return format("%X", -1); }, "FFFFFFFF" },
        { "unsigned of negative int32", [] { return format("%u", -1); }, "4294967295" },
        { "int64 beyond 32 bits", [] { return format("%lld", std::int64_t{ 1 } << 40); }, "1099511627776" },
        { "sign and zero padding", [] { return format("%+d|%05d", 5, -42); }, "+5|-0042" },
        { "float kind", [] { return format("%.3f %e", 1.5f, 1.5f); }, "1.500 1.500000e+00" },
        { "char from int and double", [] { return format("%c%c", 65, 66.0); }, "AB" },
        { "string left-aligned", [] { return format("%-6s|", juce::String("ab")); }, "ab    |" },
        { "string ignores precision", [] { return format("%.1s", juce::String("abc")); }, "abc" },
        { "string right-aligned", [] { return format("%5s", juce::String("ab")); }, "   ab" },
        { "C text cut by precision", [] { return format("%.1s", "abc"); }, "a" },
        { "C text width", [] { return format("[%4s][%-4s]", "ab", "cd"); }, "[  ab][cd  ]" },
        { "tabs", [] { return format("%s", Orvane::LogTabs{ 3 }); }, "\t\t\t" },
        { "tabs with width pad the first", [] { return format("%3s", Orvane::LogTabs{ 2 }); }, "  \t\t" },
        { "no tabs", [] { return format("[%s][%s]", Orvane::LogTabs{ 0 }, Orvane::LogTabs{ -2 }); }, "[][]" },
        { "doubled percent", [] { return format("100%% of %d", 7); }, "100% of 7" },
        { "asterisk width counts as 0", [] { return format("%*d|", 7, 42); }, "42|" },
        { "number under %s", [] { return format("%.2s|%s", 12345, 0.5); }, "12|0.5" },
        { "number under an unknown conversion", [] { return format("%n|%y", 7, 2.5); }, "7|2.5" },
        { "conversion cut by the end", [] { return format("v=%", 9); }, "v=9" },
        { "null C text", [] { return format("[%s]", static_cast<const char*>(nullptr)); }, "[(null)]" },
        { "bool and unsigned", [] { return format("%d %d", true, 3000000000u); }, "1 3000000000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(LogMessage, PointersPrintAsPrintfPrintsThem)
{
    static const char text[] = "abc";
    int object = 0;
    char expected[64];
    // The look of %p differs between C libraries, so the expected text comes from snprintf on the
    // same platform.
    std::snprintf(expected, sizeof expected, "%p|%p", static_cast<const void*>(text), static_cast<void*>(&object));
    // C text under %p prints its address, not its characters, and a pointer under %s prints as it
    // would under %p.
    EXPECT_EQ(format("%p|%s", text, static_cast<void*>(&object)), expected);
}

TEST(LogMessage, ArgumentCountAndConversionsMayDiffer)
{
    // Too few arguments: the text ends at the first conversion without one.
    EXPECT_EQ(format("a=%d b=%d c", 1), "a=1 b=");
    EXPECT_EQ(format("abc %d def"), "abc ");
    // The asterisk takes the 5, which leaves no argument for the d, so the text ends before
    // anything is written.
    EXPECT_EQ(format("%*d tail", 5), "");
    // Too many: the rest are appended in their plain form, without separators.
    EXPECT_EQ(format("x%d", 1, 2, "t", 0.25, juce::String("s")), "x12t0.25s");
    EXPECT_EQ(format("no conversions"), "no conversions");
}

TEST(LogMessage, AFreshRecordPrintsAnEmptyMessage)
{
    LogMessage m;
    EXPECT_EQ(m.getArgumentCount(), 0);
    EXPECT_EQ(textOf(m), "");
    // The kinds start as none in every slot, not just in those below the count.
    for (const auto& a : m.arguments)
        EXPECT_EQ(a.getKind(), LogArgument::none);
}

TEST(LogMessage, CountsOutsideTheArgumentArrayGiveAnEmptyText)
{
    LogMessage m;
    m.format = "text %d";
    m.arguments[0].setInt(1);
    // The array has 16 slots, so 17 is the first count too large. A bad count drops the whole
    // text, even the literal part of the format.
    for (int count : { 17, 100, -1, std::numeric_limits<std::int32_t>::min() })
    {
        m.setArgumentCount(count);
        EXPECT_EQ(textOf(m), "") << count;
    }
    m.setArgumentCount(1);
    // The value is set again so that the check does not rest on what the bad counts left in slot
    // 0.
    m.arguments[0].setInt(1);
    EXPECT_EQ(textOf(m), "text 1");
}

TEST(LogMessage, SixteenArgumentsAreFormatted)
{
    EXPECT_EQ(format("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5),
              "0123456789012345");
}

TEST(LogMessage, ANoneArgumentConsumesItsConversion)
{
    LogMessage m;
    m.format = "[%d][%d]";
    // Slot 0 keeps the kind none but lies below the count of 2. It prints nothing and still uses
    // up the first %d, so the 5 lands in the second pair of brackets.
    m.arguments[1].setInt(5);
    m.setArgumentCount(2);
    EXPECT_EQ(textOf(m), "[][5]");
}

TEST(LogMessage, ReuseResetsKindsAndReleasesStrings)
{
    LogMessage m;
    m.format = "%s|%d|%d";
    m.setArguments(juce::String("first"), 1, 2);
    EXPECT_EQ(textOf(m), "first|1|2");

    // Lowering the count from 3 to 1 resets the slots above it to none, while slot 0 keeps its
    // kind.
    m.setArgumentCount(1);
    EXPECT_EQ(m.arguments[1].getKind(), LogArgument::none);
    EXPECT_EQ(m.arguments[2].getKind(), LogArgument::none);
    EXPECT_EQ(m.arguments[0].getKind(), LogArgument::string);

    // Clearing releases the String's text but keeps its kind.
    juce::String shared("shared text");
    // A juce::String shares its text by reference count: the argument's copy raises it to 2, and
    // the drop back to 1 proves that the record let go of it.
    m.arguments[0].setString(shared);
    EXPECT_EQ(shared.getReferenceCount(), 2);
    m.clearArguments();
    EXPECT_EQ(shared.getReferenceCount(), 1);
    EXPECT_EQ(m.arguments[0].getKind(), LogArgument::string);
    m.format = "[%s]";
    // The cleared argument still counts. With no argument left, the text would have ended at the
    // opening bracket.
    EXPECT_EQ(textOf(m), "[]");
}

TEST(LogMessage, NativeValuesBecomeTheirKinds)
{
    LogMessage m;
    int object = 0;
    m.setArguments(1, std::int64_t{ 2 }, 3.0f, 4.0, "five", static_cast<const void*>(&object), Orvane::LogTabs{ 1 },
                   juce::String("eight"), 9u, 'c');
    // An unsigned int is stored as int64, which holds values above the int32 range such as
    // 3000000000; a char is stored as int32.
    const LogArgument::Kind expected[] = { LogArgument::int32,   LogArgument::int64,  LogArgument::float32,
                                           LogArgument::float64, LogArgument::cText,  LogArgument::pointer,
                                           LogArgument::tabs,    LogArgument::string, LogArgument::int64,
                                           LogArgument::int32 };
    ASSERT_EQ(m.getArgumentCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m.arguments[i].getKind(), expected[i]) << i;
    EXPECT_EQ(m.arguments[10].getKind(), LogArgument::none);
}

TEST(LogMessage, WriteUsesTheRecordsThreadAndTime)
{
    testsupport::CaptureLogger logger;
    LogMessage m;
    m.thread = reinterpret_cast<juce::Thread::ThreadID>(std::uintptr_t{ 0x1234 });
    m.time = juce::Time(2026, 0, 2, 3, 4, 5, 6, true).toMilliseconds();
    m.format = "value %d of %s";
    m.setArguments(7, juce::String("eight"));
    m.write();
    // Writing does not use up the record, so a second call gives the same line again.
    m.write();
    const auto lines = logger.getLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "[2 Jan 2026 3:04:05.006]\t(tid:0000000000001234) value 7 of eight");
    EXPECT_EQ(lines[1], lines[0]);
}
} // namespace

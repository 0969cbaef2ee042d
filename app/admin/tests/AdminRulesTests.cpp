// The small rules of the admin screens: typed ids, folder captions, progress.
#include "app/admin/AdminOutput.h"
#include "app/admin/TypedId.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Covers both ends of the range: 9223372036854775808 is one past the largest value and must clamp
// rather than wrap to a negative number, while the same digits with a minus sign are exactly the
// smallest value.
TEST(TypedId, ReadsASignAndTheLeadingDigitsAsA64BitNumber)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    const std::pair<const char*, std::int64_t> cases[] = {
        { "12", 12 },
        { "12x", 12 },
        { "  7", 7 },
        { "+8", 8 },
        { "-4", -4 },
        { "0", 0 },
        { "abc", 0 },
        { "", 0 },
        { "-", 0 },
        { "x12", 0 },
        { "5000000000", 5000000000 },
        { "9223372036854775807", largest },
        { "9223372036854775808", largest },
        { "99999999999999999999999", largest },
        { "-9223372036854775808", smallest },
        { "-99999999999999999999999", smallest },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(readTypedId(text), expected) << '"' << text << '"';
}

// A trailing slash must not produce an empty caption. "/" has no last name and is shown as it is;
// only the empty path gives the placeholder.
TEST(AdminOutput, FolderCaptionIsTheLastNameOrThePlaceholder)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/Volumes/Master", "Master" }, { "/Volumes/Master/", "Master" }, { "/", "/" }, { "", "Pick" }
    };
    for (const auto& [path, caption] : cases)
        EXPECT_EQ(AdminOutput::folderCaption(path, "Pick"), caption) << path;
}

// Dividing 0 by 0 would give NaN, which would end up in the progress text; an empty total counts
// as 1.0 and reads "100.00". The text keeps two decimals, so 5.0 becomes "5.00".
TEST(AdminOutput, ATotalOfNothingIsCompleteNeverNaN)
{
    EXPECT_DOUBLE_EQ(AdminOutput::fraction(3, 4), 0.75);
    EXPECT_DOUBLE_EQ(AdminOutput::fraction(0, 0), 1.0);
    EXPECT_FALSE(std::isnan(AdminOutput::fraction(0, 0)));
    EXPECT_EQ(AdminOutput::percentText(100.0 * AdminOutput::fraction(0, 0)), "100.00");
    EXPECT_EQ(AdminOutput::percentText(100.0 * AdminOutput::fraction(1, 3)), "33.33");
    EXPECT_EQ(AdminOutput::percentText(5.0), "5.00");
}

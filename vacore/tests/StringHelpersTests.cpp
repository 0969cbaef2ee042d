/*
 * Checks the string helpers with small tables of inputs and with single calls whose results are
 * compared directly. The expectations pin down the edge cases callers meet, such as empty input,
 * an empty search text and separators at either end. The tests share no state, so each can run
 * alone and in any order.
 */
#include "vacore/StringHelpers.h"

#include <gtest/gtest.h>

using Pieces = std::vector<std::string>;

TEST(StringHelpersTest, Trimming)
{
    // A null set trims white space, form feed and vertical tab included, whereas an empty set
    // trims nothing, so the two must not be treated alike.
    const struct
    {
        std::string in;
        const char* set;
        std::string left, right, both;
    } cases[] = {
        { "  a b \n", nullptr, "a b \n", "  a b", "a b" },
        { "\t\n", nullptr, "", "", "" },
        { "", nullptr, "", "", "" },
        { "xxaxbxx", "x", "axbxx", "xxaxb", "axb" },
        { "  keep  ", "", "  keep  ", "  keep  ", "  keep  " },
        { "\f\va\r", nullptr, "a\r", "\f\va", "a" },
    };
    for (const auto& c : cases)
    {
        // trim works on its argument itself, so each call gets its own copy of the input.
        std::string l = c.in, r = c.in, b = c.in;
        EXPECT_EQ(VACore::trimLeft(l, c.set), c.left) << c.in;
        EXPECT_EQ(VACore::trimRight(r, c.set), c.right) << c.in;
        EXPECT_EQ(&VACore::trim(b, c.set), &b) << "trims in place";
        EXPECT_EQ(b, c.both) << c.in;
        EXPECT_EQ(VACore::trimmed(c.in, c.set), c.both) << c.in;
    }
}

TEST(StringHelpersTest, PrefixAndSuffix)
{
    EXPECT_TRUE(VACore::startsWith("abc", ""));
    EXPECT_TRUE(VACore::startsWith("", ""));
    EXPECT_TRUE(VACore::startsWith("abc", "ab"));
    EXPECT_FALSE(VACore::startsWith("abc", "abcd"));
    EXPECT_FALSE(VACore::startsWith("abc", "b"));
    EXPECT_TRUE(VACore::endsWith("abc", "bc"));
    EXPECT_TRUE(VACore::endsWith("abc", ""));
    EXPECT_FALSE(VACore::endsWith("abc", "abcd"));
    EXPECT_FALSE(VACore::endsWith("abc", "ab"));
}

TEST(StringHelpersTest, SplitLikeLineReading)
{
    // An empty piece between separators is kept, but nothing is added after a final separator:
    // "a,,b," gives three pieces, not four, and "," gives one.
    EXPECT_EQ(VACore::split("a,,b,", ','), (Pieces{ "a", "", "b" }));
    EXPECT_EQ(VACore::split("", ','), Pieces{});
    EXPECT_EQ(VACore::split(",", ','), (Pieces{ "" }));
    EXPECT_EQ(VACore::split("one", ','), (Pieces{ "one" }));
    EXPECT_EQ(VACore::split(",x", ','), (Pieces{ "", "x" }));
    // Pieces that are empty after trimming are dropped, so this gives two pieces where split would
    // give three.
    EXPECT_EQ(VACore::splitAndTrim(" a , ,b ", ','), (Pieces{ "a", "b" }));
    EXPECT_EQ(VACore::splitAndTrim(" \t, ", ','), Pieces{});
}

TEST(StringHelpersTest, JoinAndCase)
{
    EXPECT_EQ(VACore::join({}, ", "), "");
    EXPECT_EQ(VACore::join({ "a" }, ", "), "a");
    EXPECT_EQ(VACore::join({ "a", "", "c" }, ", "), "a, , c");
    EXPECT_EQ(VACore::toLower("MiXed 1-Ä"), "mixed 1-Ä") << "bytes outside ASCII stay in the classic locale";
    EXPECT_EQ(VACore::toUpper("MiXed 1-z"), "MIXED 1-Z");
}

TEST(StringHelpersTest, ReplaceAllNeverSearchesTheReplacement)
{
    std::string text = "aaa";
    qwcore::replaceAll(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");

    // An empty search text leaves the input as it is, although it could be said to match at every
    // position.
    const struct
    {
        std::string in, search, replacement, expected;
    } cases[] = {
        { "a b  c", " ", "%20", "a%20b%20%20c" },
        { "abcabc", "abc", "", "" },
        { "xyz", "q", "r", "xyz" },
        { "xyz", "", "r", "xyz" },
        { "{id}/part{id}", "{id}", "7", "7/part7" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VACore::replaceAll(c.in, c.search, c.replacement), c.expected) << c.in;
}

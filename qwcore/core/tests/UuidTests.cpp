/*
 * Draws 200 identifiers and checks that each is lower-case version 4 text, with 8, 9, a or b
 * leading the fourth group, and that none repeats.
 */
#include "qwcore/core/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(UuidTest, RandomVersionFourInLowerCaseText)
{
    const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i)
    {
        const auto id = generateUuid();
        EXPECT_TRUE(std::regex_match(id, pattern)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

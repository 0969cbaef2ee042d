/*
 * Checks the searches, the add-above step and the bool-array export of a 128-position key set
 * against small sets written out by hand. Inputs and expected sets go through the same helper, so
 * a failure points at the operation and not at how a set was built. Position 0 can be stored and
 * exported, yet the searches pass over it.
 */
#include "orvane/data/KeySet.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace
{
using namespace Orvane;

KeySet keys(std::initializer_list<int> members)
{
    KeySet set;
    for (const int key : members)
        set.set(static_cast<size_t>(key));
    return set;
}

TEST(KeySet, SearchesLookAtKeysOneTo127)
{
    const struct
    {
        KeySet set;
        // -1 means nothing was found. belowHighest is the highest key minus one, whether or not it
        // is a member: { 5, 90 } gives 89, and { 0, 1 } gives 0.
        int lowest, highest, belowHighest;
    } cases[] = {
        { keys({}), -1, -1, -1 },    { keys({ 0 }), -1, -1, -1 },      { keys({ 5, 90 }), 5, 90, 89 },
        { keys({ 0, 1 }), 1, 1, 0 }, { keys({ 127 }), 127, 127, 126 }, { keys({ 0, 3, 64, 127 }), 3, 127, 126 },
    };
    for (const auto& c : cases)
    {
        const auto label = c.set.to_string();
        EXPECT_EQ(lowestKey(c.set), c.lowest) << label;
        EXPECT_EQ(highestKey(c.set), c.highest) << label;
        EXPECT_EQ(keyBelowHighest(c.set), c.belowHighest) << label;
        EXPECT_EQ(lowestKeyOnly(c.set), c.lowest < 0 ? KeySet() : keys({ c.lowest })) << label;
        EXPECT_EQ(highestKeyOnly(c.set), c.highest < 0 ? KeySet() : keys({ c.highest })) << label;
    }
}

TEST(KeySet, AddKeyAboveStaysInsideTheSet)
{
    const struct
    {
        // The position added is k + 1, if it lies in 0 to 127: 63 adds 64, -1 adds 0, while 127
        // and -2 add nothing. INT_MAX is here because k + 1 would overflow an int.
        int k;
        KeySet expected;
    } cases[] = {
        { 126, keys({ 10, 127 }) }, { 127, keys({ 10 }) }, { INT_MAX, keys({ 10 }) },
        { -1, keys({ 0, 10 }) },    { -2, keys({ 10 }) },  { 63, keys({ 10, 64 }) },
    };
    for (const auto& c : cases)
    {
        auto set = keys({ 10 });
        addKeyAbove(set, c.k);
        EXPECT_EQ(set, c.expected) << "k = " << c.k;
    }
}

TEST(KeySet, ToBoolArrayHas128ElementsBitZeroFirst)
{
    const auto array = toBoolArray(keys({ 0, 64, 127 }));
    ASSERT_TRUE(array.isArray());
    ASSERT_EQ(array.size(), 128);
    for (int i = 0; i < 128; ++i)
    {
        ASSERT_TRUE(array[i].isBool());
        EXPECT_EQ(static_cast<bool>(array[i]), i == 0 || i == 64 || i == 127) << i;
    }
    EXPECT_EQ(toBoolArray(KeySet()).size(), 128);
}
} // namespace

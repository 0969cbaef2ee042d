/*
 * Checks the helpers that turn display names into constant names, split a total into chunks and
 * filter or search string lists. Most of the work is in tables of inputs and expected results,
 * chosen around the edges: empty input, shared prefixes, sizes of zero or less, and differences in
 * case.
 */
#include "orvane/foundation/ConstantName.h"
#include "orvane/foundation/ListHelpers.h"

#include <gtest/gtest.h>

namespace
{
// The two expected texts differ only where the name holds a "#", which becomes "_" in one variant
// and "S" in the other.
struct ConstantCase
{
    const char* text;
    const char* prefix;
    bool strip;
    const char* expected;
    const char* expectedSharpAsS;
};

TEST(ConstantName, Cases)
{
    // "Main Volume" is cleaned to MAIN_VOLUME; stripping MAIN leaves _VOLUME, and joining the
    // prefix with "_" gives MAIN__VOLUME. Spaces, dots and hyphens become "_", while brackets and
    // the accented letter vanish. An empty prefix adds no leading "_".
    const ConstantCase cases[] = {
        { "Main Volume", "Main", true, "MAIN__VOLUME", "MAIN__VOLUME" },
        { "Main Volume", "Main", false, "MAIN_MAIN_VOLUME", "MAIN_MAIN_VOLUME" },
        { "gain.dB", "", false, "GAIN_DB", "GAIN_DB" },
        { "x", "y", true, "Y_X", "Y_X" },
        // One shared letter is not a shared prefix.
        { "Mix", "Main", true, "MAIN_MIX", "MAIN_MIX" },
        { "F#", "", false, "F_", "FS" },
        { "F# minor-7 (alt)", "chord", false, "CHORD_F__MINOR_7_ALT", "CHORD_FS_MINOR_7_ALT" },
        // The prefix is compared with the cleaned name, ignoring case.
        { "main-volume", "MAIN", true, "MAIN__VOLUME", "MAIN__VOLUME" },
        // A name shorter than the prefix loses only what it shares.
        { "Ma", "Main", true, "MAIN_", "MAIN_" },
        { "caf\xc3\xa9 2", "", false, "CAF_2", "CAF_2" },
        { "", "", false, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String(juce::CharPointer_UTF8(c.text));
        EXPECT_EQ(Orvane::makeConstantName(text, c.prefix, c.strip), c.expected) << c.text;
        EXPECT_EQ(Orvane::makeConstantNameSharpAsS(text, c.prefix, c.strip), c.expectedSharpAsS) << c.text;
    }
}

TEST(SplitIntoChunks, Cases)
{
    // The last chunk takes the rest, so 10 by 4 gives 4, 4, 2. A size of 0 counts as 1, and a
    // total of 0 or less gives no chunks.
    const struct
    {
        int total, size;
        std::vector<int> expected;
    } cases[] = {
        { 10, 4, { 4, 4, 2 } }, { 5, 0, { 1, 1, 1, 1, 1 } }, { 3, 1, { 1, 1, 1 } }, { 0, 4, {} },
        { -5, 4, {} },          { 8, 4, { 4, 4 } },          { 3, 10, { 3 } },
    };
    for (const auto& c : cases)
    {
        const auto chunks = Orvane::splitIntoChunks(c.total, c.size);
        EXPECT_EQ(std::vector<int>(chunks.begin(), chunks.end()), c.expected) << c.total << "/" << c.size;
    }
}

TEST(KeepOnlyItemsIn, KeepsOrderAndComparesExactly)
{
    // "B" goes because the list of items to keep has only "b"; both copies of "a" stay.
    juce::StringArray list{ "a", "B", "c", "a", "d" };
    Orvane::keepOnlyItemsIn(list, juce::StringArray{ "a", "b", "d" });
    EXPECT_EQ(list, (juce::StringArray{ "a", "a", "d" }));

    // The same list is both changed and read, so removing items must not disturb the comparison.
    Orvane::keepOnlyItemsIn(list, list);
    EXPECT_EQ(list, (juce::StringArray{ "a", "a", "d" }));

    Orvane::keepOnlyItemsIn(list, juce::StringArray());
    EXPECT_TRUE(list.isEmpty());
}

TEST(ContainsOf, AnyAndAll)
{
    const juce::StringArray list{ "kick", "snare", "hat" };
    EXPECT_TRUE(Orvane::containsAnyOf(list, { "tom", "hat" }));
    EXPECT_FALSE(Orvane::containsAnyOf(list, { "tom", "Hat" }));
    EXPECT_FALSE(Orvane::containsAnyOf(list, {}));

    // The arguments are the other way round here: the wanted items come first and the list second.
    // With nothing wanted the answer is true, whereas containsAnyOf gives false.
    EXPECT_TRUE(Orvane::containsAllOf({ "hat", "kick" }, list));
    EXPECT_FALSE(Orvane::containsAllOf({ "hat", "Kick" }, list));
    EXPECT_TRUE(Orvane::containsAllOf({}, list));
    EXPECT_FALSE(Orvane::containsAllOf({ "x" }, {}));
}
} // namespace

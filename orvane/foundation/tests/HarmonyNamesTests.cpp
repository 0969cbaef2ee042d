/*
 * Checks the table of harmony names in both directions: from an index to its short and long name,
 * and from a name back to its index. The parsers return 0 for text they do not know, which is also
 * the index of "None", so a caller cannot tell the two apart by the result.
 */
#include "orvane/foundation/HarmonyNames.h"

#include <gtest/gtest.h>

using namespace Orvane;

namespace
{
// The plus-minus sign is two bytes in UTF-8, so it has to be decoded explicitly to become one
// character.
juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }
} // namespace

TEST(HarmonyNamesTest, TableEntries)
{
    struct Case
    {
        int index;
        const char* shortName;
        const char* longName;
    };
    // The last rows cover indexes without a real name: 57, -1 and 256 give "Invalid" for both,
    // while 255 has a single space as its long name.
    const Case cases[] = {
        { 0, "None", "None" },
        { 1, "\xc2\xb1m2", "Minor 2nd" },
        { 11, "\xc2\xb1M7", "Major 7th" },
        { 12, "8ve", "Octave" },
        { 21, "+m7", "Minor 7th Inversions" },
        { 22, "+M7", "Major 7thInversions" },
        { 29, "min P", "Minor Pentatonic" },
        { 38, "Har m", "Harmonic Minor" },
        { 56, "Dom#11", "Dom #11" },
        { 57, "Invalid", "Invalid" },
        { -1, "Invalid", "Invalid" },
        { 255, "Invalid", " " },
        { 256, "Invalid", "Invalid" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(harmonyShortNames(c.index), juce::StringArray(utf8(c.shortName))) << c.index;
        EXPECT_EQ(harmonyLongNames(c.index), juce::StringArray(utf8(c.longName))) << c.index;
    }
}

TEST(HarmonyNamesTest, EveryNameReadsBackAsItsOwnIndex)
{
    // The loop has to end before 57, since "Invalid" reads back as 0. Two entries sharing a name
    // would fail here, as one of them would read back as the other.
    for (int index = 0; index < numHarmonyNames; ++index)
    {
        EXPECT_EQ(harmonyIndexFromShortName(harmonyShortNames(index)[0]), index) << index;
        // Long names repeat nowhere in the table, so each reads back as itself.
        EXPECT_EQ(harmonyIndexFromLongName(harmonyLongNames(index)[0]), index) << index;
    }
}

TEST(HarmonyNamesTest, ShortNameParser)
{
    struct Case
    {
        const char* text;
        int index;
    };
    // Case matters, as "+m7" and "+M7" are different entries, and "m2" without its sign is
    // unknown. A stray x between the sign and "M7" does not stop the match with 11.
    const Case cases[] = {
        { "+m7", 21 },     { "+M7", 22 },       { "\xc2\xb1xM7", 11 }, { "\xc2\xb1P5", 7 },
        { "\xc2\xb1", 0 }, { "\xc2\xb1m9", 0 }, { "maj", 0 },          { "m2", 0 },
        { "Invalid", 0 },  { "", 0 },           { "Maj7", 26 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(harmonyIndexFromShortName(utf8(c.text)), c.index) << c.text;
}

TEST(HarmonyNamesTest, LongNameParserIgnoresCase)
{
    EXPECT_EQ(harmonyIndexFromLongName("major 7thinversions"), 22);
    EXPECT_EQ(harmonyIndexFromLongName("DORIAN"), 32);
    // The table writes entry 22 without a space before "Inversions", and the parser accepts just
    // that spelling.
    EXPECT_EQ(harmonyIndexFromLongName("Major 7th Inversions"), 0);
    EXPECT_EQ(harmonyIndexFromLongName(" "), 0);
    EXPECT_EQ(harmonyIndexFromLongName("Invalid"), 0);
}

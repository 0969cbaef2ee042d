/*
 * Checks note values packed into one code: the low bits hold an index into a table of names,
 * 0x10000 marks a triplet and 0x20000 a dotted value. The tests cover the names, the texts with
 * their suffixes, the single fields and the lengths in quarter notes. Index 0 and indices above 12
 * name nothing and have no length.
 */
#include "orvane/foundation/NoteValues.h"

#include <gtest/gtest.h>

using namespace Orvane;

TEST(NoteValuesTest, NameTableHasTheThirteenIndicesAndNothingElse)
{
    const char* expected[] = { "",    "1/128", "1/64", "1/32", "1/16", "1/8", "1/4",
                               "1/2", "1/1",   "2/1",  "4/1",  "8/1",  "16/1" };
    for (int index = 0; index < 13; ++index)
        EXPECT_EQ(getNoteValueName(index), juce::String(expected[index])) << index;
    EXPECT_TRUE(getNoteValueName(-1).isEmpty());
    EXPECT_TRUE(getNoteValueName(13).isEmpty());
    // Comparing addresses shows that a reference into one table is returned, not a new string each
    // time.
    EXPECT_EQ(&getNoteValueName(6), &getNoteValueName(6)) << "one shared table";
}

TEST(NoteValuesTest, CodesAndTextsConvertBothWays)
{
    struct Case
    {
        NoteValueCode code;
        const char* text;
    };
    // The suffixes come in a fixed order, T before the dot: 0x3000C is index 12 with both flags,
    // so 16/1T. is its text.
    const Case cases[] = {
        { 0x00005, "1/8" },   { 0x10005, "1/8T" },  { 0x20004, "1/16." },  { 0x10006, "1/4T" },
        { 0x30006, "1/4T." }, { 0x00001, "1/128" }, { 0x3000C, "16/1T." }, { 0x20009, "2/1." },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(noteValueToText(c.code), juce::String(c.text)) << c.text;
        EXPECT_EQ(parseNoteValue(c.text), c.code) << c.text;
    }
}

TEST(NoteValuesTest, TextsThatNameNoNoteValueGiveZero)
{
    // The wrong suffix order, a repeated suffix, a small t and a leading space are all refused.
    // The failure result 0 is also the code without a name.
    for (const char* text : { "3/8", "1/8.T", "1/8TT", "1/8..", "1/8t", " 1/8", "1/256", "x" })
        EXPECT_EQ(parseNoteValue(text), 0u) << text;
    EXPECT_EQ(parseNoteValue(""), 0u);
}

TEST(NoteValuesTest, AnEmptyNameTakesNoSuffixes)
{
    EXPECT_EQ(noteValueToText(0x10000), juce::String());
    EXPECT_EQ(noteValueToText(0x30000), juce::String());
    EXPECT_EQ(noteValueToText(13), juce::String());
}

TEST(NoteValuesTest, CodeFieldsAreTheirBits)
{
    EXPECT_EQ(getNoteValueIndex(0x3000C), 12);
    EXPECT_TRUE(isTripletNoteValue(0x10000));
    EXPECT_FALSE(isTripletNoteValue(0x20000));
    EXPECT_TRUE(isDottedNoteValue(0x20000));
    EXPECT_FALSE(isDottedNoteValue(0x10000));
}

TEST(NoteValuesTest, BeatsFollowTheLengthInQuarterNotes)
{
    // The second argument multiplies the length: a triplet eighth is 0.5 * 2/3 of a beat, and
    // three of them make 1.
    EXPECT_FLOAT_EQ(noteValueToBeats(0x20006, 1.0f), 1.5f);
    EXPECT_EQ(noteValueToBeats(0x10005, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(noteValueToBeats(0x00001, 1.0f), 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(noteValueToBeats(0x0000C, 2.0f), 128.0f);
    EXPECT_FLOAT_EQ(noteValueToBeats(0x30006, 1.0f), 1.5f * 0.6666667f);

    // This direction divides: a triplet sixteenth lasts 0.25 * 2/3 = 1/6 of a beat, so six fit
    // into one.
    EXPECT_FLOAT_EQ(beatsToNoteValues(0x00005, 4.0f), 8.0f);
    EXPECT_FLOAT_EQ(beatsToNoteValues(0x20006, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(beatsToNoteValues(0x10004, 1.0f), 6.0f);

    // A code without a length gives 0 in both directions, so the division never yields infinity.
    for (NoteValueCode noLength : { 0x00000u, 0x30000u, 13u, 0xFFFFu })
    {
        EXPECT_EQ(noteValueToBeats(noLength, 4.0f), 0.0f) << noLength;
        EXPECT_EQ(beatsToNoteValues(noLength, 4.0f), 0.0f) << noLength;
    }
}

/*
 * Checks the conversion between note names and note numbers in both directions, for both ways of
 * numbering the octave of middle C, as well as spelling with flats and the filter for typed names.
 * Note 60 is middle C, called C4 or C3 depending on the flag. Parsing signals failure with -1,
 * while naming and filtering signal it with an empty string.
 */
#include "orvane/foundation/NoteNames.h"

#include <gtest/gtest.h>

using namespace Orvane;

TEST(NoteNamesTest, NamesToNumbersWithMiddleCAsC4)
{
    struct Case
    {
        const char* name;
        int number;
    };
    // The number is the semitone plus 12 * (octave + 1), so bb3 is 10 + 48 = 58 and e#-0 is 5 + 12
    // = 17. Spaces and letter case do not matter, and a missing octave means the lowest one. A
    // result above 127 is not refused: b9 gives 131. At most one accidental and one octave digit
    // may appear.
    const Case cases[] = {
        { "C4", 60 },  { "c#4", 61 },  { "Db4", 61 },  { "a-1", 9 },   { "c", 0 },      { "c#", 1 },
        { "c-1", 0 },  { "c#-1", 1 },  { "g9", 127 },  { "b9", 131 },  { " d 4 ", 62 }, { "A+3", 57 },
        { "bb3", 58 }, { "F#+2", 42 }, { "e#-0", 17 }, { "h3", -1 },   { "c10", -1 },   { "", -1 },
        { "4", -1 },   { "cx4", -1 },  { "c#x4", -1 }, { "c##4", -1 }, { "c#4b", -1 },  { "db-0b", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteNameToNumber(c.name, true), c.number) << c.name;
}

TEST(NoteNamesTest, NamesToNumbersWithMiddleCAsC3)
{
    struct Case
    {
        const char* name;
        int number;
    };
    // Here the octave counts from -2, so a-1 is 9 + 12 = 21. A name without an octave still gives
    // the lowest note.
    const Case cases[] = { { "C3", 60 },  { "c", 0 },    { "c-2", 0 }, { "C4", 72 },
                           { "a-1", 21 }, { "Db3", 61 }, { "c#", 1 } };
    for (const auto& c : cases)
        EXPECT_EQ(noteNameToNumber(c.name, false), c.number) << c.name;
}

TEST(NoteNamesTest, NumbersToNamesFollowTheMiddleCFlag)
{
    EXPECT_EQ(noteNumberToName(60, true), "C4");
    EXPECT_EQ(noteNumberToName(60, false), "C3");
    EXPECT_EQ(noteNumberToName(61, true), "C#4");
    EXPECT_EQ(noteNumberToName(0, true), "C-1");
    EXPECT_EQ(noteNumberToName(127, false), "G8");
    EXPECT_EQ(noteNumberToName(128, true), "");

    // The names written must be readable under the same flag, including the negative octaves at
    // the low end.
    for (int note = 0; note < 128; ++note)
        for (bool c4 : { true, false })
            EXPECT_EQ(noteNameToNumber(noteNumberToName(note, c4), c4), note) << note << " " << c4;
}

TEST(NoteNamesTest, SpelledNamesUseFlatsWhereTheMaskBitIsClear)
{
    // Mask bits 0 to 4 stand for these keys in this order, and a set bit selects the sharp.
    const int blackKeys[] = { 61, 63, 66, 68, 70 };
    const char* sharps[] = { "C#4", "D#4", "F#4", "G#4", "A#4" };
    const char* flats[] = { "Db4", "Eb4", "Gb4", "Ab4", "Bb4" };
    for (int bit = 0; bit < 5; ++bit)
    {
        EXPECT_EQ(noteNumberToSpelledName(blackKeys[bit], 0x1Fu), sharps[bit]);
        EXPECT_EQ(noteNumberToSpelledName(blackKeys[bit], 0), flats[bit]);
        // Only its own bit decides.
        EXPECT_EQ(noteNumberToSpelledName(blackKeys[bit], 1u << bit), sharps[bit]);
        EXPECT_EQ(noteNumberToSpelledName(blackKeys[bit], 0x1Fu & ~(1u << bit)), flats[bit]);
    }
    // White keys take no notice of the mask.
    EXPECT_EQ(noteNumberToSpelledName(60, 0), "C4");
    EXPECT_EQ(noteNumberToSpelledName(49, 0), "Db3");
}

TEST(NoteNamesTest, InputFilterAcceptsAndRefusesLikeANoteName)
{
    struct Case
    {
        const char* current;
        const char* typed;
        bool accepted;
    };
    // The typed text is judged against what is already there and is taken or refused as a whole.
    // The filter is stricter than the parser: it refuses a sharp after e or b, although e#-0 can
    // be parsed.
    const Case cases[] = {
        { "", "D", true },      { "", "a", true },    { "", "1", false },   { "", "h", false },   { "", "#", false },
        { "d", "#", true },     { "e", "#", false },  { "B", "#", false },  { "d", "-", true },   { "d#", "-", true },
        { "d#", "#", false },   { "d-", "-", false }, { "d4", "-", false }, { "d4", "5", false }, { "d#-", "1", true },
        { "d#-1", "2", false }, { "d", "9", false },  { "d", "8", true },   { "d", "x", false },  { "d", "01", true },
        { "d#", "4", true },    { "d-", "#", false }, { "e", "#-", false }, { "d", "#-", true },
    };
    for (const auto& c : cases)
    {
        const auto result = filterNoteNameInput(c.current, c.typed);
        EXPECT_EQ(result, c.accepted ? juce::String(c.typed) : juce::String())
            << "'" << c.current << "' + '" << c.typed << "'";
    }
}

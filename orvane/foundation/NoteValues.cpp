/*
 * Packs tempo note values into integer codes and converts them to and from text and lengths in
 * quarter notes. The position of a name in the table is its index in the code, and the length is
 * computed from that same index, so the order of the table must match the powers of two.
 */
#include "orvane/foundation/NoteValues.h"

#include <array>
#include <cmath>

namespace Orvane
{
namespace
{
const std::array<juce::String, numNoteValueNames>& noteValueNames()
{
    static const std::array<juce::String, numNoteValueNames> names{ juce::String(), "1/128", "1/64", "1/32", "1/16",
                                                                    "1/8",          "1/4",   "1/2",  "1/1",  "2/1",
                                                                    "4/1",          "8/1",   "16/1" };
    return names;
}

// Length in quarter notes, or 0 for an index without a note value.
float noteValueLength(NoteValueCode code)
{
    const int index = getNoteValueIndex(code);
    if (index < 1 || index > 12)
        return 0.0f;

    // Both factors may apply: "1/8T" is 0.5 * 0.6666667, about 0.333 quarter notes, while a dotted
    // triplet comes back to about its plain length.
    float length = isDottedNoteValue(code) ? 1.5f : 1.0f;
    if (isTripletNoteValue(code))
        length *= 0.6666667f;
    // 2^(index - 6): index 6 is the quarter note.
    return length * std::ldexp(1.0f, index - 6);
}
} // namespace

const juce::String& getNoteValueName(int index)
{
    // Static, like the name table, so that the returned reference stays valid after the call.
    static const juce::String none;
    if (index < 0 || index >= numNoteValueNames)
        return none;
    return noteValueNames()[static_cast<std::size_t>(index)];
}

juce::String noteValueToText(NoteValueCode code)
{
    juce::String text = getNoteValueName(getNoteValueIndex(code));
    if (text.isEmpty())
        return text;
    if (isTripletNoteValue(code))
        text << "T";
    // The dot goes last because parseNoteValue strips it first; the other order would not read
    // back.
    if (isDottedNoteValue(code))
        text << ".";
    return text;
}

NoteValueCode parseNoteValue(const juce::String& text)
{
    juce::String rest = text;
    NoteValueCode bits = 0;
    // The dot is the last suffix, so "1/8.T" is not a note value.
    if (rest.endsWith("."))
    {
        rest = rest.dropLastCharacters(1);
        bits |= noteValueDottedBit;
    }
    if (rest.endsWith("T"))
    {
        rest = rest.dropLastCharacters(1);
        bits |= noteValueTripletBit;
    }

    const auto& names = noteValueNames();
    // The match is exact and case-sensitive. "1/4T." leaves "1/4", index 6, and returns 0x30006.
    for (std::size_t index = 0; index < names.size(); ++index)
        if (names[index] == rest)
            return static_cast<NoteValueCode>(index) | bits;
    return 0;
}

int getNoteValueIndex(NoteValueCode code) { return static_cast<int>(code & noteValueIndexMask); }

bool isTripletNoteValue(NoteValueCode code) { return (code & noteValueTripletBit) != 0; }

bool isDottedNoteValue(NoteValueCode code) { return (code & noteValueDottedBit) != 0; }

float noteValueToBeats(NoteValueCode code, float count) { return count * noteValueLength(code); }

float beatsToNoteValues(NoteValueCode code, float quarterNotes)
{
    const float length = noteValueLength(code);
    // The exact comparison works because noteValueLength returns a literal 0 for an index without
    // a length. Four quarter notes hold 4 / 0.5 = 8 values of "1/8".
    return length == 0.0f ? 0.0f : quarterNotes / length;
}
} // namespace Orvane

/*
 * Converts between MIDI note numbers and note names, and filters what may be typed into a
 * note-name field. Parsing first normalises the text and completes a missing octave, then picks
 * the form by length: letter and digit, one extra sign, or accidental plus octave sign.
 * Number-to-name conversion is left to JUCE, with the sharp or flat spelling chosen here.
 */
#include "orvane/foundation/NoteNames.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Orvane
{
namespace
{
// Semitone of a lower-case note letter within the octave, or -1.
int semitoneOfLetter(juce::juce_wchar letter)
{
    switch (letter)
    {
    case 'c': return 0;
    case 'd': return 2;
    case 'e': return 4;
    case 'f': return 5;
    case 'g': return 7;
    case 'a': return 9;
    case 'b': return 11;
    default: return -1;
    }
}

bool isAsciiDigit(juce::juce_wchar c) { return c >= '0' && c <= '9'; }
} // namespace

int noteNameToNumber(const juce::String& text, bool middleCIsC4)
{
    // Octave offset: with middle C as C4, "C-1" is note 0; otherwise "C-2" is.
    const int d = middleCIsC4 ? 1 : 2;

    juce::String name = text.trim().toLowerCase().removeCharacters(" ");
    // An empty text becomes just "-1" or "-2" here; its first character is no note letter, so it
    // is refused below.
    if (!isAsciiDigit(name.getLastCharacter()))
        name << (middleCIsC4 ? "-1" : "-2");

    const int semitone = semitoneOfLetter(name[0]);
    const juce::juce_wchar last = name.getLastCharacter();
    if (semitone < 0 || !isAsciiDigit(last))
        return -1;
    const int n = static_cast<int>(last - '0');

    switch (name.length())
    {
    case 2: return semitone + 12 * (n + d);
    case 3:
        switch (name[1])
        {
        // With middle C as C4, "c#3" gives 0 + 1 + 12 * (3 + 1) = 49.
        case '#': return semitone + 1 + 12 * (n + d);
        // A "b" in second place is a flat, while in first place it is the note: "bb3" gives 11 - 1
        // + 48 = 58 with middle C as C4.
        case 'b': return semitone - 1 + 12 * (n + d);
        case '+': return semitone + 12 * (n + d);
        case '-': return semitone + 12 * (d - n);
        default: return -1;
        }
    case 4:
    {
        int accidental = 0;
        if (name[1] == '#')
            accidental = 1;
        else if (name[1] == 'b')
            accidental = -1;
        else
            return -1;

        if (name[2] == '+')
            return semitone + accidental + 12 * (n + d);
        if (name[2] == '-')
            return semitone + accidental + 12 * (d - n);
        return -1;
    }
    default: return -1;
    }
}

juce::String noteNumberToName(int noteNumber, bool middleCIsC4)
{
    return juce::MidiMessage::getMidiNoteName(noteNumber, true, true, middleCIsC4 ? 4 : 3);
}

juce::String noteNumberToSpelledName(int noteNumber, std::uint64_t blackKeySharpsMask)
{
    int maskBit = -1;
    // The second remainder brings negative numbers into 0..11 as well: -1 becomes 11. White keys
    // keep maskBit at -1 and so ignore the mask.
    switch (((noteNumber % 12) + 12) % 12)
    {
    case 1: maskBit = 0; break;
    case 3: maskBit = 1; break;
    case 6: maskBit = 2; break;
    case 8: maskBit = 3; break;
    case 10: maskBit = 4; break;
    default: break;
    }
    const bool useSharps = maskBit < 0 || ((blackKeySharpsMask >> maskBit) & 1u) != 0;
    return juce::MidiMessage::getMidiNoteName(noteNumber, useSharps, true, 4);
}

juce::String filterNoteNameInput(const juce::String& currentText, const juce::String& typedText)
{
    // Each sign already present raises the full length by one: "C3" is full at 2 characters,
    // "C#-1" at 4.
    const int sharp = currentText.containsChar('#') ? 1 : 0;
    const int minus = currentText.containsChar('-') ? 1 : 0;
    const int length = currentText.length();

    // Letter, optional "#", optional "-" and one digit: the field is full.
    if (length >= sharp + minus + 2)
        return {};

    if (currentText.isEmpty())
    {
        if (!juce::String("acbdefg").containsIgnoreCase(typedText))
            return {};
    }
    else if (!juce::String("#-012345678").contains(typedText))
    {
        return {};
    }

    if (typedText.containsChar('#'))
    {
        // Only straight after the letter, and E and B have no sharp.
        if (length != 1 || currentText.containsAnyOf("beBE"))
            return {};
    }

    // The minus follows the letter and an optional "#".
    if (typedText.containsChar('-') && length != sharp + 1)
        return {};

    return typedText;
}
} // namespace Orvane

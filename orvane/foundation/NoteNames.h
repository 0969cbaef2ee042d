#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// MIDI note names such as "C#3" or "f-1". The middle-C flag chooses the octave number that note 60 carries:
// set, middle C is "C4"; clear, it is "C3".
namespace Orvane
{
// The MIDI note number of a name, ignoring case and blanks; a name without an octave number lies in the
// octave that holds note 0. -1 when the text is not a note name. Names past note 127 (such as "b9") are
// read without a range check.
int noteNameToNumber(const juce::String& text, bool middleCIsC4);

// "C4" or "C3" for note 60, written with sharps; empty outside 0..127.
juce::String noteNumberToName(int noteNumber, bool middleCIsC4);

// The name with middle C as "C4", written with sharps except for the black keys whose bit in the mask is
// clear, which are written with flats: C# bit 0, D# bit 1, F# bit 2, G# bit 3, A# bit 4.
juce::String noteNumberToSpelledName(int noteNumber, std::uint64_t blackKeySharpsMask);

// Filter operation for a note-name text field: the typed text when it may follow the field's current
// text, or an empty text to refuse it. A name holds at most a letter, "#", "-" and one digit.
juce::String filterNoteNameInput(const juce::String& currentText, const juce::String& typedText);
} // namespace Orvane

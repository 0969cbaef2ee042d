#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Tempo-synchronised note values ("1/8T", "1/4.") as packed codes: bits 0..15 the index into the name table
// (1 = "1/128" up to 12 = "16/1", 0 = none), bit 16 triplet, bit 17 dotted.
namespace Orvane
{
using NoteValueCode = std::uint32_t;

constexpr NoteValueCode noteValueIndexMask = 0xFFFFu;
constexpr NoteValueCode noteValueTripletBit = 0x10000u;
constexpr NoteValueCode noteValueDottedBit = 0x20000u;
constexpr int numNoteValueNames = 13;

// The name of an index 0..12 (index 0 and every other index: an empty text).
const juce::String& getNoteValueName(int index);

// The name with "T" for a triplet and then "." for a dotted value; an empty name gets no suffixes.
juce::String noteValueToText(NoteValueCode code);

// The code of a text such as "1/4T."; 0 for a text that names no note value.
NoteValueCode parseNoteValue(const juce::String& text);

int getNoteValueIndex(NoteValueCode code);
bool isTripletNoteValue(NoteValueCode code);
bool isDottedNoteValue(NoteValueCode code);

// count times the code's length in quarter notes; 0 when the code has no length.
float noteValueToBeats(NoteValueCode code, float count);
// How many of the code's note values fit into the given quarter notes; 0 when the code has no length.
float beatsToNoteValues(NoteValueCode code, float quarterNotes);
} // namespace Orvane

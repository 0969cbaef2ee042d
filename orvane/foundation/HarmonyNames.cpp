/*
 * Maps harmony indices to short and long names and back, using one table whose row number is the
 * index. Row order is therefore part of the contract: moving a row changes what a stored index
 * means. Rows 1 to 11 are the "±" intervals, which the short-name search treats apart from the
 * rest. Both searches return 0 for unknown text, so a caller cannot tell it from "None".
 */
#include "orvane/foundation/HarmonyNames.h"

#include <array>

namespace Orvane
{
namespace
{
// Kept as a code point and joined on at run time, because the framework's String constructor for
// plain char pointers expects ASCII.
constexpr juce::juce_wchar plusMinus = 0x00B1;

// One table row. The array has a fixed size, so a surplus row does not compile, but a missing one
// does and leaves null names at the end.
struct HarmonyName
{
    const char* shortName; // "±" entries are written without it and get it prefixed
    bool plusMinusPrefix;
    const char* longName;
};

// clang-format off
constexpr std::array<HarmonyName, numHarmonyNames> harmonyTable{{
    {"None", false, "None"},
    {"m2", true, "Minor 2nd"},
    {"M2", true, "Major 2nd"},
    {"m3", true, "Minor 3rd"},
    {"M3", true, "Major 3rd"},
    {"P4", true, "Perfect 4th"},
    {"D5", true, "Dim 5th"},
    {"P5", true, "Perfect 5th"},
    {"m6", true, "Minor 6th"},
    {"M6", true, "Major 6th"},
    {"m7", true, "Minor 7th"},
    {"M7", true, "Major 7th"},
    {"8ve", false, "Octave"},
    {"+m2", false, "Minor 2nd Inversions"},
    {"+M2", false, "Major 2nd Inversions"},
    {"+m3", false, "Minor 3rd Inversions"},
    {"+M3", false, "Major 3rd Inversions"},
    {"+P4", false, "Perfect 4th Inversions"},
    {"+P5", false, "Perfect 5th Inversions"},
    {"+m6", false, "Minor 6th Inversions"},
    {"+M6", false, "Major 6th Inversions"},
    {"+m7", false, "Minor 7th Inversions"},
    {"+M7", false, "Major 7thInversions"}, // no blank before "Inversions": texts already written with this name must keep matching
    {"Maj", false, "Major Triad"},
    {"min", false, "Minor Triad"},
    {"Aug5", false, "Aug 5th Triad"},
    {"Maj7", false, "Maj 7"},
    {"min7", false, "Min 7"},
    {"m/M7", false, "Minor/Major 7th Chord"},
    {"min P", false, "Minor Pentatonic"},
    {"Maj P", false, "Major Pentatonic"},
    {"Ioni", false, "Major"},
    {"Dori", false, "Dorian"},
    {"Phry", false, "Phrygian"},
    {"Lydi", false, "Lydian"},
    {"Mixo", false, "Mixolydian"},
    {"Aeol", false, "Minor"},
    {"Locr", false, "Locrian"},
    {"Har m", false, "Harmonic Minor"},
    {"Mel m", false, "Melodic Minor"},
    {"Sus2", false, "Sus 2"},
    {"Sus4", false, "Sus 4"},
    {"Maj6/9", false, "Maj 6/9"},
    {"Dom7", false, "Dom 7"},
    {"MinMaj7", false, "MinMaj 7"},
    {"Maj7+9", false, "Maj 7 +9"},
    {"Min7+9", false, "Min 7 +9"},
    {"MinMaj7+9", false, "MinMaj 7 +9"},
    {"Dom7#9", false, "Dom 7 #9"},
    {"HalfDim7", false, "Half Dim 7"},
    {"Dim7", false, "Dim 7"},
    {"Maj11", false, "Maj 11"},
    {"Min11", false, "Min 11"},
    {"Dom11", false, "Dom 11"},
    {"Maj#11", false, "Maj #11"},
    {"Min#11", false, "Min #11"},
    {"Dom#11", false, "Dom #11"},
}};
// clang-format on

constexpr int lastPlusMinusInterval = 11;

juce::String shortNameOf(const HarmonyName& entry)
{
    juce::String name(entry.shortName);
    return entry.plusMinusPrefix ? juce::String::charToString(plusMinus) + name : name;
}

bool isHarmonyIndex(int index) { return index >= 0 && index < numHarmonyNames; }
} // namespace

juce::StringArray harmonyShortNames(int index)
{
    if (!isHarmonyIndex(index))
        return juce::StringArray("Invalid");
    return juce::StringArray(shortNameOf(harmonyTable[static_cast<std::size_t>(index)]));
}

juce::StringArray harmonyLongNames(int index)
{
    // The blank name has no way back: harmonyIndexFromLongName(" ") gives 0, not 255.
    if (index == 255)
        return juce::StringArray(" ");
    if (!isHarmonyIndex(index))
        return juce::StringArray("Invalid");
    return juce::StringArray(harmonyTable[static_cast<std::size_t>(index)].longName);
}

int harmonyIndexFromShortName(const juce::String& text)
{
    if (text == "None")
        return 0;

    if (text.startsWithChar(plusMinus))
    {
        // The table holds these names without the sign, so only the ending is compared: "±m3"
        // matches "m3" in row 3. Case must count, as "M3" is row 4.
        for (int index = 1; index <= lastPlusMinusInterval; ++index)
            if (text.endsWith(harmonyTable[static_cast<std::size_t>(index)].shortName))
                return index;
        return 0;
    }

    // Starts at row 12, so an interval without its sign is not found: "m3" gives 0, while "+m3" is
    // row 15.
    for (int index = lastPlusMinusInterval + 1; index < numHarmonyNames; ++index)
        if (text == harmonyTable[static_cast<std::size_t>(index)].shortName)
            return index;
    return 0;
}

int harmonyIndexFromLongName(const juce::String& text)
{
    // Ignoring case is possible here because no two long names differ by case alone, unlike the
    // short "m7" and "M7".
    for (int index = 0; index < numHarmonyNames; ++index)
        if (text.equalsIgnoreCase(harmonyTable[static_cast<std::size_t>(index)].longName))
            return index;
    return 0;
}
} // namespace Orvane

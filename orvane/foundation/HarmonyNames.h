#pragma once

#include <juce_core/juce_core.h>

// Names of the intervals, chords and scales of harmony controls, index 0..56 (0 is "None").
namespace Orvane
{
constexpr int numHarmonyNames = 57;

// One-entry lists; "Invalid" outside 0..56, except that index 255 has the long name " ".
juce::StringArray harmonyShortNames(int index);
juce::StringArray harmonyLongNames(int index);

// The index a name stands for, or 0 when it names none. Short names compare exactly (the "±" intervals
// by their ending), long names ignoring case.
int harmonyIndexFromShortName(const juce::String& text);
int harmonyIndexFromLongName(const juce::String& text);
} // namespace Orvane

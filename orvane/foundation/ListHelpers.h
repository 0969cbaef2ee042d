#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// Splits total into chunks of chunkSize (1 when below 2), the last one holding what remains.
juce::Array<int> splitIntoChunks(int total, int chunkSize);
// Removes from list every text that other does not hold (exact comparison); an empty other empties it.
void keepOnlyItemsIn(juce::StringArray& list, const juce::StringArray& other);
// Whether list holds at least one of items (false for no items).
bool containsAnyOf(const juce::StringArray& list, const juce::StringArray& items);
// Whether list holds every one of items (true for no items).
bool containsAllOf(const juce::StringArray& items, const juce::StringArray& list);
} // namespace Orvane

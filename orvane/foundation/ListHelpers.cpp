/*
 * Stateless helpers that cut a count into bounded pieces and filter or test string lists by
 * membership.
 */
#include "orvane/foundation/ListHelpers.h"

namespace Orvane
{
juce::Array<int> splitIntoChunks(int total, int chunkSize)
{
    // A chunk of 0 would never reduce the remainder, and the loop would not end.
    const int chunk = chunkSize < 2 ? 1 : chunkSize;
    juce::Array<int> chunks;
    // 10 in chunks of 4 gives 4, 4, 2; a zero or negative total gives an empty array.
    for (int remaining = total; remaining > 0; remaining -= std::min(chunk, remaining))
        chunks.add(std::min(chunk, remaining));
    return chunks;
}

void keepOnlyItemsIn(juce::StringArray& list, const juce::StringArray& other)
{
    if (&list == &other)
        return;
    if (other.isEmpty())
    {
        list.clear();
        return;
    }
    // Going backwards keeps the indices still to visit valid after a removal.
    for (int i = list.size(); --i >= 0;)
        if (!other.contains(list[i]))
            list.remove(i);
}

bool containsAnyOf(const juce::StringArray& list, const juce::StringArray& items)
{
    for (const auto& item : items)
        if (list.contains(item))
            return true;
    return false;
}

bool containsAllOf(const juce::StringArray& items, const juce::StringArray& list)
{
    for (const auto& item : items)
        if (!list.contains(item))
            return false;
    return true;
}
} // namespace Orvane

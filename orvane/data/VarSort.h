#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// Sort flags: one direction (bits 0-1) and one kind (bits 2-4); bits above are ignored.
enum VarSortFlags
{
    ascending = 1,
    descending = 2,
    byText = 4,
    byNumber = 8,
    byDashPrefix = 16,
};

// Each comparator reads one property of both elements (void when missing or not a DynamicObject) and returns
// a negative number when first goes before second, ascending.
struct VarTextComparator
{
    const juce::Identifier& property;
    int compareElements(const juce::var& first, const juce::var& second) const;
};

struct VarNumberComparator
{
    const juce::Identifier& property;
    int compareElements(const juce::var& first, const juce::var& second) const;
};

// By the digits before the first " - ": numbered texts first, by their number, then the others; texts whose
// numbers are equal and every pair of unnumbered texts by natural order of the whole texts.
struct VarDashPrefixComparator
{
    const juce::Identifier& property;
    int compareElements(const juce::var& first, const juce::var& second) const;
};

// Sorts the objects in place by the property. Flags that do not name exactly one direction and one kind leave
// the array as it is. keepOrderOfEqualItems chooses the stable sort.
void sortVarArray(juce::Array<juce::var>& items, int flags, juce::Identifier property, bool keepOrderOfEqualItems);
} // namespace Orvane

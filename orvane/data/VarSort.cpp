#include "orvane/data/VarSort.h"

#include <algorithm>
#include <cmath>

namespace Orvane
{
namespace
{
int compareTexts(const juce::String& a, const juce::String& b) { return a.compareNatural(b, false); }

// A NaN sits after every number and level with other NaNs, so that a NaN among numbers cannot break the
// ordering the sort relies on.
int compareNumbers(double a, double b)
{
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The text before the first " - ", or the whole text.
juce::String dashKey(const juce::String& text)
{
    const int dash = text.indexOf(" - ");
    return dash < 0 ? text : text.substring(0, dash);
}

bool isNumericKey(const juce::String& key) { return key.containsOnly("0123456789"); }

template <typename Comparator>
void sortWith(juce::Array<juce::var>& items, Comparator comparator, bool descending, bool stable)
{
    auto before = [&](const juce::var& a, const juce::var& b) {
        return descending ? comparator.compareElements(b, a) < 0 : comparator.compareElements(a, b) < 0;
    };
    if (stable)
        std::stable_sort(items.begin(), items.end(), before);
    else
        std::sort(items.begin(), items.end(), before);
}
} // namespace

int VarTextComparator::compareElements(const juce::var& first, const juce::var& second) const
{
    return compareTexts(first[property].toString(), second[property].toString());
}

int VarNumberComparator::compareElements(const juce::var& first, const juce::var& second) const
{
    return compareNumbers(static_cast<double>(first[property]), static_cast<double>(second[property]));
}

int VarDashPrefixComparator::compareElements(const juce::var& first, const juce::var& second) const
{
    const auto s1 = first[property].toString();
    const auto s2 = second[property].toString();
    const auto k1 = dashKey(s1);
    const auto k2 = dashKey(s2);
    const bool numeric1 = isNumericKey(k1);
    const bool numeric2 = isNumericKey(k2);

    if (numeric1 != numeric2)
        return numeric1 ? -1 : 1;

    // Keys such as "05" and "5" have equal numbers but different texts; they fall through to the whole
    // texts like equal keys do, which keeps the order consistent for the sort.
    if (numeric1 && k1 != k2)
        if (const int byNumber = compareNumbers(k1.getDoubleValue(), k2.getDoubleValue()); byNumber != 0)
            return byNumber;

    return compareTexts(s1, s2);
}

void sortVarArray(juce::Array<juce::var>& items, int flags, juce::Identifier property, bool keepOrderOfEqualItems)
{
    if (flags <= 0)
        return;

    const int kind = flags & 28;
    const int direction = flags & 3;
    if ((kind != byText && kind != byNumber && kind != byDashPrefix)
        || (direction != ascending && direction != descending))
        return;
    if (items.size() < 2)
        return;

    const bool down = direction == descending;
    switch (kind)
    {
    case byText: sortWith(items, VarTextComparator{ property }, down, keepOrderOfEqualItems); break;
    case byNumber: sortWith(items, VarNumberComparator{ property }, down, keepOrderOfEqualItems); break;
    default: sortWith(items, VarDashPrefixComparator{ property }, down, keepOrderOfEqualItems); break;
    }
}
} // namespace Orvane

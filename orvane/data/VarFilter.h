#pragma once

#include "orvane/data/VarSort.h"

#include <juce_core/juce_core.h>

namespace Orvane
{
// Selects the objects of a value array (or of a hash map's values) that meet all, or any, of a list of
// property conditions, and sorts the selection with sortVarArray.
class VarFilter
{
public:
    struct Condition
    {
        juce::Identifier property;
        juce::var value;
        int op;
    };

    enum Operator
    {
        contains = 0,
        equals = 1,
        startsWith = 2,
        endsWith = 3,
        inRange = 4, // the value's text is "lower,upper"; either bound may be left out
        boolEquals = 5,
    };

    enum MatchMode
    {
        matchAll = 0,
        matchAny = 1,
    };

    // False, storing nothing, for an empty property name or a void value. Any op code is stored.
    bool addCondition(const juce::Identifier& property, const juce::var& value, int op);
    // Removes every condition on the property with an equal value, whatever its operator.
    bool removeCondition(const juce::Identifier& property, const juce::var& value);
    bool clearConditions();

    juce::Array<juce::var> filter(const juce::Array<juce::var>& items, int matchMode, int sortFlags,
                                  const juce::Identifier& sortProperty) const;

    template <typename Key, typename HashFunction, typename Mutex>
    juce::Array<juce::var> filter(const juce::HashMap<Key, juce::var, HashFunction, Mutex>& items, int matchMode,
                                  int sortFlags, const juce::Identifier& sortProperty) const
    {
        juce::Array<juce::var> result;
        for (typename juce::HashMap<Key, juce::var, HashFunction, Mutex>::Iterator i(items); i.next();)
            if (isSelected(i.getValue(), matchMode))
                result.add(i.getValue());
        sortVarArray(result, sortFlags, sortProperty, false);
        return result;
    }

    juce::OwnedArray<Condition> conditions;

private:
    bool isSelected(const juce::var& item, int matchMode) const;
};
} // namespace Orvane

/*
 * Keeps a list of property conditions and picks from an array the objects that satisfy them. An
 * item goes from filter to isSelected, which hands the conditions one at a time to evaluate, and
 * that compares the item's property with the condition's text. Its answer has three states: met,
 * not met, or no value for a condition that must not influence the selection. The kept items are
 * sorted at the end.
 */
#include "orvane/data/VarFilter.h"

#include "orvane/foundation/ValueHelpers.h"

#include <optional>

namespace Orvane
{
namespace
{
// Whether x lies within the bounds that "lower,upper" gives; no value when neither bound is given.
std::optional<bool> inRange(const juce::var& value, const juce::String& bounds)
{
    // Text without a comma is a lower bound alone: "3" accepts 3 and above, ",10" accepts 10 and
    // below, and "3,10" accepts both of its ends.
    juce::StringArray pieces;
    pieces.addTokens(bounds, ",", "");
    const auto lowerText = pieces.size() > 0 ? pieces[0].trim() : juce::String();
    const auto upperText = pieces.size() > 1 ? pieces[1].trim() : juce::String();
    const bool hasLower = lowerText.isNotEmpty();
    const bool hasUpper = upperText.isNotEmpty();
    if (!hasLower && !hasUpper)
        return std::nullopt;

    const double x = static_cast<double>(value);
    // The comparison is negated so that a NaN, which compares false with every number, falls
    // outside a bounded range.
    if (hasLower && !(x >= lowerText.getDoubleValue()))
        return false;
    if (hasUpper && !(x <= upperText.getDoubleValue()))
        return false;
    return true;
}

// The condition's outcome, or no value when it is neutral (an open range, an unknown operator).
std::optional<bool> evaluate(const VarFilter::Condition& condition, const juce::var& item)
{
    const juce::var& value = item[condition.property];
    const auto text = condition.value.toString();
    switch (condition.op)
    {
    case VarFilter::contains: return varContainsText(value, text);
    case VarFilter::equals: return varEqualsText(value, text);
    case VarFilter::startsWith: return varStartsWithText(value, text);
    case VarFilter::endsWith: return varEndsWithText(value, text);
    case VarFilter::inRange: return inRange(value, text);
    case VarFilter::boolEquals: return parseBoolText(value.toString()) == parseBoolText(text);
    default: return std::nullopt;
    }
}
} // namespace

bool VarFilter::addCondition(const juce::Identifier& property, const juce::var& value, int op)
{
    if (property.isNull() || value.isVoid())
        return false;
    conditions.add(new Condition{ property, value, op });
    return true;
}

bool VarFilter::removeCondition(const juce::Identifier& property, const juce::var& value)
{
    bool removed = false;
    // Runs from the back so that a removal does not shift the entries still to be visited.
    for (int i = conditions.size(); --i >= 0;)
    {
        if (conditions[i]->property == property && conditions[i]->value == value)
        {
            conditions.remove(i);
            removed = true;
        }
    }
    return removed;
}

bool VarFilter::clearConditions()
{
    if (conditions.isEmpty())
        return false;
    conditions.clear(true);
    return true;
}

// With matchAll the outcome starts true and one failed condition settles it; with matchAny it
// starts false and one met condition settles it. A neutral condition leaves the outcome as it was,
// so matchAll with no conditions, or only neutral ones, selects every object, while matchAny then
// selects none.
bool VarFilter::isSelected(const juce::var& item, int matchMode) const
{
    if (!item.isObject())
        return false;

    // Under any other mode than these two nothing is ever selected.
    const bool all = matchMode == matchAll;
    const bool any = matchMode == matchAny;
    bool outcome = all;
    for (auto* condition : conditions)
    {
        if (all && !outcome)
            return false;
        if (const auto result = evaluate(*condition, item))
            outcome = *result;
        if (any && outcome)
            return true;
    }
    return all && outcome;
}

juce::Array<juce::var> VarFilter::filter(const juce::Array<juce::var>& items, int matchMode, int sortFlags,
                                         const juce::Identifier& sortProperty) const
{
    juce::Array<juce::var> result;
    for (const auto& item : items)
        if (isSelected(item, matchMode))
            result.add(item);
    sortVarArray(result, sortFlags, sortProperty, false);
    return result;
}
} // namespace Orvane

/*
 * Converts between the pair and a script array by position, value first; elements past the second
 * are ignored, and a number in either place comes back as text.
 */
#include "orvane/foundation/ValueUnit.h"

namespace Orvane
{
juce::var valueUnitToVar(const ValueUnit& valueUnit)
{
    juce::Array<juce::var> array;
    array.add(valueUnit.value);
    array.add(valueUnit.unit);
    return juce::var(std::move(array));
}

ValueUnit varToValueUnit(const juce::var& value)
{
    ValueUnit result;
    if (const auto* array = value.getArray())
    {
        if (array->size() > 0)
            result.value = array->getReference(0).toString();
        if (array->size() > 1)
            result.unit = array->getReference(1).toString();
    }
    return result;
}
} // namespace Orvane

#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// The text form of a control value: the number as text (or a word such as "OFF") and the unit shown after
// it, empty for unit-less conversions.
struct ValueUnit
{
    juce::String value;
    juce::String unit;

    bool operator==(const ValueUnit& other) const { return value == other.value && unit == other.unit; }
    bool operator!=(const ValueUnit& other) const { return !(*this == other); }
};

// The array [value, unit] that scripts see.
juce::var valueUnitToVar(const ValueUnit& valueUnit);

// The inverse for script results: texts of elements 0 and 1 of an array, each empty when missing; anything
// that is not an array gives two empty texts.
ValueUnit varToValueUnit(const juce::var& value);
} // namespace Orvane

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>

// Small helpers over juce::var values and short texts: property-change messages, merging and comparing value
// trees, text predicates of list filters, typed settings read from property objects, byte-size and version
// texts, value ramps and a text similarity measure.
namespace Orvane
{
// The message by which screens and SVG classes describe a change: an object with the properties "target",
// "property" and "value", in that order.
juce::var makePropertyChangeObject(const juce::String& target, const juce::String& property, const juce::var& value);
juce::var makePropertyChange(const juce::String& target, const juce::String& property, const juce::var& value);

// A counted reference to the object, or to a new empty object when null.
juce::DynamicObject::Ptr makeDynamicObject(juce::DynamicObject* object = nullptr);

// The value with the number added: appended to an array (the array is shared with the caller's copies, as
// juce::var arrays are), an int becomes [int, number], anything else becomes the number.
juce::var appendIntToVar(juce::var value, int number);

// How arrays merge.
enum MergeMode
{
    mergeReplace = 0,   // the target becomes a copy of the source
    mergeOverwrite = 1, // element i of the source replaces element i of the target; the rest is appended
    mergeAppend = 2,    // the source's elements are appended
};

// Merges the source into the target: objects property by property (recursively), arrays by the mode, and
// a target that is neither becomes the source. A void source changes nothing, a non-object source leaves an
// object target alone, and a non-array source is appended to an array target.
void mergeVars(juce::var& target, const juce::var& source, int mode);
void mergeObjects(juce::DynamicObject& target, juce::DynamicObject& source, int mode);
void mergeArrays(juce::Array<juce::var>& target, juce::Array<juce::var> source, int mode);

// Deep comparison: doubles within the tolerance, mixed numbers as integers, numbers and texts as doubles
// (a text by its leading number), arrays element by element and objects property by property.
bool varsEqual(const juce::var& a, const juce::var& b, double tolerance);
// Strict deep comparison: the same kinds with equal values, arrays element by element and objects property by
// property.
bool varsIdentical(const juce::var& a, const juce::var& b);

// Text predicates of the list filters, all ignoring case. For an array: equals and starts-with test its first
// element, ends-with its last, contains any element, each for equality.
bool varEqualsText(const juce::var& value, const juce::String& text);
bool varStartsWithText(const juce::var& value, const juce::String& text);
bool varEndsWithText(const juce::var& value, const juce::String& text);
bool varContainsText(const juce::var& value, const juce::String& text);

// "true", "yes", "x" and "false", "no", "o" ignoring case; any other text is true from 0.5 up.
bool parseBoolText(const juce::String& text);

// A setting's value, converted when it is a text of one of these forms (trimmed): "{expression}" the value of
// the script expression (void when it fails), ":<note name>" the MIDI note number with middle C as C4,
// "$<hex digits>" the hexadecimal number. Anything else is returned as it is.
juce::var valueFromText(const juce::var& value);

// Typed settings read from a property object: the property (the target's current value when it is missing),
// through valueFromText, converted to the target's type. The index form takes element index modulo the
// length when the property is a non-empty array.
void readBool(bool& target, const juce::var& source, const juce::Identifier& name);
void readInt(int& target, const juce::var& source, const juce::Identifier& name);
void readFloat(float& target, const juce::var& source, const juce::Identifier& name);
void readDouble(double& target, const juce::var& source, const juce::Identifier& name);
void readString(juce::String& target, const juce::var& source, const juce::Identifier& name);
void readVar(juce::var& target, const juce::var& source, const juce::Identifier& name);
void readBool(bool& target, const juce::var& source, const juce::Identifier& name, unsigned index);
void readInt(int& target, const juce::var& source, const juce::Identifier& name, unsigned index);
void readFloat(float& target, const juce::var& source, const juce::Identifier& name, unsigned index);
void readDouble(double& target, const juce::var& source, const juce::Identifier& name, unsigned index);
void readString(juce::String& target, const juce::var& source, const juce::Identifier& name, unsigned index);
void readVar(juce::var& target, const juce::var& source, const juce::Identifier& name, unsigned index);

// "1.5 KB": the size in steps of 1024 ("bytes" up to 1024, then "KB" .. "EB"), the number cut to at most
// maxCharacters characters (its integer part when that alone is longer); 0 or less: six significant digits.
juce::String bytesToText(std::uint64_t bytes, int maxCharacters);
// The unit text and the scaled value of bytesToText.
std::pair<juce::String, double> scaleBytes(std::uint64_t bytes);

// Versions packed into 32 bits, the first part in the top byte.
using PackedVersion = std::uint32_t;

// The parts of a version text split at "," and ".", trimmed, empty parts removed.
juce::StringArray splitVersionText(const juce::String& text);
juce::String versionToText(PackedVersion version);
// The first four parts shifted into their bytes; parts are not limited to 0..255, so a larger part spills
// into the neighbouring byte.
PackedVersion parseVersionText(const juce::String& text);
// Exactly three parts, each only digits and below 256.
bool isValidVersionText(const juce::String& text);
// At least four parts, the third at least 100.
bool isExtendedVersionText(const juce::String& text);

// Reads the decimal digits at the cursor and moves it past them; wraps on overflow; 0 when there is none.
std::uint32_t readDecimal(juce::CharPointer_UTF8& cursor);

// Sets up a ramp from current to target over the given steps: 0 steps jump; 1 step, a flat curve
// (|curve| < 0.2) or a tiny distance ramp linearly (factor is the increment per step); otherwise the value
// after n steps is asymptote - offset * factor^n.
void setupRamp(int steps, float& current, float& asymptote, float& offset, float& factor, float target, float curve);

// The Jaccard index of the two texts' sets of distinct bytes; 0 when either set or their intersection is
// empty.
double characterSimilarity(const char* a, const char* b);
} // namespace Orvane

/*
 * Builds, merges, compares and reads juce::var values, and converts byte sizes, version texts,
 * digits and ramp settings. mergeVars and mergeObjects call each other to descend through nested
 * objects and hand arrays to mergeArrays, which descends no further. The read functions go through
 * readSetting, which looks up a property, picks an array element if asked, resolves special text
 * with valueFromText and converts the result. Parsing and checking versions both rest on
 * splitVersionText, so they agree on what counts as a part.
 */
#include "orvane/foundation/ValueHelpers.h"

#include "orvane/foundation/NoteNames.h"
#include "orvane/foundation/ScriptEngine.h"

#include <bitset>
#include <cmath>

namespace Orvane
{
juce::var makePropertyChangeObject(const juce::String& target, const juce::String& property, const juce::var& value)
{
    // Made once: an identifier made from text looks the text up in JUCE's locked global pool every time, and
    // lists make these objects by the thousand.
    static const juce::Identifier targetKey("target"), propertyKey("property"), valueKey("value");
    // The var returned below holds a counted reference to this object, so nothing has to delete
    // it.
    auto* object = new juce::DynamicObject();
    object->setProperty(targetKey, target);
    object->setProperty(propertyKey, property);
    object->setProperty(valueKey, value);
    return juce::var(object);
}

juce::var makePropertyChange(const juce::String& target, const juce::String& property, const juce::var& value)
{
    return makePropertyChangeObject(target, property, value);
}

// The result is never null: a null argument is replaced by a new empty object. An object passed in
// is shared through its reference count, not copied.
juce::DynamicObject::Ptr makeDynamicObject(juce::DynamicObject* object)
{
    return juce::DynamicObject::Ptr(object != nullptr ? object : new juce::DynamicObject());
}

// An array grows by one element, an int becomes a pair (3 and 5 give [3, 5]), and other types,
// int64 included, are dropped in favour of the number. Copies of an array var share one
// reference-counted array, so the caller's array grows too although value is passed by value.
juce::var appendIntToVar(juce::var value, int number)
{
    if (value.isArray())
    {
        value.append(number);
        return value;
    }
    if (value.isInt())
    {
        juce::Array<juce::var> pair;
        pair.add(value);
        pair.add(number);
        return juce::var(std::move(pair));
    }
    return number;
}

// The type of the target decides. An object takes in only another object and ignores other
// sources; an array merges with an array and appends a single value; anything else is replaced. A
// void source changes nothing. Objects and arrays assigned this way are shared with the source,
// not cloned.
void mergeVars(juce::var& target, const juce::var& source, int mode)
{
    if (source.isVoid())
        return;
    if (auto* targetObject = target.getDynamicObject())
    {
        if (auto* sourceObject = source.getDynamicObject())
            mergeObjects(*targetObject, *sourceObject, mode);
        return;
    }
    if (auto* targetArray = target.getArray())
    {
        if (const auto* sourceArray = source.getArray())
            mergeArrays(*targetArray, *sourceArray, mode);
        else
            targetArray->add(source);
        return;
    }
    target = source;
}

// Properties found on one side only are kept or added; those on both sides are merged in place.
// With mergeAppend, {a: 1, b: [1]} and {b: [2], c: 3} give {a: 1, b: [1, 2], c: 3}. The mode
// matters only for arrays met on the way.
void mergeObjects(juce::DynamicObject& target, juce::DynamicObject& source, int mode)
{
    // A copy of the source's properties, so merging an object into itself sees a stable list.
    const juce::NamedValueSet sourceProperties = source.getProperties();
    for (const auto& property : sourceProperties)
    {
        if (auto* existing = target.getProperties().getVarPointer(property.name))
            mergeVars(*existing, property.value, mode);
        else
            target.setProperty(property.name, property.value);
    }
}

// For target [1, 2, 3] and source [9], mergeReplace gives [9], mergeOverwrite [9, 2, 3] and
// mergeAppend [1, 2, 3, 9]. Elements are replaced whole, even when both are objects. An unknown
// mode leaves the target alone.
void mergeArrays(juce::Array<juce::var>& target, juce::Array<juce::var> source, int mode)
{
    // The source is a copy: merging an array into itself must not grow what it walks through.
    switch (mode)
    {
    case mergeReplace: target = source; break;
    case mergeOverwrite:
        for (int i = 0; i < source.size(); ++i)
        {
            if (i < target.size())
                target.set(i, source.getReference(i));
            else
                target.add(source.getReference(i));
        }
        break;
    case mergeAppend: target.addArray(source); break;
    default: break;
    }
}

namespace
{
bool isNumber(const juce::var& v) { return v.isBool() || v.isInt() || v.isInt64() || v.isDouble(); }

// Arrays element by element and objects property by property (the same number of properties), each pair by
// `same`; false for anything else.
template <typename Same>
bool sameElements(const juce::var& a, const juce::var& b, Same&& same)
{
    if (const auto* arrayA = a.getArray())
    {
        const auto* arrayB = b.getArray();
        if (arrayB == nullptr || arrayA->size() != arrayB->size())
            return false;
        for (int i = 0; i < arrayA->size(); ++i)
            if (!same(arrayA->getReference(i), arrayB->getReference(i)))
                return false;
        return true;
    }
    if (auto* objectA = a.getDynamicObject())
    {
        auto* objectB = b.getDynamicObject();
        // The loop below looks up only the names of a, so the counts are compared first. The order
        // of the properties does not matter.
        if (objectB == nullptr || objectA->getProperties().size() != objectB->getProperties().size())
            return false;
        for (const auto& property : objectA->getProperties())
            if (!same(property.value, objectB->getProperty(property.name)))
                return false;
        return true;
    }
    return false;
}
} // namespace

// Loose comparison; the order of the checks decides which rule a pair falls under. Undefined
// equals nothing, not even undefined. Two doubles match when they differ by strictly less than the
// tolerance, which also reaches values nested in arrays and objects through the recursion at the
// end.
bool varsEqual(const juce::var& a, const juce::var& b, double tolerance)
{
    if (a.isVoid() && b.isVoid())
        return true;
    if (a.isUndefined() || b.isUndefined())
        return false;
    if (a.isString() && b.isString())
        return a == b;
    if (a.isDouble() && b.isDouble())
        return std::abs(static_cast<double>(a) - static_cast<double>(b)) < tolerance;
    // Mixed number types are compared as 64-bit integers without the tolerance: true equals 1, and
    // int 2 equals double 2.7 because the fraction is dropped.
    if (isNumber(a) && isNumber(b))
        return static_cast<juce::int64>(a) == static_cast<juce::int64>(b);
    // Pairs of two texts or two numbers were settled above, so one side is text here and is read
    // as a number: "0.5" equals 0.5. Text without a leading number reads as 0.
    if ((isNumber(a) || a.isString()) && (isNumber(b) || b.isString()))
        return static_cast<double>(a) == static_cast<double>(b);

    const auto isTextLike = [](const juce::var& v) { return v.isString() || v.isBinaryData() || v.isMethod(); };
    if (isTextLike(a) && isTextLike(b))
        return a == b;
    if (a.equalsWithSameType(b))
        return true;
    return sameElements(a, b,
                        [tolerance](const juce::var& x, const juce::var& y) { return varsEqual(x, y, tolerance); });
}

// Strict comparison: the types must match too, so int 1 differs from double 1.0. Passing the
// function itself to sameElements applies the same rule at each nested level.
bool varsIdentical(const juce::var& a, const juce::var& b)
{
    if (a.isArray() || a.getDynamicObject() != nullptr)
        return sameElements(a, b, varsIdentical);
    return !b.isArray() && b.getDynamicObject() == nullptr && a.equalsWithSameType(b);
}

namespace
{
// An empty array reads as an empty text.
juce::String firstText(const juce::Array<juce::var>& array) { return array.getFirst().toString(); }
juce::String lastText(const juce::Array<juce::var>& array) { return array.getLast().toString(); }
} // namespace

bool varEqualsText(const juce::var& value, const juce::String& text)
{
    if (const auto* array = value.getArray())
        return firstText(*array).equalsIgnoreCase(text);
    return value.toString().equalsIgnoreCase(text);
}

// A plain value is tested by prefix, but an array by its whole first element: "abc" starts with
// "ab", while ["abc", "d"] starts with "abc" and not with "ab". varEndsWithText does the same with
// the last element.
bool varStartsWithText(const juce::var& value, const juce::String& text)
{
    if (const auto* array = value.getArray())
        return firstText(*array).equalsIgnoreCase(text);
    return value.toString().startsWithIgnoreCase(text);
}

bool varEndsWithText(const juce::var& value, const juce::String& text)
{
    if (const auto* array = value.getArray())
        return lastText(*array).equalsIgnoreCase(text);
    return value.toString().endsWithIgnoreCase(text);
}

// An array needs one element equal to the whole text; a plain value only has to contain it
// somewhere.
bool varContainsText(const juce::var& value, const juce::String& text)
{
    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            if (element.toString().equalsIgnoreCase(text))
                return true;
        return false;
    }
    return value.toString().containsIgnoreCase(text);
}

// Text that is none of the words is read as a number with the threshold at 0.5: "1" is true, "0.4"
// is false, and "on" is false because it reads as 0.
bool parseBoolText(const juce::String& text)
{
    for (const char* word : { "true", "yes", "x" })
        if (text.equalsIgnoreCase(word))
            return true;
    for (const char* word : { "false", "no", "o" })
        if (text.equalsIgnoreCase(word))
            return false;
    return text.getDoubleValue() >= 0.5;
}

// Resolves three text forms: "{...}" is evaluated as a script expression, ":" introduces a note
// name and "$" a hexadecimal number. A failing expression gives void, while an unreadable note or
// hex text comes back unchanged. Trimming serves only the recognition; other text is returned with
// its spaces.
juce::var valueFromText(const juce::var& value)
{
    if (!value.isString())
        return value;
    const auto text = value.toString().trim();

    if (text.length() >= 2 && text.startsWithChar('{') && text.endsWithChar('}'))
    {
        // A new engine for each evaluation, so no declarations carry over from one expression to
        // the next.
        ScriptEngine engine;
        juce::String error;
        const auto result = engine.evaluate(text.substring(1, text.length() - 1), &error);
        return error.isEmpty() ? result : juce::var();
    }
    if (text.startsWithChar(':'))
    {
        const int note = noteNameToNumber(text.substring(1), true);
        return note >= 0 ? juce::var(note) : value;
    }
    if (text.startsWithChar('$'))
    {
        // "$7F" gives 127. The result is a signed 32-bit int, so "$FFFFFFFF" gives -1.
        if (text.toLowerCase().containsOnly("$0123456789abcdef"))
            return text.substring(1).getHexValue32();
        return value;
    }
    return value;
}

namespace
{
// The target's current value is the default, so a missing property, or a source that is no object,
// falls back to it. With an index, a non-empty array is read cyclically: index 5 in three elements
// takes 5 % 3 = 2, the last one. A failed "{...}" expression arrives as void, so a number becomes
// 0 and a text empty instead of keeping the old value.
template <typename Target, typename Convert>
void readSetting(Target& target, const juce::var& source, const juce::Identifier& name, const unsigned* index,
                 Convert convert)
{
    auto v = source.getProperty(name, juce::var(target));
    if (index != nullptr)
        if (const auto* array = v.getArray(); array != nullptr && !array->isEmpty())
            v = array->getReference(static_cast<int>(*index % static_cast<unsigned>(array->size())));
    target = convert(valueFromText(v));
}

bool toBool(const juce::var& v) { return static_cast<bool>(v); }
int toInt(const juce::var& v) { return static_cast<int>(v); }
float toFloat(const juce::var& v) { return static_cast<float>(v); }
double toDouble(const juce::var& v) { return static_cast<double>(v); }
juce::String toText(const juce::var& v) { return v.toString(); }
juce::var toVar(const juce::var& v) { return v; }
} // namespace

using Name = juce::Identifier;

void readBool(bool& t, const juce::var& s, const Name& n) { readSetting(t, s, n, nullptr, toBool); }
void readInt(int& t, const juce::var& s, const Name& n) { readSetting(t, s, n, nullptr, toInt); }
void readFloat(float& t, const juce::var& s, const Name& n) { readSetting(t, s, n, nullptr, toFloat); }
void readDouble(double& t, const juce::var& s, const Name& n) { readSetting(t, s, n, nullptr, toDouble); }
void readString(juce::String& t, const juce::var& s, const Name& n) { readSetting(t, s, n, nullptr, toText); }
void readVar(juce::var& t, const juce::var& s, const Name& n) { readSetting(t, s, n, nullptr, toVar); }

void readBool(bool& t, const juce::var& s, const Name& n, unsigned i) { readSetting(t, s, n, &i, toBool); }
void readInt(int& t, const juce::var& s, const Name& n, unsigned i) { readSetting(t, s, n, &i, toInt); }
void readFloat(float& t, const juce::var& s, const Name& n, unsigned i) { readSetting(t, s, n, &i, toFloat); }
void readDouble(double& t, const juce::var& s, const Name& n, unsigned i) { readSetting(t, s, n, &i, toDouble); }
void readString(juce::String& t, const juce::var& s, const Name& n, unsigned i) { readSetting(t, s, n, &i, toText); }
void readVar(juce::var& t, const juce::var& s, const Name& n, unsigned i) { readSetting(t, s, n, &i, toVar); }

namespace
{
// Ordered by powers of 1024; scaleBytes uses its count of divisions as the index, and its limit of
// 6 must stay the last index here.
const char* const byteUnits[] = { "bytes", "KB", "MB", "GB", "TB", "PB", "EB" };
} // namespace

std::pair<juce::String, double> scaleBytes(std::uint64_t bytes)
{
    double x = static_cast<double>(bytes);
    int unit = 0;
    // Both comparisons are strict, so exact limits stay in the smaller unit: 1024 is "1024 bytes"
    // and 1048576 is 1024 KB. 1536 becomes 1.5 KB.
    if (bytes > 1024)
    {
        x /= 1024.0;
        unit = 1;
        while (x > 1024.0 && unit < 6)
        {
            x /= 1024.0;
            ++unit;
        }
    }
    return { byteUnits[unit], x };
}

// The limit counts the characters of the number alone, without the unit; zero or less means no
// limit. Digits are cut, not rounded, and the integer part is never shortened: 126720 bytes are
// 123.75 KB, which a limit of 4 cuts to "123." and then "123", and a limit of 2 also shows as "123
// KB".
juce::String bytesToText(std::uint64_t bytes, int maxCharacters)
{
    const auto [unit, x] = scaleBytes(bytes);
    juce::String number;
    if (maxCharacters <= 0)
    {
        number = juce::String(x);
    }
    else
    {
        const auto integerPart = juce::String(static_cast<std::uint64_t>(x));
        if (integerPart.length() > maxCharacters)
        {
            number = integerPart;
        }
        else
        {
            number = juce::String(x).substring(0, maxCharacters);
            if (number.endsWithChar('.'))
                number = number.dropLastCharacters(1);
        }
    }
    return number + " " + unit;
}

juce::StringArray splitVersionText(const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens(text, ",.", "");
    // Trimming comes first so that parts made only of spaces are removed as empty too. "1..2"
    // therefore has two parts.
    parts.trim();
    parts.removeEmptyStrings();
    return parts;
}

juce::String versionToText(PackedVersion version)
{
    return juce::String((version >> 24) & 0xffu) + "." + juce::String((version >> 16) & 0xffu) + "."
           + juce::String((version >> 8) & 0xffu) + "." + juce::String(version & 0xffu);
}

PackedVersion parseVersionText(const juce::String& text)
{
    const auto parts = splitVersionText(text);
    PackedVersion version = 0;
    for (int i = 0; i < 4; ++i)
    {
        const auto part = static_cast<PackedVersion>(parts[i].getIntValue());
        version |= part << (8 * (3 - i));
    }
    return version;
}

bool isValidVersionText(const juce::String& text)
{
    const auto parts = splitVersionText(text);
    if (parts.size() != 3)
        return false;
    for (const auto& part : parts)
    {
        if (!part.containsOnly("0123456789"))
            return false;
        // Read without wrapping, so a part of ten or more digits is never taken for a small number.
        const auto digits = part.trimCharactersAtStart("0");
        // Leading zeros do not count, so "007" passes as 7, and "000" leaves an empty text that
        // reads as 0.
        if (digits.length() > 3 || digits.getIntValue() >= 256)
            return false;
    }
    return true;
}

bool isExtendedVersionText(const juce::String& text)
{
    const auto parts = splitVersionText(text);
    return parts.size() >= 4 && parts[2].getIntValue() >= 100;
}

// Moves the caller's cursor past the digits and leaves it on the first other character, which may
// be the terminating zero. Without a digit it returns 0 and the cursor stays put. Numbers beyond
// 32 bits wrap around.
std::uint32_t readDecimal(juce::CharPointer_UTF8& cursor)
{
    std::uint32_t value = 0;
    while (*cursor >= '0' && *cursor <= '9')
    {
        value = value * 10u + static_cast<std::uint32_t>(*cursor - '0');
        ++cursor;
    }
    return value;
}

// Prepares a ramp from current to target. In the curved case the value after k steps is asymptote
// - offset * factor^k, which starts at current and reaches target at k = steps. From 0 to 1 with
// curve -2 and 10 steps, offset and asymptote are about 1.157 and factor is about 0.819. Only the
// case of zero steps changes current, jumping straight to the target.
void setupRamp(int steps, float& current, float& asymptote, float& offset, float& factor, float target, float curve)
{
    const float distance = target - current;
    if (steps == 0)
    {
        asymptote = 0.0f;
        offset = 0.0f;
        factor = 0.0f;
        current = target;
        return;
    }
    // Here factor is an amount to add per step, not a multiplier: 0 to 1 in 4 steps gives 0.25.
    // Small curves must take this way, since 1 - exp(curve) below approaches 0 and is exactly 0
    // for curve 0.
    if (steps == 1 || std::abs(curve) < 0.2f || std::abs(distance) < 0.001f)
    {
        asymptote = 0.0f;
        offset = 0.0f;
        factor = distance / static_cast<float>(steps);
        return;
    }
    offset = distance / (1.0f - std::exp(curve));
    asymptote = offset + current;
    factor = std::exp(curve / static_cast<float>(steps));
}

// Shared distinct bytes divided by the distinct bytes of both texts; order and repetition do not
// count. "abc" and "abd" share 2 of 4, which gives 0.5. Upper and lower case differ.
double characterSimilarity(const char* a, const char* b)
{
    std::bitset<256> setA, setB;
    // A null pointer counts as an empty text. The cast keeps bytes above 127 from becoming
    // negative where char is signed, which would put the index outside the set.
    for (const char* p = a; p != nullptr && *p != 0; ++p)
        setA.set(static_cast<unsigned char>(*p));
    for (const char* p = b; p != nullptr && *p != 0; ++p)
        setB.set(static_cast<unsigned char>(*p));
    const auto common = (setA & setB).count();
    const auto all = (setA | setB).count();
    // Returning here also avoids 0 / 0 for two empty texts, which therefore score 0 and not 1.
    if (setA.none() || setB.none() || common == 0)
        return 0.0;
    return static_cast<double>(common) / static_cast<double>(all);
}
} // namespace Orvane

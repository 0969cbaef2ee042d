/*
 * Checks the free functions on juce::var, text, version numbers, byte counts and ramps against
 * literal expected results. Nested values are written as JSON text, parsed by the first helper
 * below, passed to the function and printed again by the second, so that a whole tree is compared
 * as one string. The larger rule sets stand in tables whose loops use EXPECT and stream the input
 * or a label, so one failing row does not hide the rows after it. The tests share no variables and
 * can run in any order.
 */
#include "orvane/foundation/ValueHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orvane;

namespace
{
// The parser takes an object or an array at the top level and gives a void var for text it cannot
// parse, so single numbers and texts have to be built as juce::var directly.
juce::var json(const char* text) { return juce::JSON::parse(text); }

// The true asks for a single line. Properties print in the order in which they were added, so two
// objects with equal content in a different order give different texts.
juce::String toJSON(const juce::var& value) { return juce::JSON::toString(value, true); }
} // namespace

TEST(ValueHelpersTest, PropertyChangeHoldsTargetPropertyAndValueInOrder)
{
    const auto change = makePropertyChange("gain", "value", 0.5);
    auto* object = change.getDynamicObject();
    ASSERT_NE(object, nullptr);
    const auto& properties = object->getProperties();
    // An ASSERT, because the names below are read by index and need all three entries to exist.
    ASSERT_EQ(properties.size(), 3);
    EXPECT_EQ(properties.getName(0).toString(), "target");
    EXPECT_EQ(properties.getName(1).toString(), "property");
    EXPECT_EQ(properties.getName(2).toString(), "value");
    EXPECT_EQ(change["target"].toString(), "gain");
    EXPECT_EQ(change["property"].toString(), "value");
    EXPECT_DOUBLE_EQ(static_cast<double>(change["value"]), 0.5);
    // A juce::var shares its object by reference, so two changes built on one object would alter
    // each other. Both temporaries live until the comparison is done, so the second object cannot
    // reuse the address of the first.
    EXPECT_NE(makePropertyChange("a", "b", 1).getDynamicObject(), makePropertyChange("a", "b", 1).getDynamicObject());
}

TEST(ValueHelpersTest, MakeDynamicObjectAndAppendInt)
{
    auto* given = new juce::DynamicObject();
    EXPECT_EQ(makeDynamicObject(given).get(), given);
    const auto fresh = makeDynamicObject(nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getProperties().size(), 0);

    EXPECT_EQ(toJSON(appendIntToVar(json("[1, 2]"), 3)), "[1, 2, 3]");
    EXPECT_EQ(toJSON(appendIntToVar(juce::var(7), 3)), "[7, 3]");
    // The old text is dropped and the result is the bare number, not the array [3]. Void and
    // double inputs below go the same way.
    EXPECT_EQ(toJSON(appendIntToVar(juce::var("x"), 3)), "3");
    EXPECT_EQ(toJSON(appendIntToVar(juce::var(), 3)), "3");
    EXPECT_EQ(toJSON(appendIntToVar(juce::var(1.5), 3)), "3") << "only an int becomes a pair";
}

TEST(ValueHelpersTest, MergeModesOnNestedObjects)
{
    struct Case
    {
        int mode;
        const char* expected;
    };
    // The modes differ just in how the array a is treated: overwrite puts 9 over index 0 and keeps
    // 2 and 3, append adds 9 at the end, replace leaves [9] alone. Mode 7 is none of the named
    // ones and leaves the array as it was, yet the new property c still arrives.
    const Case cases[] = {
        { mergeOverwrite, R"({"a": [9, 2, 3], "b": 1, "c": 2})" },
        { mergeAppend, R"({"a": [1, 2, 3, 9], "b": 1, "c": 2})" },
        { mergeReplace, R"({"a": [9], "b": 1, "c": 2})" },
        { 7, R"({"a": [1, 2, 3], "b": 1, "c": 2})" },
    };
    for (const auto& c : cases)
    {
        // Parsed anew for each mode, because mergeVars changes its target in place.
        auto target = json(R"({"a": [1, 2, 3], "b": 1})");
        mergeVars(target, json(R"({"a": [9], "c": 2})"), c.mode);
        // The expected text is parsed and printed again, so its spacing does not matter, but the
        // order of its properties does: c has to come after a and b.
        EXPECT_EQ(toJSON(target), toJSON(json(c.expected))) << c.mode;
    }

    // Overwrite keeps target elements beyond the source and appends source elements beyond the target.
    auto shortTarget = json("[1]");
    mergeVars(shortTarget, json("[7, 8, 9]"), mergeOverwrite);
    EXPECT_EQ(toJSON(shortTarget), "[7, 8, 9]");

    // Nested objects merge property by property; elements are copied, not merged.
    auto nested = json(R"({"o": {"x": 1, "y": {"z": 1}}, "list": [{"k": 1}]})");
    mergeVars(nested, json(R"({"o": {"y": {"w": 2}}, "list": [{"m": 2}]})"), mergeOverwrite);
    // Merging the list elements would have given {"k": 1, "m": 2}; copying leaves just {"m": 2}.
    // In o, by contrast, x and z survive and w joins z.
    EXPECT_EQ(toJSON(nested), toJSON(json(R"({"o": {"x": 1, "y": {"z": 1, "w": 2}}, "list": [{"m": 2}]})")));
}

TEST(ValueHelpersTest, MergeOfMismatchedKinds)
{
    auto array = json("[1]");
    // Even the replace mode keeps the 1 here, as the source is not an array.
    mergeVars(array, juce::var("two"), mergeReplace);
    EXPECT_EQ(toJSON(array), R"([1, "two"])") << "a non-array source is appended";

    auto number = juce::var(5);
    mergeVars(number, json(R"({"a": 1})"), mergeAppend);
    EXPECT_EQ(toJSON(number), R"({"a": 1})") << "anything merged into a number replaces it";

    auto object = json(R"({"a": 1})");
    mergeVars(object, json("[1, 2]"), mergeAppend);
    mergeVars(object, juce::var(3), mergeAppend);
    EXPECT_EQ(toJSON(object), R"({"a": 1})") << "a non-object source leaves an object alone";

    auto untouched = json("[1]");
    mergeVars(untouched, juce::var(), mergeAppend);
    EXPECT_EQ(toJSON(untouched), "[1]") << "a void source changes nothing";
}

TEST(ValueHelpersTest, MergingAValueIntoItselfEnds)
{
    auto array = json("[1, 2]");
    // Target and source are the same var, so a loop that asks for the source's length again on
    // each turn would chase its own growing end. The two original elements must be added once.
    mergeVars(array, array, mergeAppend);
    EXPECT_EQ(toJSON(array), "[1, 2, 1, 2]");

    auto object = json(R"({"a": [1]})");
    // The same hazard one level down: the inner array [1] is both the target and the source of the
    // nested merge.
    mergeVars(object, object, mergeAppend);
    EXPECT_EQ(toJSON(object), R"({"a": [1, 1]})");
}

TEST(ValueHelpersTest, VarsEqualRules)
{
    juce::var undefined = juce::var::undefined();
    // Two bytes without the terminating zero. Each juce::var made from the block holds its own
    // copy, so the equal case below compares contents and not addresses.
    juce::MemoryBlock block("ab", 2);
    struct Case
    {
        juce::var a, b;
        double tolerance;
        bool equal;
        const char* what;
    };
    // Two texts compare exactly, while a text against a number is read as a number, so "abc"
    // counts as 0. The tolerance is for doubles and is handed down into nested arrays: 2.0 and
    // 2.01 differ by 0.01, which 0.1 allows. Objects of the same size are compared by name, and a
    // name that is missing on the other side reads as void. That makes {"a": 1} differ from {"b":
    // 1}, but {"a": null} equal to {"b": null}.
    const Case cases[] = {
        { juce::var(), juce::var(), 0.0, true, "both void" },
        { undefined, undefined, 0.0, false, "undefined never equals" },
        { juce::var(), undefined, 0.0, false, "void and undefined" },
        { "abc", "abc", 0.0, true, "same text" },
        { "abc", "ABC", 0.0, false, "texts compare exactly" },
        { 1.0, 1.05, 0.1, true, "doubles within the tolerance" },
        { 1.0, 1.2, 0.1, false, "doubles beyond the tolerance" },
        { 1.5, 1, 0.0, true, "a double truncates against an int" },
        { juce::var(true), 1, 0.0, true, "bool and int" },
        { juce::var(juce::int64(5)), 5, 0.0, true, "int64 and int" },
        { "abc", 0, 0.0, true, "text by its leading number" },
        { "1", 1, 0.0, true, "numeric text" },
        { "1.5", 1.5, 0.0, true, "text and double as doubles" },
        { "2", 1, 0.0, false, "different numbers" },
        { juce::var(block), juce::var(block), 0.0, true, "equal memory blocks" },
        { json("[]"), json("[]"), 0.0, true, "empty arrays" },
        { json("[1, [2.0, \"x\"]]"), json("[1, [2.01, \"x\"]]"), 0.1, true, "nested arrays with tolerance" },
        { json("[1, 2]"), json("[1]"), 0.0, false, "arrays of different length" },
        { json("[1]"), juce::var(1), 0.0, false, "array and number" },
        { json(R"({"a": 1, "b": [1]})"), json(R"({"b": [1], "a": 1.0})"), 0.0, true, "objects in any order" },
        { json(R"({"a": 1})"), json(R"({"a": 1, "b": 2})"), 0.0, false, "objects of different size" },
        { json(R"({"a": 1})"), json(R"({"b": 1})"), 0.0, false, "a missing name reads as void" },
        { json(R"({"a": null})"), json(R"({"b": null})"), 0.0, true, "void against a missing name" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(varsEqual(c.a, c.b, c.tolerance), c.equal) << c.what;
}

TEST(ValueHelpersTest, VarsIdenticalComparesStrictlyAtEveryDepth)
{
    // The pairs "1" with 1 and true with 1 are equal for varsEqual in the test above; here the
    // kinds must match as well as the values. There is no tolerance argument.
    const struct
    {
        juce::var a, b;
        bool identical;
        const char* what;
    } cases[] = {
        { "1.5 GB", "1.5 MB", false, "texts with the same leading number" },
        { "1", 1, false, "a numeric text and a number" },
        { juce::var(true), 1, false, "bool and int" },
        { 2.0, 2.0, true, "equal doubles" },
        { json(R"({"a": [1, {"b": "x"}], "c": true})"), json(R"({"c": true, "a": [1, {"b": "x"}]})"), true,
          "nested objects in any order" },
        { json(R"({"a": [1, {"b": "x"}]})"), json(R"({"a": [1, {"b": "y"}]})"), false, "a text deep inside" },
        { json("[1, 2]"), json("[1, 2, 3]"), false, "arrays of different length" },
        { json("[1]"), juce::var(1), false, "array and number" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(varsIdentical(c.a, c.b), c.identical) << c.what;
        // The swapped call catches a comparison that walks just one side: everything in [1, 2] is
        // also found in [1, 2, 3], so the difference would show in one direction and stay hidden
        // in the other.
        EXPECT_EQ(varsIdentical(c.b, c.a), c.identical) << c.what << " (swapped)";
    }
}

TEST(ValueHelpersTest, TextPredicates)
{
    // With an array, equality and starts-with look at the first element, ends-with at the last one
    // and contains at all of them. Case is ignored, and a part of an element such as "alp" or
    // "bet" does not match.
    const auto list = json(R"(["Alpha", "beta", "Gamma"])");
    const auto empty = json("[]");

    EXPECT_TRUE(varEqualsText("Kick", "kick"));
    EXPECT_FALSE(varEqualsText("Kick 2", "kick"));
    EXPECT_TRUE(varEqualsText(list, "ALPHA"));
    EXPECT_FALSE(varEqualsText(list, "beta"));
    // Without a first element an empty array passes as empty text here, although at the end of
    // this test it does not contain an empty text.
    EXPECT_TRUE(varEqualsText(empty, ""));
    // A number is compared by its text form.
    EXPECT_TRUE(varEqualsText(12, "12"));

    EXPECT_TRUE(varStartsWithText("Kick 2", "KICK"));
    EXPECT_TRUE(varStartsWithText(list, "alpha"));
    EXPECT_FALSE(varStartsWithText(list, "alp")) << "an array's first element must equal the text";

    EXPECT_TRUE(varEndsWithText("Snare.wav", ".WAV"));
    EXPECT_TRUE(varEndsWithText(list, "gamma"));
    EXPECT_FALSE(varEndsWithText(list, "alpha"));

    EXPECT_TRUE(varContainsText("Big Room Kick", "room"));
    EXPECT_TRUE(varContainsText(list, "BETA"));
    EXPECT_FALSE(varContainsText(list, "bet"));
    EXPECT_FALSE(varContainsText(empty, ""));
}

TEST(ValueHelpersTest, ParseBoolText)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    // Apart from words such as true, YES and x, the leading number decides, with the limit at 0.5:
    // "0.49" is false and "0.5" true. "1 apple" reads as 1, "abc" and the empty text as 0, and
    // "-1" lies below the limit.
    const Case cases[] = { { "true", true },   { "YES", true },    { "x", true },  { "X", true },
                           { "False", false }, { "no", false },    { "O", false }, { "0.49", false },
                           { "0.5", true },    { "", false },      { "2", true },  { "abc", false },
                           { "-1", false },    { "1 apple", true } };
    for (const auto& c : cases)
        EXPECT_EQ(parseBoolText(c.text), c.expected) << "\"" << c.text << "\"";
}

TEST(ValueHelpersTest, ValueFromTextEvaluatesBraceExpressions)
{
    // The == of juce::var accepts an int and a double of the same value, so this does not fix the
    // type of the result.
    EXPECT_EQ(valueFromText("{1+2}"), juce::var(3));
    // Blanks around the braces are ignored. The cast drops the fraction, so a result slightly
    // below 440 would fail.
    EXPECT_EQ(static_cast<int>(valueFromText("  {Orvane.m2f(69)} ")), 440);
    // Without the outer braces the script is {a:5}, which JavaScript can read as a block with a
    // label. Put in parentheses it can only be an object literal.
    EXPECT_EQ(valueFromText("{{a:5}}")["a"], juce::var(5)) << "an object literal through the parenthesis retry";
    // A closed pair of braces that yields nothing gives void, whereas the unclosed "{1" below is
    // no expression and comes back as plain text.
    EXPECT_TRUE(valueFromText("{1 +}").isVoid());
    EXPECT_TRUE(valueFromText("{}").isVoid());
    EXPECT_EQ(valueFromText("{1").toString(), "{1");
}

TEST(ValueHelpersTest, ValueFromTextNotesAndHexadecimal)
{
    EXPECT_EQ(valueFromText(":C4"), juce::var(60));
    // The type is checked separately, because == would also accept the text "1". With C4 at 60,
    // C-1 lies five octaves or 60 semitones lower at 0, and the sharp makes it 1.
    EXPECT_TRUE(valueFromText(" :c#-1 ").isInt());
    EXPECT_EQ(static_cast<int>(valueFromText(" :c#-1 ")), 1);
    EXPECT_EQ(valueFromText(":h").toString(), ":h");
    // 15 * 16 + 15 = 255, in either case of the letters. A "$" without digits counts as 0, but a
    // single wrong digit as in "$fg" returns the whole text unchanged.
    EXPECT_EQ(valueFromText("$ff"), juce::var(255));
    EXPECT_EQ(valueFromText("$FF"), juce::var(255));
    EXPECT_EQ(valueFromText("$"), juce::var(0));
    EXPECT_EQ(valueFromText("$fg").toString(), "$fg");
    EXPECT_EQ(valueFromText("plain").toString(), "plain");
    EXPECT_DOUBLE_EQ(static_cast<double>(valueFromText(1.5)), 1.5) << "numbers pass unchanged";
}

TEST(ValueHelpersTest, TypedReaders)
{
    const auto settings = json(R"({"on": "yes", "count": "$10", "note": ":A4", "gain": 0.25, "name": 7,
                                   "list": [1, 2, 3], "empty": [], "names": ["a", ":C4"]})");

    // Except for the missing property, each target below starts at a value other than the expected
    // one, so a reader that writes nothing is noticed.
    bool on = false;
    readBool(on, settings, "on");
    EXPECT_TRUE(on) << "juce::var reads the text yes as true";

    int count = 0;
    // The readers also convert text as valueFromText does: "$10" is 16, and ":A4" lies nine
    // semitones above 60, at 69.
    readInt(count, settings, "count");
    EXPECT_EQ(count, 16);
    int note = 0;
    readInt(note, settings, "note");
    EXPECT_EQ(note, 69);

    float gain = 0.0f;
    readFloat(gain, settings, "gain");
    EXPECT_FLOAT_EQ(gain, 0.25f);
    double missing = 4.5;
    readDouble(missing, settings, "nothing");
    EXPECT_DOUBLE_EQ(missing, 4.5) << "a missing property keeps the target's value";

    juce::String name;
    readString(name, settings, "name");
    EXPECT_EQ(name, "7");

    int element = 0;
    // 4 modulo 3 is 1, the second element.
    readInt(element, settings, "list", 4);
    EXPECT_EQ(element, 2) << "index modulo the length";
    int fromEmpty = 9;
    // A length of 0 allows no modulo, so the array itself is converted to an int. The 9 is
    // overwritten, unlike with a missing property.
    readInt(fromEmpty, settings, "empty", 1);
    EXPECT_EQ(fromEmpty, 0) << "an empty array is used as it is";
    int fromScalar = 0;
    readInt(fromScalar, settings, "count", 3);
    EXPECT_EQ(fromScalar, 16) << "the index form of a non-array reads the value itself";
    int noteElement = 0;
    // The element is picked first and then converted, so ":C4" becomes 60 here too.
    readInt(noteElement, settings, "names", 1);
    EXPECT_EQ(noteElement, 60);

    juce::var any;
    readVar(any, settings, "list");
    EXPECT_EQ(toJSON(any), "[1, 2, 3]");
    juce::String text;
    readString(text, settings, "names", 0);
    EXPECT_EQ(text, "a");
}

TEST(ValueHelpersTest, BytesToText)
{
    struct Case
    {
        std::uint64_t bytes;
        int maxCharacters;
        const char* expected;
    };
    // A value moves to the next unit only above 1024, so 1024 itself stays in bytes. Without a
    // limit, given as 0, six significant digits appear: 123456789 / 1048576 is 117.738. A limit
    // counts the characters of the number and cuts instead of rounding: 5 gives "117.7", and 4
    // gives "117." whose point is then dropped. A limit of 2 still leaves the whole part 117. The
    // largest 64-bit value becomes 2^64 as a double, and 2^64 / 2^60 is 16.
    const Case cases[] = {
        { 0, 4, "0 bytes" },
        { 1023, 4, "1023 bytes" },
        { 1024, 4, "1024 bytes" },
        { 1025, 0, "1.00098 KB" },
        { 1536, 4, "1.5 KB" },
        { 123456789, 3, "117 MB" },
        { 123456789, 4, "117 MB" },
        { 123456789, 5, "117.7 MB" },
        { 123456789, 0, "117.738 MB" },
        { 123456789, 2, "117 MB" },
        { 1024ull * 1024 * 1024 * 3, 4, "3 GB" },
        { 0xFFFFFFFFFFFFFFFFull, 4, "16 EB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesToText(c.bytes, c.maxCharacters).toStdString(), c.expected) << c.bytes << " " << c.maxCharacters;

    const auto [unit, scaled] = scaleBytes(1536);
    EXPECT_EQ(unit, "KB");
    EXPECT_DOUBLE_EQ(scaled, 1.5);
}

TEST(ValueHelpersTest, VersionTexts)
{
    // Commas and dots both separate, blanks are trimmed, and the empty parts between the two dots
    // and after the last one are dropped.
    EXPECT_EQ(splitVersionText(" 1 ,2..3. "), juce::StringArray({ "1", "2", "3" }));
    EXPECT_EQ(versionToText(0x01020304u), "1.2.3.4");
    EXPECT_EQ(versionToText(0xFF00FF00u), "255.0.255.0");
    EXPECT_EQ(parseVersionText("1.2.3.4"), 0x01020304u);
    // The first part goes into the top byte, so missing parts leave zeros at the low end. A fifth
    // part, as in the next line, has no byte left and is ignored.
    EXPECT_EQ(parseVersionText("1,2"), 0x01020000u);
    EXPECT_EQ(parseVersionText("1.2.3.4.5"), 0x01020304u);
    EXPECT_EQ(parseVersionText(""), 0u);
    // 300 is 0x12C. Shifted up by one byte, its 2C fills the third place and its 1 falls on the
    // second part, turning 2 into 3.
    EXPECT_EQ(parseVersionText("1.2.300"), 0x01022C00u | 0x00010000u) << "a large part spills into its neighbour";

    struct Case
    {
        const char* text;
        bool valid;
        bool extended;
    };
    // Valid means exactly three parts of digits up to 255, with leading zeros allowed. 4294967296
    // is 2^32 and would wrap to 0 in 32 bits, but must still be refused. The extended form needs a
    // fourth part and a third part that reaches 100, so none of these texts is both.
    const Case cases[] = {
        { "1.2.3", true, false },       { "1.2.3.4", false, false }, { "1.2.256", false, false },
        { "1.2.255", true, false },     { "1.2.x", false, false },   { "1.2", false, false },
        { "1.2.-3", false, false },     { "001.2.3", true, false },  { "1.2.4294967296", false, false },
        { "1.2.100.0", false, true },   { "1.2.100", true, false },  { "1.2.99.0", false, false },
        { "4.0.123.7.1", false, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isValidVersionText(c.text), c.valid) << c.text;
        EXPECT_EQ(isExtendedVersionText(c.text), c.extended) << c.text;
    }
}

TEST(ValueHelpersTest, ReadDecimalAdvancesOverDigitsOnly)
{
    // The cursor points into this string, which therefore has to outlive it.
    const juce::String text("123abc");
    auto cursor = text.getCharPointer();
    EXPECT_EQ(readDecimal(cursor), 123u);
    EXPECT_EQ(*cursor, (juce::juce_wchar)'a');
    // A result of 0 can mean the number 0 or no digit at all; just the cursor tells them apart.
    EXPECT_EQ(readDecimal(cursor), 0u);
    EXPECT_EQ(*cursor, (juce::juce_wchar)'a') << "no digit leaves the cursor";

    // 2^32 + 1, so 1 remains after the wrap, while the cursor still passes all ten digits.
    const juce::String big("4294967297x");
    auto bigCursor = big.getCharPointer();
    EXPECT_EQ(readDecimal(bigCursor), 1u) << "wraps on overflow";
    EXPECT_EQ(*bigCursor, (juce::juce_wchar)'x');
}

TEST(ValueHelpersTest, RampsJumpGoLinearOrCurve)
{
    // The 9s show that the jump really writes its zeros.
    float current = 1.0f, asymptote = 9.0f, offset = 9.0f, factor = 9.0f;
    setupRamp(0, current, asymptote, offset, factor, 5.0f, 2.0f);
    EXPECT_EQ(current, 5.0f);
    EXPECT_EQ(asymptote, 0.0f);
    EXPECT_EQ(offset, 0.0f);
    EXPECT_EQ(factor, 0.0f);

    // The curve stands before the target here, whereas setupRamp takes the target first.
    struct Linear
    {
        int steps;
        float curve;
        float target;
    };
    // Three ways to a straight line: a curve near 0, a single step, and a target almost at the
    // current value. The factor is then the increment for one step, 3 / 10 = 0.3 in the first
    // case, and current stays at its start.
    for (const auto& c : { Linear{ 10, 0.1f, 3.0f }, Linear{ 1, 3.0f, 3.0f }, Linear{ 10, 3.0f, 0.0005f } })
    {
        current = 0.0f;
        setupRamp(c.steps, current, asymptote, offset, factor, c.target, c.curve);
        EXPECT_EQ(current, 0.0f);
        EXPECT_EQ(asymptote, 0.0f);
        EXPECT_EQ(offset, 0.0f);
        EXPECT_FLOAT_EQ(factor, c.target / static_cast<float>(c.steps));
    }

    current = 2.0f;
    setupRamp(8, current, asymptote, offset, factor, 10.0f, -3.0f);
    EXPECT_FLOAT_EQ(factor, std::exp(-3.0f / 8.0f));
    for (int n : { 0, 4, 8 })
    {
        // The value after n steps. Solving for 2 at n = 0 and 10 at n = 8 gives an offset of 8 /
        // (1 - e^-3), about 8.42, and an asymptote of about 10.42. Halfway the value is about
        // 8.54, so most of the way is covered early.
        const float value = asymptote - offset * std::pow(factor, static_cast<float>(n));
        if (n == 0)
            EXPECT_NEAR(value, 2.0f, 1e-5f);
        else if (n == 8)
            EXPECT_NEAR(value, 10.0f, 1e-4f);
        else
            EXPECT_TRUE(value > 2.0f && value < 10.0f);
    }
}

TEST(ValueHelpersTest, CharacterSimilarity)
{
    // Shared characters divided by all distinct ones: a and b out of a, b, c and d, so 2 / 4.
    EXPECT_DOUBLE_EQ(characterSimilarity("abc", "abd"), 0.5);
    EXPECT_DOUBLE_EQ(characterSimilarity("abc", "cba"), 1.0);
    EXPECT_DOUBLE_EQ(characterSimilarity("aaab", "ab"), 1.0) << "sets of distinct bytes";
    EXPECT_DOUBLE_EQ(characterSimilarity("", "abc"), 0.0);
    EXPECT_DOUBLE_EQ(characterSimilarity("abc", "xyz"), 0.0);
    // Nothing divided by nothing has to come out as 0, not as NaN or 1.
    EXPECT_DOUBLE_EQ(characterSimilarity("", ""), 0.0);
    EXPECT_DOUBLE_EQ(characterSimilarity(nullptr, "abc"), 0.0) << "no text reads as an empty one";
}

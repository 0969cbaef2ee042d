/*
 * Checks the object that gives scripts maths functions, constants and conversions between values
 * and display text. Most tests call its methods directly through the fixture, in the way a script
 * engine would: by name and with a list of juce::var values. The last test goes through a real
 * engine, where the object is reached under its global name. Arguments are read leniently, so
 * missing or odd ones become a default and raise no error.
 */
#include "orvane/foundation/OrvaneJS.h"
#include "orvane/foundation/ScriptEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class OrvaneJSTest : public ::testing::Test
{
protected:
    juce::var call(const char* name, std::initializer_list<juce::var> arguments)
    {
        // NativeFunctionArgs only points at the arguments, so they are copied into an array that
        // outlives the call.
        const juce::Array<juce::var> args(arguments);
        return object->invokeMethod(name, juce::var::NativeFunctionArgs(juce::var(), args.begin(), args.size()));
    }

    double number(const char* name, std::initializer_list<juce::var> arguments)
    {
        const auto result = call(name, arguments);
        // A plain cast would also accept an int or a text, so the type is checked before
        // converting. A failure is recorded, and the test goes on.
        EXPECT_TRUE(result.isDouble()) << name << " returns a double";
        return static_cast<double>(result);
    }

    // Each test gets a new fixture and so a new object; the reference-counting pointer frees it.
    juce::DynamicObject::Ptr object{ new OrvaneJS() };
};
} // namespace

TEST_F(OrvaneJSTest, MathsFunctions)
{
    struct Case
    {
        const char* name;
        std::initializer_list<juce::var> arguments;
        double expected;
        double tolerance;
    };
    // Missing arguments read as 0, so limit(0.5) has both bounds at 0 and returns 0. With swapped
    // bounds the lower one wins: 0.5 between 1 and 0 gives 1. a2db ends at -200 where the
    // logarithm would be minus infinity. fmod takes the sign of its first argument, linterp goes
    // past its ends (10 + 1.5 * 10 = 25), and unlerp over an empty range gives 0.5. A text is read
    // up to its first non-numeric character, so 3px squares to 9.
    const Case cases[] = {
        { "abs", { -2.5 }, 2.5, 0.0 },
        { "min", { 3, 2 }, 2.0, 0.0 },
        { "max", { 3, 2 }, 3.0, 0.0 },
        { "limit", { 5, 0, 1 }, 1.0, 0.0 },
        { "limit", { -1, 0, 1 }, 0.0, 0.0 },
        { "limit", { 0.5 }, 0.0, 0.0 },
        { "limit", { 0.5, 1, 0 }, 1.0, 0.0 },
        { "sin", { M_PI / 2 }, 1.0, 1e-12 },
        { "cos", { 0 }, 1.0, 0.0 },
        { "log", { M_E }, 1.0, 1e-12 },
        { "log2", { 8 }, 3.0, 0.0 },
        { "log10", { 1000 }, 3.0, 1e-12 },
        { "exp", { 1 }, M_E, 1e-12 },
        { "pow", { 2, 10 }, 1024.0, 0.0 },
        { "sqr", { -3 }, 9.0, 0.0 },
        { "sqrt", { 16 }, 4.0, 0.0 },
        { "ceil", { 1.2 }, 2.0, 0.0 },
        { "floor", { -1.2 }, -2.0, 0.0 },
        { "m2f", { 69 }, 440.0, 1e-9 },
        { "m2f", { 60 }, 261.6256, 1e-4 },
        { "f2m", { 440 }, 69.0, 1e-9 },
        { "f2m", { 880 }, 81.0, 1e-9 },
        { "a2db", { 0 }, -200.0, 0.0 },
        { "a2db", { 1 }, 0.0, 0.0 },
        { "lin2db", { 0.1 }, -20.0, 1e-9 },
        { "db2a", { -6 }, 0.501187, 1e-6 },
        { "db2lin", { 20 }, 10.0, 1e-9 },
        { "inv", { 4 }, 0.25, 0.0 },
        { "reciprocal", { 0.5 }, 2.0, 0.0 },
        { "fmod", { -7, 3 }, -1.0, 0.0 },
        { "lerp", { 10, 20, 0.25 }, 12.5, 0.0 },
        { "linterp", { 10, 20, 1.5 }, 25.0, 0.0 },
        { "unlerp", { 2, 2, 7 }, 0.5, 0.0 },
        { "luninterp", { 10, 20, 12.5 }, 0.25, 0.0 },
        { "vf", { 1, 1 }, 1.0, 1e-12 },
        { "sqr", { "3px" }, 9.0, 0.0 },
        { "sqr", { true }, 1.0, 0.0 },
        { "abs", {}, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(number(c.name, c.arguments), c.expected, c.tolerance) << c.name;

    // Negative zero compares equal to zero, so only the sign bit can show that abs removed the
    // sign.
    EXPECT_FALSE(std::signbit(number("abs", { -0.0 })));
    // Results outside the normal range reach the script as infinity or NaN. isinf accepts both
    // signs, which log(0) needs because it is negative.
    EXPECT_TRUE(std::isinf(number("inv", { 0 })));
    EXPECT_TRUE(std::isinf(number("log", { 0 })));
    EXPECT_TRUE(std::isnan(number("sqrt", { -1 })));
    juce::Array<juce::var> array{ juce::var(5) };
    EXPECT_EQ(number("sqr", { juce::var(array) }), 0.0) << "an array reads as 0";
}

TEST_F(OrvaneJSTest, ShapingCurveMeetsItsReferenceShapes)
{
    // The step 0.0625 is exact in binary, so the loop hits 1.0 itself and tests 17 points.
    for (double x = 0.0; x <= 1.0; x += 0.0625)
    {
        EXPECT_NEAR(number("vf", { x, 0.5 }), x, 1e-12) << x;
        EXPECT_NEAR(OrvaneJS::shapeCurve(x, 0.25), x * x, 1e-12) << x;
        EXPECT_NEAR(OrvaneJS::shapeCurve(x, 0.75), 2 * x - x * x, 1e-12) << x;
        // The outer branches continue the reference shapes without a jump.
        EXPECT_NEAR(OrvaneJS::shapeCurve(x, 0.25 - 1e-12), x * x, 1e-9) << x;
        EXPECT_NEAR(OrvaneJS::shapeCurve(x, 0.75 + 1e-12), 2 * x - x * x, 1e-9) << x;
    }
    // The curve must also join up at x = 0.5, for shapes in the outer ranges on both sides.
    for (double s : { 0.0, 0.1, 0.9, 1.0 })
        EXPECT_NEAR(OrvaneJS::shapeCurve(0.5 - 1e-9, s), OrvaneJS::shapeCurve(0.5 + 1e-9, s), 1e-7) << s;

    struct Case
    {
        double x, s, expected;
    };
    // The curves for s and 1 - s mirror each other: the value at x for s = 1 is 1 minus the value
    // at 1 - x for s = 0. So 0.25 at x = 0.75 turns into 0.75 at x = 0.25.
    const Case cases[] = {
        { 0.25, 0.0, 0.0 }, { 0.75, 0.0, 0.25 }, { 0.25, 1.0, 0.75 }, { 0.75, 1.0, 1.0 }, { 1.0, 1.0, 1.0 }
    };
    for (const auto& c : cases)
        EXPECT_NEAR(number("vf", { c.x, c.s }), c.expected, 1e-12) << c.x << " " << c.s;
}

TEST_F(OrvaneJSTest, ConstantsKeepTheirTypes)
{
    // SR is an int while the other constants are doubles, and each exists in upper and lower case.
    EXPECT_TRUE(object->getProperty("SR").isInt());
    EXPECT_EQ(static_cast<int>(object->getProperty("sr")), 48000);
    EXPECT_TRUE(object->getProperty("PI").isDouble());
    EXPECT_DOUBLE_EQ(static_cast<double>(object->getProperty("pi")), 3.141592653589793);
    EXPECT_DOUBLE_EQ(static_cast<double>(object->getProperty("E")), 2.718281828459045);
    EXPECT_DOUBLE_EQ(static_cast<double>(object->getProperty("e")), 2.718281828459045);
}

TEST_F(OrvaneJSTest, ConversionsReturnTextPairsAndReadThemBack)
{
    // A conversion to text returns an array of the number text and its unit, and the way back
    // takes that array whole.
    const auto percent = call("percentToText", { 0.5 });
    ASSERT_TRUE(percent.isArray());
    ASSERT_EQ(percent.size(), 2);
    EXPECT_EQ(percent[0].toString(), "50");
    EXPECT_EQ(percent[1].toString(), "%");
    EXPECT_NEAR(number("textToPercent", { percent }), 0.5, 1e-7);

    struct Case
    {
        const char* toText;
        const char* toValue;
        double value;
        const char* text;
        const char* unit;
    };
    // The unit matters on the way back: 2.5 with kHz has to become 2500 again. Pan is centred at
    // 0.5, so 0.25 lies 25 steps to the left. The decibel pair starts from a linear gain, where
    // 1.0 is 0 dB.
    const Case cases[] = {
        { "valueToText", "textToValue", 0.25, "0.25", "" },
        { "panToText", "textToPan", 0.25, "L25", "" },
        { "widthToText", "textToWidth", 0.5, "50", "" },
        { "switchToText", "textToSwitch", 1.0, "ON", "" },
        { "tuneToText", "textToTune", 1.5, "1.50", "st" },
        { "decibelsToText", "textToDecibels", 1.0, "0.0", "dB" },
        { "frequencyToText", "textToFrequency", 2500.0, "2.5", "kHz" },
        { "frequencyToText", "textToFrequency", 5.25, "5.25", "Hz" },
    };
    for (const auto& c : cases)
    {
        const auto text = call(c.toText, { c.value });
        ASSERT_EQ(text.size(), 2) << c.toText;
        EXPECT_EQ(text[0].toString(), c.text) << c.toText;
        EXPECT_EQ(text[1].toString(), c.unit) << c.toText;
        // The tolerance leaves room for digits that the display text drops.
        EXPECT_NEAR(number(c.toValue, { text }), c.value, 0.01) << c.toValue;
    }

    EXPECT_EQ(number("textToPan", { "L25" }), 0.5) << "a text that is not an array reads as two empty texts";
    EXPECT_EQ(number("textToFrequency", {}), 0.0);
    // An array with only one element is accepted; the absent unit leaves the number as it is.
    juce::Array<juce::var> shortArray{ juce::var("3") };
    EXPECT_EQ(number("textToFrequency", { juce::var(shortArray) }), 3.0);
}

TEST(OrvaneJSScriptTest, ScriptsReachTheObjectByItsGlobalName)
{
    Orvane::ScriptEngine engine;
    juce::String error;
    EXPECT_NEAR(static_cast<double>(engine.evaluate("Orvane.m2f(60)", &error)), 261.6256, 1e-4);
    EXPECT_TRUE(error.isEmpty()) << error;
    EXPECT_TRUE(engine.evaluate("Orvane.SR").isInt());
    EXPECT_EQ(static_cast<double>(engine.evaluate("Orvane.limit(0.5)")), 0.0);
    // 20 * log10(0.5) is about -6.02, shown with one decimal. The index works because the pair
    // arrives in the script as an ordinary array.
    EXPECT_EQ(engine.evaluate("Orvane.decibelsToText(0.5)[0]").toString(), "-6.0");
    EXPECT_NEAR(static_cast<double>(engine.evaluate("Orvane.textToPercent(Orvane.percentToText(0.5))")), 0.5, 1e-7);
    EXPECT_EQ(engine.evaluate("Orvane.percentToText(0.5)[1]").toString(), "%");

    // Constants are ordinary properties: a script may change them in its own engine only.
    ASSERT_TRUE(engine.execute("Orvane.SR = 44100;").wasOk());
    EXPECT_EQ(static_cast<int>(engine.evaluate("Orvane.SR")), 44100);
    // This engine is created after the change, so reading 48000 here shows that the new value was
    // not stored anywhere shared.
    Orvane::ScriptEngine other;
    EXPECT_EQ(static_cast<int>(other.evaluate("Orvane.SR")), 48000);
}

/*
 * Pins down the built-in conversions between parameter values and display text, mainly through
 * tables of inputs and expected results. A key is looked up with findBuiltInConversion, and the
 * found entry supplies valueToText, textToValue and its unit list. The first two table tests check
 * the directions separately, because several conversions are not exact inverses; a third feeds the
 * produced text straight back in. The remaining tests check the catalogue's keys and units, and
 * numbers an int cannot hold.
 */
#include "orvane/foundation/Units.h"

#include <gtest/gtest.h>

using namespace Orvane;

namespace
{
// Goes through CharPointer_UTF8 because the plain const char* constructor of juce::String is meant
// for ASCII, and some expected texts hold other characters.
juce::String conversionsUtf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

// Contains bytes outside ASCII, so it has to pass through conversionsUtf8 before it is compared
// with a juce::String.
const char* const minusInfinity = "-\xe2\x88\x9e";

// Throws for an unknown key, so a misspelled table row ends the test with the key in the message
// instead of a null dereference.
const Units::BuiltInConversion& conversion(const char* key)
{
    const auto* entry = Units::findBuiltInConversion(key);
    if (entry == nullptr)
        throw std::runtime_error(std::string("no conversion ") + key);
    return *entry;
}
} // namespace

// The edge rows show the limits: dB gives minus infinity for zero, negative and tiny gains such as
// 0.00001 (-100 dB), pan is clamped to L50 and R50, delaySync gives empty texts at 0 and 8, and
// eqBandType gives Unknown at -1 and 5.
TEST(UnitConversionsTest, ValueToTextOfEveryTypeKey)
{
    struct Case
    {
        const char* key;
        float value;
        // Not all conversions follow this: tune 1.234 with 2 gives 1.23, while beat 1.5 gives 1.50
        // even with 0.
        int decimals;
        const char* text;
        // Some results split a fraction across both fields: delaySync 3 yields value 1 and unit
        // /16.
        const char* unit;
    };
    // Rounding differs between keys. For % the results fit adding a half and cutting toward zero:
    // -0.5 gives -50 + 0.5 = -49.5, shown as -49. Frequency shows 999.99 as 999 Hz and switches to
    // kHz at 1000. Positive times keep about three digits: 0.50 ms, 50.0 ms, 250 ms, 2.50 s.
    // multiBeat counts sixteenths and picks the longest note that divides them evenly: 24 is not a
    // multiple of 16 but is 3 times 8, hence 3 of 1/2.
    const Case cases[] = {
        { "%", 0.5f, 2, "50", "%" },
        { "%", -0.5f, 2, "-49", "%" },
        { "%", 0.004f, 2, "0", "%" },
        { "dB", 1.0f, 2, "0.0", "dB" },
        { "dB", 0.5f, 2, "-6.0", "dB" },
        { "dB", 0.32f, 2, "-9.9", "dB" },
        { "dB", 0.01f, 2, "-40", "dB" },
        { "dB", 0.00001f, 2, minusInfinity, "dB" },
        { "dB", 0.0f, 2, minusInfinity, "dB" },
        { "dB", -1.0f, 2, minusInfinity, "dB" },
        { "dB", 2.0f, 2, "6.0", "dB" },
        { "time", 0.0005f, 2, "0.50", "ms" },
        { "time", 0.05f, 2, "50.0", "ms" },
        { "time", 0.25f, 2, "250", "ms" },
        { "time", 2.5f, 2, "2.50", "s" },
        { "time", 12.0f, 2, "12.0", "s" },
        { "time", 0.0f, 2, "0.00", "ms" },
        { "time", -0.5f, 2, "-500.00", "ms" },
        { "pan", 0.5f, 2, "C", "" },
        { "pan", 0.0f, 2, "L50", "" },
        { "pan", 1.0f, 2, "R50", "" },
        { "pan", 0.49f, 2, "L1", "" },
        { "pan", 1.5f, 2, "R50", "" },
        { "pan", -3.0f, 2, "L50", "" },
        { "width", 1.0f, 2, "100", "" },
        { "width", 0.255f, 2, "25", "" },
        { "width", 0.005f, 2, "MONO", "" },
        { "width", -1.0f, 2, "MONO", "" },
        { "tune", 1.234f, 2, "1.23", "st" },
        { "tune", 1.5f, 0, "2", "st" },
        { "tune", -1.5f, 0, "-2", "st" },
        { "tune", 2.5f, -1, "2.5", "st" },
        { "value", 0.5f, 2, "0.5", "" },
        { "value", 6.0f, 2, "6", "" },
        { "value", 1234567.0f, 2, "1.23457e+06", "" },
        { "sw", 0.49f, 2, "OFF", "" },
        { "sw", 0.5f, 2, "ON", "" },
        { "frequency", 999.9f, 2, "999", "Hz" },
        { "frequency", 999.99f, 2, "999", "Hz" },
        { "frequency", 1000.0f, 2, "1.0", "kHz" },
        { "frequency", 12345.0f, 2, "12.3", "kHz" },
        { "frequency", 10.0f, 2, "10", "Hz" },
        { "frequency", 5.25f, 2, "5.25", "Hz" },
        { "frequency", 5.25f, 1, "5.2", "Hz" },
        { "frequency", 5.25f, 0, "5.25", "Hz" },
        { "frequencySV2", 0.0f, 2, "26", "Hz" },
        { "frequencySV2", 1.0f, 2, "19.9", "kHz" },
        { "beat", 1.5f, 0, "1.50", "1/4" },
        { "multiBeat", 48.0f, 2, "3", "1/1" },
        { "multiBeat", 24.0f, 2, "3", "1/2" },
        { "multiBeat", 12.0f, 2, "3", "1/4" },
        { "multiBeat", 6.0f, 2, "3", "1/8" },
        { "multiBeat", 3.0f, 2, "3", "1/16" },
        { "multiBeat", 3.9f, 2, "3", "1/16" },
        { "multiBeat", 0.0f, 2, "0", "1/1" },
        { "1/16", 0.75f, 2, "3.00", "1/16" },
        { "bw", 1.0f, 2, "1.00", "oct" },
        { "q", 0.707f, 5, "0.71", "" },
        { "phase", 0.5f, 2, "180", "deg" },
        { "phase", 0.0f, 2, "0", "deg" },
        { "bits", 16.0f, 2, "16", "" },
        { "bits", 16.5f, 2, "OFF", "" },
        { "bits", 7.6f, 2, "8", "" },
        { "harmony", 12.0f, 2, "8ve", "" },
        { "harmony", 0.0f, 2, "None", "" },
        { "slope", 0.0f, 2, "6", "dB/Oct" },
        { "slope", 17.9f, 2, "12", "dB/Oct" },
        { "slope", 24.0f, 2, "24", "dB/Oct" },
        { "hammmersReverseTime", 1.0f, 2, "2.00", "s" },
        { "hammmersReverseTime", 0.2f, 2, "125", "ms" },
        { "hammmersReverseTime", 0.3f, 2, "188", "ms" },
        { "hammmersReverseTime", 0.005f, 2, "OFF", "" },
        { "hammmersReverseBeat", 0.4f, 2, "1/8", "" },
        { "hammmersReverseBeat", 1.0f, 2, "1/1", "" },
        { "hammmersReverseBeat", 0.1f, 2, "1/16", "" },
        { "hammmersReverseBeat", 0.005f, 2, "OFF", "" },
        { "vellandoSpeed", 0.0f, 2, "150", "ms" },
        { "vellandoSpeed", 1.0f, 2, "100", "ms" },
        { "resonateDelayTime", 1.0f, 2, "2.00", "s" },
        { "resonateDelayTime", 0.5f, 2, "167", "ms" },
        { "resonateDelayTime", 0.005f, 2, "OFF", "" },
        { "resonateDelayBeat", 1.0f, 2, "1/1", "" },
        { "resonateDelayBeat", 0.5f, 2, "1/8T", "" },
        { "resonateDelayBeat", 0.1f, 2, "1/64T", "" },
        { "resonateDelayBeat", 0.01f, 2, "1/128", "" },
        { "resonateDelayBeat", 0.005f, 2, "OFF", "" },
        { "fracturedSpeed", 0.5f, 2, "100", "%" },
        { "fracturedSpeed", 0.0f, 2, "50", "%" },
        { "fracturedSpeed", 1.0f, 2, "200", "%" },
        { "phaserSpeed", 0.5f, 2, "4.00", "Hz" },
        { "phaserSpeed", 0.5f, 0, "4", "Hz" },
        { "delaySync", 1.0f, 2, "1", "/64" },
        { "delaySync", 3.0f, 2, "1", "/16" },
        { "delaySync", 7.9f, 2, "1", "/1" },
        { "delaySync", 0.0f, 2, "", "" },
        { "delaySync", 8.0f, 2, "", "" },
        { "eqBandType", 0.0f, 2, "High Pass", "" },
        { "eqBandType", 4.0f, 2, "Low Pass", "" },
        { "eqBandType", 5.0f, 2, "Unknown", "" },
        { "eqBandType", -1.0f, 2, "Unknown", "" },
        { "eqRoute", 1.0f, 2, "POST", "" },
        { "eqRoute", 3.0f, 2, "OFF", "" },
    };
    for (const auto& c : cases)
    {
        const auto result = conversion(c.key).valueToText(c.value, c.decimals);
        EXPECT_EQ(result.value, conversionsUtf8(c.text)) << c.key << " " << c.value << " decimals " << c.decimals;
        EXPECT_EQ(result.unit, conversionsUtf8(c.unit)) << c.key << " " << c.value;
    }
}

// A unit inside the text wins over the separate one: "1.5 S" with ms reads as 1.5 seconds, while a
// bare 300 with ms reads as 0.3.
TEST(UnitConversionsTest, TextToValueOfEveryTypeKey)
{
    struct Case
    {
        const char* key;
        const char* text;
        const char* unit;
        float expected;
        // 0 demands exact equality; a nonzero value leaves room for float rounding in the computed
        // result.
        float tolerance;
    };
    // dB text is turned back with 10^(dB/20), so -6 gives 0.501187, but -120 gives exactly 0
    // rather than 0.000001. Beats are quarter notes: 3 of 1/16 make 3 / 4 = 0.75 and 3 of 1/1 make
    // 12. vellandoSpeed clamps: 125 ms gives 0.5, 80 gives 1 and 200 gives 0. Unknown text falls
    // back to a value that depends on the key, such as 0.5 for pan, 2 for eqBandType and 0 for
    // eqRoute. The bits text "off" reads as 17, just past the 16 that is still shown as a number.
    const Case cases[] = {
        { "%", "50", "%", 0.5f, 1e-6f },
        { "dB", "-6 dB", "", 0.501187f, 1e-5f },
        { "dB", "-6", "dB", 0.501187f, 1e-5f },
        { "dB", "0dB", "x", 1.0f, 1e-6f },
        { "dB", minusInfinity, "dB", 0.0f, 0.0f },
        { "dB", "-INF", "dB", 0.0f, 0.0f },
        { "dB", "-120", "dB", 0.0f, 0.0f },
        { "dB", "50%", "", 0.5f, 1e-6f },
        { "dB", "2", "x", 2.0f, 0.0f },
        { "time", "250ms", "", 0.25f, 1e-6f },
        { "time", "2kms", "", 2.0f, 0.0f },
        { "time", "300", "ms", 0.3f, 1e-6f },
        { "time", "1.5 S", "ms", 1.5f, 0.0f },
        { "pan", "l25", "", 0.25f, 1e-6f },
        { "pan", "R50", "", 1.0f, 1e-6f },
        { "pan", "C", "", 0.5f, 1e-6f },
        { "pan", "x", "", 0.5f, 1e-6f },
        { "width", "mono", "", 0.0f, 0.0f },
        { "width", "50", "", 0.5f, 1e-6f },
        { "tune", "-3.5", "st", -3.5f, 0.0f },
        { "value", "0.25", "", 0.25f, 0.0f },
        { "sw", "on", "", 1.0f, 0.0f },
        { "sw", "1", "", 0.0f, 0.0f },
        { "frequency", "1.5 kHz", "", 1500.0f, 1e-3f },
        { "frequency", "440", "kHz", 440000.0f, 1e-1f },
        { "frequency", "440 hz", "kHz", 440.0f, 0.0f },
        { "frequencySV2", "26", "Hz", 0.0f, 1e-4f },
        { "frequencySV2", "19.8994 kHz", "", 1.0f, 1e-4f },
        { "beat", "3", "1/16", 0.75f, 0.0f },
        { "beat", "3", "1/8", 1.5f, 0.0f },
        { "beat", "3", "1/4", 3.0f, 0.0f },
        { "beat", "3", "1/2", 6.0f, 0.0f },
        { "multiBeat", "3", "1/1", 12.0f, 0.0f },
        { "1/16", "3", "ms", 0.0f, 0.0f },
        { "bw", "1.5", "oct", 1.5f, 0.0f },
        { "q", "0.7", "", 0.7f, 1e-6f },
        { "phase", "180", "deg", 0.5f, 1e-6f },
        { "phase", "180", "rad", 0.5f, 1e-6f },
        { "bits", "off", "", 17.0f, 0.0f },
        { "bits", "12.7", "", 12.0f, 0.0f },
        { "harmony", "8ve", "", 12.0f, 0.0f },
        { "harmony", "bogus", "", 0.0f, 0.0f },
        { "slope", "18", "dB/Oct", 18.0f, 0.0f },
        { "hammmersReverseTime", "125ms", "", 0.2f, 1e-6f },
        { "hammmersReverseTime", "off", "", 0.0f, 0.0f },
        { "hammmersReverseTime", "2 s", "", 1.0f, 1e-6f },
        { "hammmersReverseTime", "5 s", "", 1.0f, 1e-6f },
        { "hammmersReverseTime", "0", "ms", 0.0f, 1e-6f },
        { "hammmersReverseBeat", "1/8", "", 0.125f, 0.0f },
        { "hammmersReverseBeat", "OFF", "", 0.0f, 0.0f },
        { "hammmersReverseBeat", "1/1", "", 1.0f, 0.0f },
        { "hammmersReverseBeat", "1/3", "", 0.0f, 0.0f },
        { "vellandoSpeed", "80", "ms", 1.0f, 0.0f },
        { "vellandoSpeed", "125", "ms", 0.5f, 1e-6f },
        { "vellandoSpeed", "200", "ms", 0.0f, 0.0f },
        { "resonateDelayTime", "off", "", 0.0f, 0.0f },
        { "resonateDelayTime", "2 s", "", 1.0f, 1e-6f },
        { "resonateDelayTime", "166.66667ms", "", 0.5f, 1e-4f },
        { "resonateDelayBeat", "1/1T", "", 0.6667f, 0.0f },
        { "resonateDelayBeat", "1/1", "", 1.0f, 0.0f },
        { "resonateDelayBeat", "1/128", "", 0.0078125f, 0.0f },
        { "resonateDelayBeat", "1/64t", "", 1.0f / 96.0f, 1e-9f },
        { "resonateDelayBeat", "bogus", "", 0.0f, 0.0f },
        { "fracturedSpeed", "100", "%", 0.5f, 1e-6f },
        { "fracturedSpeed", "50", "%", 0.0f, 0.0f },
        { "fracturedSpeed", "200", "%", 1.0f, 0.0f },
        { "phaserSpeed", "4", "Hz", 0.5f, 0.0f },
        { "eqBandType", "peak", "", 2.0f, 0.0f },
        { "eqBandType", "low pass", "", 4.0f, 0.0f },
        { "eqBandType", "High Pass", "", 0.0f, 0.0f },
        { "eqBandType", "bogus", "", 2.0f, 0.0f },
        { "eqRoute", "post", "", 1.0f, 0.0f },
        { "eqRoute", "off", "", 2.0f, 0.0f },
        { "eqRoute", "bogus", "", 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto toValue = conversion(c.key).textToValue;
        // Not every catalogue entry can read text back, so the pointer is checked before the call;
        // calling a null one would crash the whole run.
        ASSERT_NE(toValue, nullptr) << c.key;
        EXPECT_NEAR(toValue({ conversionsUtf8(c.text), conversionsUtf8(c.unit) }), c.expected, c.tolerance)
            << c.key << " \"" << c.text << "\" \"" << c.unit << "\"";
    }
}

// hammmersReverseBeat and resonateDelayBeat could not pass here: the first shows 0.4 as 1/8, which
// reads back as 0.125.
TEST(UnitConversionsTest, TextsReadBackToTheirValues)
{
    // Each conversion's own text gives its value back, within what the text's rounding keeps.
    struct Case
    {
        const char* key;
        float value;
        // For dB the loss is larger than for the other keys: 0.25 is -12.04 dB, shown rounded to
        // -12, which reads back as 0.2512.
        float tolerance;
    };
    const Case cases[] = {
        { "%", 0.37f, 1e-6f },
        { "dB", 0.25f, 0.003f },
        { "time", 0.0123f, 1e-5f },
        { "time", 3.21f, 1e-6f },
        { "pan", 0.3f, 1e-6f },
        { "width", 0.42f, 1e-6f },
        { "tune", -7.25f, 1e-6f },
        { "frequency", 2500.0f, 1e-3f },
        { "frequency", 440.0f, 0.0f },
        { "beat", 2.5f, 0.0f },
        { "multiBeat", 12.0f, 0.0f },
        { "1/16", 0.75f, 0.0f },
        { "phase", 0.25f, 1e-6f },
        { "bits", 12.0f, 0.0f },
        { "hammmersReverseTime", 0.2f, 1e-6f },
        { "vellandoSpeed", 0.5f, 1e-6f },
        { "resonateDelayTime", 1.0f, 1e-6f },
        { "fracturedSpeed", 0.75f, 1e-6f },
        { "phaserSpeed", 0.5f, 1e-6f },
        { "eqBandType", 3.0f, 0.0f },
        { "eqRoute", 2.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto& entry = conversion(c.key);
        // The whole ValueUnit is passed on unchanged, so a conversion must understand its own
        // unit, for instance ms for 0.0123 and s for 3.21.
        const auto text = entry.valueToText(c.value, 2);
        // For multiBeat 12 the text is 3 of 1/4, read back as 3 quarter notes, so 12 / 4 = 3 is
        // expected.
        float expected = c.value;
        // The multi-beat text counts sixteenths, its way back gives quarter notes.
        if (juce::String(c.key) == "multiBeat")
            expected = c.value / 4.0f;
        EXPECT_NEAR(entry.textToValue(text), expected, c.tolerance)
            << c.key << " " << c.value << " -> " << text.value << " " << text.unit;
    }
    // 1.5 quarter notes are 3 eighths, and reading 3.00 with unit 1/8 gives 3 / 2 = 1.5 again.
    EXPECT_EQ(Units::eighthsToText(1.5f, 2), (ValueUnit{ "3.00", "1/8" }));
    EXPECT_FLOAT_EQ(Units::textToBeats(Units::eighthsToText(1.5f, 2)), 1.5f);
}

TEST(UnitConversionsTest, CatalogueKeysAndUnitLists)
{
    EXPECT_EQ(conversion("dB").units,
              juce::StringArray(juce::String("dB"), juce::String("-inf"), conversionsUtf8(minusInfinity)));
    EXPECT_EQ(conversion("time").units, juce::StringArray({ "kms", "ms", "s" }));
    EXPECT_EQ(conversion("multiBeat").units, juce::StringArray({ "1/1", "1/2", "1/4", "1/8", "1/16" }));
    EXPECT_EQ(conversion("beat").units, juce::StringArray({ "1/4", "1/8", "1/16" }));
    EXPECT_EQ(conversion("phase").units, juce::StringArray({ "deg", "rad", "cycle" }));
    EXPECT_EQ(conversion("fracturedSpeed").units, juce::StringArray({ "%" }));
    EXPECT_TRUE(conversion("pan").units.isEmpty());
    // delaySync has text but no way back, so callers must test this pointer before using it.
    EXPECT_EQ(conversion("delaySync").textToValue, nullptr);

    // Keys are compared exactly; the library's other names carry no conversion.
    for (const char* key : { "db", "DB", "dB ", " dB", "hammersReverseTime", "gain", "radio", "sratio", "" })
        EXPECT_EQ(Units::findBuiltInConversion(key), nullptr) << "\"" << key << "\"";
    // Lookup is by exact spelling, including the three m's in the hammmers keys; the form with two
    // is among the refused names above.
    for (const char* key : { "%",
                             "dB",
                             "time",
                             "pan",
                             "width",
                             "tune",
                             "value",
                             "sw",
                             "frequency",
                             "frequencySV2",
                             "beat",
                             "multiBeat",
                             "1/16",
                             "bw",
                             "q",
                             "phase",
                             "bits",
                             "harmony",
                             "slope",
                             "hammmersReverseTime",
                             "hammmersReverseBeat",
                             "vellandoSpeed",
                             "resonateDelayTime",
                             "resonateDelayBeat",
                             "fracturedSpeed",
                             "phaserSpeed",
                             "delaySync",
                             "eqBandType",
                             "eqRoute" })
        EXPECT_NE(Units::findBuiltInConversion(key), nullptr) << key;
}

// Converting NaN or a float outside the int range to int is undefined behaviour in C++, so the
// conversions have to limit the number first.
TEST(UnitConversionsTest, ValuesOutsideTheIntegerRangeAndNaNDoNotBreakTheConversions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e30f;
    // 1e30 * 100 is far beyond int, so the result stops at the largest or smallest 32-bit value;
    // NaN becomes 0.
    EXPECT_EQ(Units::percentToText(huge, 2).value, "2147483647");
    EXPECT_EQ(Units::percentToText(-huge, 2).value, "-2147483648");
    EXPECT_EQ(Units::percentToText(nan, 2).value, "0");
    // Even after limiting, the number lies outside the band list, so it gets the same text as 5
    // does.
    EXPECT_EQ(Units::eqBandTypeToText(huge, 2).value, "Unknown");
    EXPECT_EQ(Units::delaySyncToText(nan, 2).value, "");
    EXPECT_EQ(Units::tuneToText(huge, 0).value, "2147483647");
    EXPECT_EQ(Units::harmonyToText(-huge, 2).value, "Invalid");
}

// The built-in value/text conversions of Orvane::Units and their catalogue of type keys.

#include "orvane/foundation/HarmonyNames.h"
#include "orvane/foundation/NoteValues.h"
#include "orvane/foundation/ParameterCurves.h"
#include "orvane/foundation/Units.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace Orvane
{
namespace
{
// Unit texts shared by every conversion, so a unit compares equal wherever it was produced.
const juce::String& percentUnit()
{
    // Built on the first call and kept until the program ends, so the reference stays valid, and a
    // call made while other static objects are still being set up finds a finished text. The other
    // unit functions work the same way.
    static const juce::String text("%");
    return text;
}
const juce::String& decibelUnit()
{
    static const juce::String text("dB");
    return text;
}
const juce::String& secondsUnit()
{
    static const juce::String text("s");
    return text;
}
const juce::String& millisecondsUnit()
{
    static const juce::String text("ms");
    return text;
}
// A thousand milliseconds, so one second: textToTime takes the number before it as seconds without
// scaling.
const juce::String& kilomillisecondsUnit()
{
    static const juce::String text("kms");
    return text;
}
const juce::String& hertzUnit()
{
    static const juce::String text("Hz");
    return text;
}
const juce::String& kilohertzUnit()
{
    static const juce::String text("kHz");
    return text;
}
const juce::String& minusInfinity()
{
    // The bytes are the UTF-8 form of the infinity sign. They go through CharPointer_UTF8 because
    // a juce::String made from a plain char pointer expects ASCII.
    static const juce::String text(juce::CharPointer_UTF8("-\xe2\x88\x9e"));
    return text;
}
const juce::String& offText()
{
    static const juce::String text("OFF");
    return text;
}

// Note-value names of the note units.
const juce::String& wholeNote() { return getNoteValueName(8); }
// The index falls by one each time the note length halves: 8 is the whole note, 4 the sixteenth
// (four halvings), 1 the 1/128 note (seven halvings).
const juce::String& halfNote() { return getNoteValueName(7); }
const juce::String& quarterNote() { return getNoteValueName(6); }
const juce::String& eighthNote() { return getNoteValueName(5); }
const juce::String& sixteenthNote() { return getNoteValueName(4); }
const juce::String& hundredTwentyEighthNote() { return getNoteValueName(1); }

// The integer part toward zero. Out-of-range values and NaN would be undefined for a plain cast: they
// saturate, and NaN reads as 0.
int integerPart(float x)
{
    // Must come first: NaN makes both range comparisons below false and would reach the cast.
    if (std::isnan(x))
        return 0;
    // The limit is 2^31 because INT_MAX itself has no exact float; the largest float below 2^31
    // still fits an int.
    if (x >= 2147483648.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(x);
}

int integerPart(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483648.0)
        return INT_MAX;
    // One lower than in the float overload: a double can hold values such as -2147483648.5, which
    // cut toward zero to INT_MIN and so are valid for the cast.
    if (x <= -2147483649.0)
        return INT_MIN;
    return static_cast<int>(x);
}

// Halves away from zero.
int rounded(float x) { return integerPart(std::round(x)); }

juce::String written(float x, int decimals) { return juce::String(x, decimals); }

float numberOf(const ValueUnit& text) { return text.value.getFloatValue(); }
int integerOf(const ValueUnit& text) { return text.value.getIntValue(); }

// The value text without blanks; a unit at its end overrides the unit text.
juce::String cleaned(const ValueUnit& text) { return text.value.trim().removeCharacters(" "); }

// Note lengths in whole notes of the reverse conversions.
constexpr std::array<float, 6> reverseTable{ 0.0f, 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f };

// Note lengths in whole notes of the delay conversions; delayNames[k] is the name of delayTable[k + 2].
const std::array<float, 23>& delayTable()
{
    // The entries must stay strictly ascending: textToDelayTime searches from the top for the last
    // entry not above its value, then divides by the gap to the next, which would be zero for
    // equal neighbours. The conversions spell out the last index, 22, as a literal, so a change of
    // size must be carried into them.
    static const std::array<float, 23> table{ 0.0f,         1.0f / 128.0f, 1.0f / 96.0f, 3.0f / 256.0f, 1.0f / 64.0f,
                                              1.0f / 48.0f, 3.0f / 128.0f, 1.0f / 32.0f, 1.0f / 24.0f,  3.0f / 64.0f,
                                              1.0f / 16.0f, 1.0f / 12.0f,  3.0f / 32.0f, 1.0f / 8.0f,   1.0f / 6.0f,
                                              3.0f / 16.0f, 1.0f / 4.0f,   1.0f / 3.0f,  3.0f / 8.0f,   1.0f / 2.0f,
                                              0.6667f,      3.0f / 4.0f,   1.0f };
    return table;
}

// "T" marks a triplet (two thirds of the length) and "." a dotted note (one and a half times). For
// example k = 9 is "1/8T", and delayTable[11] is 1/12 = 1/8 * 2/3. Table entries 0 and 1 have no
// name here: they stand for zero length and the 1/128 note.
constexpr std::array<const char*, 21> delayNames{ "1/64T", "1/128.", "1/64", "1/32T", "1/64.", "1/32", "1/16T",
                                                  "1/32.", "1/16",   "1/8T", "1/16.", "1/8",   "1/4T", "1/8.",
                                                  "1/4",   "1/2T",   "1/4.", "1/2",   "1/1T",  "1/2.", "1/1" };

// Below this position the reverse and delay controls are off.
constexpr float offThreshold = 0.0078125f;

// The hertz of a frequency text, read with its unit.
float hertzOf(const ValueUnit& text)
{
    // The unit typed at the end of the value wins over the unit field. "kHz" is tested before "Hz"
    // because it also ends in "Hz"; the other order would read "2.5 kHz" as 2.5 instead of 2500.
    const auto clean = cleaned(text);
    juce::String unit = text.unit;
    if (clean.endsWithIgnoreCase(kilohertzUnit()))
        unit = kilohertzUnit();
    else if (clean.endsWithIgnoreCase(hertzUnit()))
        unit = hertzUnit();
    const float number = numberOf(text);
    return unit == kilohertzUnit() ? number * 1000.0f : number;
}
} // namespace

// The value is a fraction of one; adding a half before cutting rounds to the nearest percent:
// 0.254 gives 25.9, written as "25". The unnamed decimals parameter is there so that the
// conversions share one signature and fit the catalogue.
ValueUnit Units::percentToText(float value, int)
{
    return { juce::String(integerPart(value * 100.0f + 0.5f)), percentUnit() };
}

float Units::textToPercent(const ValueUnit& text) { return numberOf(text) * 0.01f; }

// Takes a linear gain. Above -10 dB one decimal is kept, so 0.5 becomes "-6.0"; from there down to
// -99 dB the decimals are cut toward zero, so 0.2 (-13.98 dB) becomes "-13". At -99 dB and below
// the text is minus infinity.
ValueUnit Units::decibelsToText(float value, int)
{
    // Zero, negative gains and NaN fail this test and fall through to minus infinity, so the
    // logarithm only sees positive values.
    if (value > 0.0f)
    {
        const float d = 20.0f * std::log10(value);
        if (d > -10.0f)
            return { written(d, 1), decibelUnit() };
        if (d > -99.0f)
            return { juce::String(integerPart(d)), decibelUnit() };
    }
    return { minusInfinity(), decibelUnit() };
}

// Gives a linear gain. Percent is divided by 100, decibels go through the power of ten, and with
// neither unit the number is taken as the gain itself.
float Units::textToDecibels(const ValueUnit& text)
{
    const auto clean = cleaned(text);
    juce::String unit = text.unit;
    if (clean.endsWithIgnoreCase(percentUnit()))
        unit = percentUnit();
    else if (clean.endsWithIgnoreCase(decibelUnit()))
        unit = decibelUnit();

    if (unit == decibelUnit())
    {
        // Has to precede the number parsing: the filter below would leave just "-" of "-inf",
        // which reads as 0 dB, a gain of 1 instead of silence.
        if (text.value.startsWithIgnoreCase("-inf") || text.value.startsWith(minusInfinity()))
            return 0.0f;
        // Dropping all other characters removes blanks, a plus sign and the unit letters: "- 6 dB"
        // becomes "-6", and 10^(0.05 * -6) is about 0.501. At -100 dB and below the gain is
        // exactly 0.
        const float d = text.value.retainCharacters("0123456789e-.").getFloatValue();
        return d > -100.0f ? std::pow(10.0f, 0.05f * d) : 0.0f;
    }
    if (unit == percentUnit())
        return numberOf(text) * 0.01f;
    return numberOf(text);
}

// The number of decimals shrinks as the value grows, which keeps the text short: 12.34 s gives
// "12.3", 1.5 s gives "1.50", 0.25 s gives "250" ms, 0.0125 s gives "12.5" ms and 0 gives "0.00"
// ms.
ValueUnit Units::timeToText(float seconds, int)
{
    if (seconds >= 10.0f)
        return { written(seconds, 1), secondsUnit() };
    if (seconds >= 1.0f)
        return { written(seconds, 2), secondsUnit() };
    const float ms = seconds * 1000.0f;
    if (ms >= 100.0f)
        return { juce::String(rounded(ms)), millisecondsUnit() };
    if (ms >= 10.0f)
        return { written(ms, 1), millisecondsUnit() };
    return { written(ms, 2), millisecondsUnit() };
}

float Units::textToTime(const ValueUnit& text)
{
    const auto clean = cleaned(text);
    juce::String unit = text.unit;
    // The order of the tests matters, as "kms" ends in "ms" and "ms" ends in "s"; the longest unit
    // must be tried first. Without a unit at the end of the value the unit field decides, and any
    // unit other than milliseconds means seconds.
    if (clean.endsWithIgnoreCase(kilomillisecondsUnit()))
        unit = secondsUnit();
    else if (clean.endsWithIgnoreCase(millisecondsUnit()))
        unit = millisecondsUnit();
    else if (clean.endsWithIgnoreCase(secondsUnit()))
        unit = secondsUnit();
    const float number = numberOf(text);
    return unit == millisecondsUnit() ? number * 0.001f : number;
}

// Position 0 is hard left, 0.5 the centre and 1 hard right. After limiting, p runs from 0 to 100
// and the text gives the distance from 50: 0.25 is "L25", 0.75 is "R25".
ValueUnit Units::panToText(float value, int)
{
    const int p = integerPart(juce::jlimit(0.0f, 1.0f, value) * 100.0f + 0.5f);
    if (p == 50)
        return { "C", {} };
    if (p < 50)
        return { "L" + juce::String(50 - p), {} };
    return { "R" + juce::String(p - 50), {} };
}

// Turns the signed distance from the centre back into a position: "L25" gives (-25 + 50) / 100 =
// 0.25. "C", like other text starting with neither letter, leaves n at 0 and reads as 0.5.
float Units::textToPan(const ValueUnit& text)
{
    int n = 0;
    if (text.value.startsWithIgnoreCase("L"))
        n = -text.value.substring(1).getIntValue();
    else if (text.value.startsWithIgnoreCase("R"))
        n = text.value.substring(1).getIntValue();
    return static_cast<float>(n + 50) / 100.0f;
}

ValueUnit Units::widthToText(float value, int)
{
    // The fraction is cut, not rounded, so widths below one percent, and negative ones, are shown
    // as "MONO".
    const int w = integerPart(value * 100.0f);
    if (w <= 0)
        return { "MONO", {} };
    return { juce::String(static_cast<float>(w)), {} };
}

float Units::textToWidth(const ValueUnit& text)
{
    if (text.value.equalsIgnoreCase("MONO"))
        return 0.0f;
    return numberOf(text) * 0.01f;
}

// With no decimals the value is rounded with halves away from zero, so -1.5 becomes "-2".
ValueUnit Units::tuneToText(float value, int decimals)
{
    if (decimals != 0)
        return { written(value, decimals), "st" };
    return { juce::String(rounded(value)), "st" };
}

float Units::textToTune(const ValueUnit& text) { return numberOf(text); }

ValueUnit Units::numberToText(float value, int) { return { juce::String(value), {} }; }

float Units::textToNumber(const ValueUnit& text) { return numberOf(text); }

// The switch point is 0.5, which itself counts as on. In the other direction "ON" in either case
// gives 1 and other text gives 0.
ValueUnit Units::switchToText(float value, int) { return { value < 0.5f ? "OFF" : "ON", {} }; }

float Units::textToSwitch(const ValueUnit& text) { return text.value.equalsIgnoreCase("ON") ? 1.0f : 0.0f; }

// The decimals argument counts only below 10 Hz. From 10 Hz the fraction is cut (440.9 is "440"),
// and from 1000 Hz the text has one decimal in kHz (2500 is "2.5").
ValueUnit Units::frequencyToText(float hertz, int decimals)
{
    if (hertz >= 1000.0f)
        return { written(hertz * 0.001f, 1), kilohertzUnit() };
    if (hertz >= 10.0f)
        return { juce::String(integerPart(hertz)), hertzUnit() };
    return { written(hertz, decimals), hertzUnit() };
}

float Units::textToFrequency(const ValueUnit& text) { return hertzOf(text); }

ValueUnit Units::curveFrequencyToText(float position, int decimals)
{
    // The curve functions take the position as a whole number of millionths, so 0.5 is passed as
    // 500000. Multiplying as double avoids float rounding before the fraction is cut.
    // textToCurveFrequency scales back by 0.000001.
    const float hertz = Curves::positionToFrequency(integerPart(static_cast<double>(position) * 1000000.0));
    return frequencyToText(hertz, decimals);
}

float Units::textToCurveFrequency(const ValueUnit& text)
{
    return static_cast<float>(Curves::frequencyToPosition(hertzOf(text)) * 0.000001);
}

ValueUnit Units::beatToText(float quarterNotes, int) { return { written(quarterNotes, 2), quarterNote() }; }

// The value stays in quarter notes and only the display is scaled: 0.5 is written as "2.00"
// sixteenths.
ValueUnit Units::sixteenthsToText(float quarterNotes, int)
{
    return { written(quarterNotes * 4.0f, 2), sixteenthNote() };
}

ValueUnit Units::eighthsToText(float quarterNotes, int) { return { written(quarterNotes * 2.0f, 2), eighthNote() }; }

// Chooses the longest note that divides the count without remainder, so the tests must run from 16
// downwards: 24 is not a multiple of 16 but of 8, giving "3" half notes; 12 gives "3" quarters, 6
// gives "3" eighths, 5 stays "5" sixteenths. Zero divides by 16 and is written as "0" whole notes.
ValueUnit Units::multiBeatToText(float sixteenths, int)
{
    const int n = integerPart(sixteenths);
    if (n % 16 == 0)
        return { juce::String(n / 16), wholeNote() };
    if (n % 8 == 0)
        return { juce::String(n / 8), halfNote() };
    if (n % 4 == 0)
        return { juce::String(n / 4), quarterNote() };
    if (n % 2 != 0)
        return { juce::String(n), sixteenthNote() };
    return { juce::String(n / 2), eighthNote() };
}

float Units::textToBeats(const ValueUnit& text)
{
    // The factor is the unit's length in quarter notes, so 8 sixteenths give 8 * 0.25 = 2. It
    // starts at 0, which makes the result 0 for a unit field that matches none of the names; a
    // unit typed in the value text is not looked at.
    float factor = 0.0f;
    if (text.unit == sixteenthNote())
        factor = 0.25f;
    else if (text.unit == eighthNote())
        factor = 0.5f;
    else if (text.unit == quarterNote())
        factor = 1.0f;
    else if (text.unit == halfNote())
        factor = 2.0f;
    else if (text.unit == wholeNote())
        factor = 4.0f;
    return numberOf(text) * factor;
}

ValueUnit Units::bandwidthToText(float octaves, int) { return { written(octaves, 2), "oct" }; }

float Units::textToBandwidth(const ValueUnit& text) { return numberOf(text); }

ValueUnit Units::qToText(float value, int) { return { written(value, 2), {} }; }

float Units::textToQ(const ValueUnit& text) { return numberOf(text); }

// One full turn is 360 degrees, rounded to the nearest degree: 0.25 gives "90". textToPhase
// multiplies by 1/360.
ValueUnit Units::phaseToText(float turns, int) { return { juce::String(integerPart(turns * 360.0f + 0.5f)), "deg" }; }

float Units::textToPhase(const ValueUnit& text) { return numberOf(text) * 0.0027777778f; }

ValueUnit Units::bitsToText(float bits, int)
{
    // 16 is the highest depth shown as a number, and anything above it means off. textToBits
    // therefore answers "OFF" with 17, which this test turns into "OFF" again.
    if (bits > 16.0f)
        return { offText(), {} };
    return { juce::String(integerPart(bits + 0.5f)), {} };
}

float Units::textToBits(const ValueUnit& text)
{
    if (text.value.equalsIgnoreCase(offText()))
        return 17.0f;
    return static_cast<float>(integerOf(text));
}

ValueUnit Units::harmonyToText(float index, int) { return { harmonyShortNames(integerPart(index))[0], {} }; }

float Units::textToHarmony(const ValueUnit& text) { return static_cast<float>(harmonyIndexFromShortName(text.value)); }

ValueUnit Units::slopeToText(float decibelsPerOctave, int)
{
    // Rounds down to a multiple of 6 and never below 6: 20 becomes 18, and 3 becomes 6.
    const float slope = 6.0f * std::floor(std::max(6.0f, decibelsPerOctave) / 6.0f);
    return { juce::String(slope), "dB/Oct" };
}

float Units::textToSlope(const ValueUnit& text) { return numberOf(text); }

ValueUnit Units::reverseTimeToText(float position, int decimals)
{
    if (position < offThreshold)
        return { offText(), {} };
    // The position spans five equal segments between the six table entries; i is the segment and a
    // - i the share of it covered. For 0.5, a is 2.5 and t is 0.125 + 0.125 * 0.5 = 0.1875 whole
    // notes.
    const float a = juce::jlimit(0.0f, 5.0f, 5.0f * position);
    const int i = juce::jlimit(0, 5, integerPart(a));
    // At position 1, i is 5 and j stays 5 too, so the last entry is used with a zero difference
    // and nothing is read past the table.
    const int j = std::min(i, 4) + 1;
    const float t = reverseTable[(size_t)i] + (reverseTable[(size_t)j] - reverseTable[(size_t)i]) * (a - (float)i);
    // Counts a whole note as two seconds, so the 0.1875 of the example above becomes 0.375 s,
    // written as "375" ms.
    return timeToText(2.0f * t, decimals);
}

float Units::textToReverseTime(const ValueUnit& text)
{
    if (text.value.equalsIgnoreCase(offText()))
        return 0.0f;
    const float y = juce::jlimit(0.0f, 2.0f, textToTime(text)) / 2.0f;
    size_t i = 0;
    // Finds the segment holding y. Starting at 4 keeps i + 1 inside the table even for y = 1, and
    // a y below the first note length leaves i at 0. "375 ms" gives y = 0.1875, i = 2 and 0.4 +
    // 0.2 * 0.5 = 0.5, the inverse of reverseTimeToText.
    for (size_t k = 4; k >= 1; --k)
    {
        if (reverseTable[k] <= y)
        {
            i = k;
            break;
        }
    }
    return 0.2f * (float)i + 0.2f * (y - reverseTable[i]) / (reverseTable[i + 1] - reverseTable[i]);
}

ValueUnit Units::reverseBeatToText(float position, int)
{
    if (position < offThreshold)
        return { offText(), {} };
    // Rounds to the nearest of the five steps; subtracting 2 makes step 2 the eighth note. Step 1,
    // and a position just above the off threshold that rounds to step 0, end in the default as a
    // sixteenth.
    switch (integerPart(5.0f * position + 0.5f) - 2)
    {
    case 0: return { eighthNote(), {} };
    case 1: return { quarterNote(), {} };
    case 2: return { halfNote(), {} };
    case 3: return { wholeNote(), {} };
    default: return { sixteenthNote(), {} };
    }
}

float Units::textToReverseBeat(const ValueUnit& text)
{
    const auto& v = text.value;
    if (v.equalsIgnoreCase(offText()))
        return 0.0f;
    if (v.equalsIgnoreCase(sixteenthNote()))
        return 0.0625f;
    if (v.equalsIgnoreCase(eighthNote()))
        return 0.125f;
    if (v.equalsIgnoreCase(quarterNote()))
        return 0.25f;
    if (v.equalsIgnoreCase(halfNote()))
        return 0.5f;
    if (v.equalsIgnoreCase(wholeNote()))
        return 1.0f;
    return 0.0f;
}

// A higher value means a shorter time: 0 is 150 ms, 0.5 is 125 ms and 1 is 100 ms.
ValueUnit Units::speedToText(float value, int)
{
    return { juce::String(rounded(150.0f - 50.0f * value)), millisecondsUnit() };
}

float Units::textToSpeed(const ValueUnit& text)
{
    const float v = numberOf(text);
    // Times below 100 ms give 1 and those above 150 ms are limited to 150, giving 0, so the result
    // stays within 0 to 1.
    if (v < 100.0f)
        return 1.0f;
    return (std::min(v, 150.0f) - 150.0f) / -50.0f;
}

ValueUnit Units::delayTimeToText(float position, int decimals)
{
    if (position < offThreshold)
        return { offText(), {} };
    const auto& d = delayTable();
    // The same interpolation as in reverseTimeToText, over 22 segments. For 0.75, a is 16.5,
    // halfway between 1/4 and 1/3; t is about 0.2917 whole notes, which is 0.583 s or "583" ms.
    const float a = juce::jlimit(0.0f, 22.0f, 22.0f * position);
    const int i = juce::jlimit(0, 22, integerPart(a));
    const int j = std::min(i, 21) + 1;
    const float t = d[(size_t)i] + (d[(size_t)j] - d[(size_t)i]) * (a - (float)i);
    return timeToText(2.0f * t, decimals);
}

float Units::textToDelayTime(const ValueUnit& text)
{
    if (text.value.equalsIgnoreCase(offText()))
        return 0.0f;
    const auto& d = delayTable();
    const float y = juce::jlimit(0.0f, 2.0f, textToTime(text)) / 2.0f;
    size_t k = 0;
    // The index is decremented before the body runs, so the search goes from 21 to 0 and d[k + 1]
    // always exists. Entry 0 is 0 and y is limited to at least 0, so the search ends with a match.
    for (size_t index = 22; index-- > 0;)
    {
        if (d[index] <= y)
        {
            k = index;
            break;
        }
    }
    return ((float)k + (y - d[k]) / (d[k + 1] - d[k])) / 22.0f;
}

ValueUnit Units::delayBeatToText(float position, int)
{
    if (position < offThreshold)
        return { offText(), {} };
    // Rounds to the nearest of the 22 steps and shifts by the two unnamed table entries: 0.5 gives
    // step 11, k = 9 and "1/8T". Steps 0 and 1 give a negative k and are written as the 1/128
    // note.
    const int k = integerPart(22.0f * position + 0.5f) - 2;
    if (k >= 0 && k <= 20)
        return { delayNames[(size_t)k], {} };
    return { hundredTwentyEighthNote(), {} };
}

float Units::textToDelayBeat(const ValueUnit& text)
{
    const auto& v = text.value;
    if (v.equalsIgnoreCase(offText()))
        return 0.0f;
    if (v.equalsIgnoreCase(hundredTwentyEighthNote()))
        return 0.0078125f;
    for (size_t k = 0; k < delayNames.size(); ++k)
        if (v.equalsIgnoreCase(delayNames[k]))
            return delayTable()[k + 2];
    return 0.0f;
}

// Two straight lines that meet at 0.5: the lower half covers 50 to 100 percent, the upper half 100
// to 200. So 0.25 is "75" and 0.75 is "150"; textToFractureSpeed splits at 100 percent to undo
// this.
ValueUnit Units::fractureSpeedToText(float value, int)
{
    const int percent = value <= 0.5f ? integerPart(100.0f * value + 50.0f) : integerPart(200.0f * value);
    return { juce::String(percent), percentUnit() };
}

float Units::textToFractureSpeed(const ValueUnit& text)
{
    const float v = numberOf(text);
    return v <= 100.0f ? (v - 50.0f) / 100.0f : v / 200.0f;
}

ValueUnit Units::phaserSpeedToText(float value, int decimals)
{
    return { written(8.0f * value, decimals), hertzUnit() };
}

float Units::textToPhaserSpeed(const ValueUnit& text) { return numberOf(text) * 0.125f; }

// The note length is split over both fields: 4 gives the value "1" with the unit "/8". Numbers
// outside 1 to 7 give empty texts.
ValueUnit Units::delaySyncToText(float value, int)
{
    static const char* const units[] = { "/64", "/32", "/16", "/8", "/4", "/2", "/1" };
    const int n = integerPart(value);
    if (n >= 1 && n <= 7)
        return { "1", units[n - 1] };
    return {};
}

namespace
{
// The position in the array is the parameter's number, in both directions, so reordering the names
// changes what existing values mean. The same holds for eqRoutes.
constexpr std::array<const char*, 5> eqBandTypes{ "High Pass", "High Shelf", "Peak", "Low Shelf", "Low Pass" };
constexpr std::array<const char*, 3> eqRoutes{ "PRE", "POST", "OFF" };
} // namespace

ValueUnit Units::eqBandTypeToText(float value, int)
{
    const int n = integerPart(value);
    if (n >= 0 && n < (int)eqBandTypes.size())
        return { eqBandTypes[(size_t)n], {} };
    return { "Unknown", {} };
}

float Units::textToEqBandType(const ValueUnit& text)
{
    for (size_t i = 0; i < eqBandTypes.size(); ++i)
        if (text.value.equalsIgnoreCase(eqBandTypes[i]))
            return (float)i;
    // Text matching none of the names reads as index 2, "Peak".
    return 2.0f;
}

ValueUnit Units::eqRouteToText(float value, int)
{
    const int n = integerPart(value);
    if (n >= 0 && n < (int)eqRoutes.size())
        return { eqRoutes[(size_t)n], {} };
    // A number outside the list is shown as off, whereas unknown text in textToEqRoute reads as
    // index 0, "PRE".
    return { offText(), {} };
}

float Units::textToEqRoute(const ValueUnit& text)
{
    for (size_t i = 0; i < eqRoutes.size(); ++i)
        if (text.value.equalsIgnoreCase(eqRoutes[i]))
            return (float)i;
    return 0.0f;
}

// Keys are matched exactly, including case, and an unknown key gives a null pointer. The result
// points into a static list that is never changed, so it stays valid and must not be deleted.
// "delaySync" has no text-to-value function: its pointer is null and must be checked before a
// call.
const Units::BuiltInConversion* Units::findBuiltInConversion(const juce::String& key)
{
    // Unit lists refer to the shared unit texts, so the catalogue is built on first use.
    static const std::vector<BuiltInConversion> catalogue{
        { "%", percentToText, textToPercent, { percentUnit() } },
        { "dB", decibelsToText, textToDecibels, { decibelUnit(), "-inf", minusInfinity() } },
        { "time", timeToText, textToTime, { kilomillisecondsUnit(), millisecondsUnit(), secondsUnit() } },
        { "pan", panToText, textToPan, {} },
        { "width", widthToText, textToWidth, {} },
        { "tune", tuneToText, textToTune, { "st" } },
        { "value", numberToText, textToNumber, {} },
        { "sw", switchToText, textToSwitch, {} },
        { "frequency", frequencyToText, textToFrequency, { hertzUnit(), kilohertzUnit() } },
        { "frequencySV2", curveFrequencyToText, textToCurveFrequency, { hertzUnit(), kilohertzUnit() } },
        { "beat", beatToText, textToBeats, { quarterNote(), eighthNote(), sixteenthNote() } },
        { "multiBeat",
          multiBeatToText,
          textToBeats,
          { wholeNote(), halfNote(), quarterNote(), eighthNote(), sixteenthNote() } },
        { "1/16", sixteenthsToText, textToBeats, { sixteenthNote() } },
        { "bw", bandwidthToText, textToBandwidth, { "oct" } },
        { "q", qToText, textToQ, {} },
        { "phase", phaseToText, textToPhase, { "deg", "rad", "cycle" } },
        { "bits", bitsToText, textToBits, { "bits" } },
        { "harmony", harmonyToText, textToHarmony, {} },
        { "slope", slopeToText, textToSlope, {} },
        { "hammmersReverseTime", reverseTimeToText, textToReverseTime, {} },
        { "hammmersReverseBeat", reverseBeatToText, textToReverseBeat, {} },
        { "vellandoSpeed", speedToText, textToSpeed, { millisecondsUnit() } },
        { "resonateDelayTime", delayTimeToText, textToDelayTime, {} },
        { "resonateDelayBeat", delayBeatToText, textToDelayBeat, {} },
        { "fracturedSpeed", fractureSpeedToText, textToFractureSpeed, { percentUnit() } },
        { "phaserSpeed", phaserSpeedToText, textToPhaserSpeed, { hertzUnit() } },
        { "delaySync", delaySyncToText, nullptr, {} },
        { "eqBandType", eqBandTypeToText, textToEqBandType, {} },
        { "eqRoute", eqRouteToText, textToEqRoute, {} },
    };
    for (const auto& entry : catalogue)
        if (key == entry.key)
            return &entry;
    return nullptr;
}
} // namespace Orvane

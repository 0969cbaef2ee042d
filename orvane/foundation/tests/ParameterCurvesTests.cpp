/*
 * Checks fixed-point curve routines and the control curves against exact expected numbers. The
 * low-level routines work in place on a Work record: a test sets its value, calls the routine and
 * reads back the result, and at times an exponent, a segment or the changed value. The control
 * curves turn a position from 0 to 1,000,000 into a float and back, and the tests call them
 * through function pointers held in tables. The tables pin single points, while two sweeps at the
 * end check that whole curves never fall. No state passes from one test to another.
 */
#include "orvane/foundation/ParameterCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Orvane::Curves;

namespace
{
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

using Primitive = void (*)(Work&);

// Starts from a fresh Work, so nothing left by one routine can reach the next, and returns the
// whole record because several tests read fields besides the result. A bare name such as log2 can
// be passed because the parameter type of Primitive selects the overload that takes a Work, even
// if <cmath> has put another log2 in the global namespace.
Work run(Primitive primitive, std::int32_t value)
{
    Work work;
    work.value = value;
    primitive(work);
    return work;
}

// For tests that check the result alone; the other fields are dropped with the temporary Work.
std::int32_t resultOf(Primitive primitive, std::int32_t value) { return run(primitive, value).result; }

// Seventeen significant digits pick one particular float, the next one above 0.00001f. Shortening
// the literal could silently select that neighbour and shift the expected times.
constexpr float timeStep = 1.0000000656873453e-05f;

// Curve values are an integer count times a single-precision step.
float steps(std::int64_t count, float step) { return static_cast<float>(count) * step; }
} // namespace

// Zero has no set bit, so the full width of 32 is counted. A negative number has its top bit set
// and gives 0, while int32Max fills the 31 bits below the sign and leaves one.
TEST(CurvePrimitivesTest, LeadingZeros)
{
    EXPECT_EQ(resultOf(leadingZeros, 0), 32);
    EXPECT_EQ(resultOf(leadingZeros, -5), 0);
    EXPECT_EQ(resultOf(leadingZeros, 1), 31);
    EXPECT_EQ(resultOf(leadingZeros, int32Max), 1);
}

// Logarithms are to base 2 and counted in millionths of an octave: 32,768 is 2 to the 15th and
// gives 15,000,000. Zero and negative numbers have no logarithm and give INT32_MIN instead. The
// rows for 3 and 10 follow the tuned table, so filling that table with freshly rounded logarithms
// would break them.
TEST(CurvePrimitivesTest, LogarithmsOfListedValues)
{
    struct Case
    {
        std::int32_t value, logarithm;
    };
    const Case cases[] = {
        { 1, 0 },
        { 2, 1'000'000 },
        { 3, 1'584'962 },       // tuned table entry 2, one below the rounded logarithm
        { 10, 3'321'927 },      // tuned table entry 9, one below the rounded logarithm
        { 65'535, 15'999'999 }, // mantissa rounds to 32,768: tuned entry 32,767
        { 1'000'000, 19'931'569 },
        { 32'768, 15'000'000 },
        { 0, INT32_MIN },
        { -7, INT32_MIN },
        { int32Max, 30'999'999 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resultOf(log2, c.value), c.logarithm) << c.value;
}

TEST(CurvePrimitivesTest, LogarithmKeepsMantissaAndExponent)
{
    // 1,000,000 takes 20 bits, so five halvings bring it down to a 15-bit mantissa: 31,250 times
    // 32 is 1,000,000 again. The mantissa is left in value and the number of halvings in exponent,
    // where a caller can still read them.
    const Work work = run(log2, 1'000'000);
    EXPECT_EQ(work.value, 31'250);
    EXPECT_EQ(work.exponent, 5);

    // log2Mantissa leaves the whole octaves out of its result. A caller that wants the full
    // logarithm has to add exponent times 1,000,000: 14,931,569 plus 5,000,000 gives 19,931,569.
    const Work mantissaOnly = run(log2Mantissa, 1'000'000);
    EXPECT_EQ(mantissaOnly.result, 19'931'569 - 5'000'000);
    EXPECT_EQ(mantissaOnly.exponent, 5);
    EXPECT_EQ(resultOf(log2Mantissa, 0), INT32_MIN);

    // log2Split agrees with log2Mantissa for 1,000,000 but gives 0 instead of INT32_MIN for
    // numbers without a logarithm. The exponent 17 for a negative number equals 17 less its
    // leading zeros, of which it has none; 1,000,000 has 12 of them, which gives 5.
    const Work splitZero = run(log2Split, 0);
    EXPECT_EQ(splitZero.result, 0);
    EXPECT_EQ(splitZero.exponent, 0);
    const Work splitNegative = run(log2Split, -3);
    EXPECT_EQ(splitNegative.result, 0);
    EXPECT_EQ(splitNegative.exponent, 17);
    EXPECT_EQ(resultOf(log2Split, 1'000'000), mantissaOnly.result);
}

TEST(CurvePrimitivesTest, Powers)
{
    struct Case
    {
        std::int32_t microOctaves, power;
    };
    // The input is split into whole octaves and a fraction, and the fraction is looked up in steps
    // of 50: 500,000 / 50 is entry 10,000, and 999,999 / 50 is cut down to entry 19,999. Results
    // are whole numbers, so 584,962, which stands for just under 1.5, gives 1.
    const Case cases[] = {
        { 0, 1 },
        { 584'962, 1 },
        { 1'000'000, 2 },
        { 8'022'368, 260 },
        { 17'602'368, 198'994 },
        { 20'000'000, 1'048'576 },
        { 29'999'999, 1'073'704'258 }, // tuned power entry 19,999, halved and rounded
        { 30'000'000, 1'073'741'824 },
        { 30'500'000, 1'518'500'324 }, // tuned power entry 10,000
        { 30'000'050, 1'073'778'688 }, // tuned power entry 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(resultOf(exp2, c.microOctaves), c.power) << c.microOctaves;

    // 31 octaves would be 2,147,483,648, one more than a std::int32_t can hold, so the result
    // stops at int32Max. At the low end, one octave below zero is exactly one half and rounds up
    // to 1, and a millionth of an octave less rounds down to 0.
    EXPECT_EQ(resultOf(exp2Saturated, 31'000'000), int32Max);
    EXPECT_EQ(resultOf(exp2Saturated, -1'000'000), 1);
    EXPECT_EQ(resultOf(exp2Saturated, -1'000'001), 0);
    EXPECT_EQ(resultOf(exp2Saturated, 8'022'368), 260);
}

TEST(CurvePrimitivesTest, PowersUndoLogarithmsOnPowersOfTwo)
{
    // Bit 30 is the last one that fits a positive std::int32_t. Powers of two lie on whole
    // octaves, so no fraction is left to round and the round trip has to be exact.
    for (int bit = 0; bit < 31; ++bit)
    {
        const std::int32_t value = std::int32_t{ 1 } << bit;
        EXPECT_EQ(resultOf(exp2, resultOf(log2, value)), value) << bit;
    }
}

// The two roots use different scales. Square roots are in thousandths, so 1,000,000 gives 1,000
// times 1,000, but 1 and negative numbers come back unchanged. Cube roots are in
// hundred-thousandths and keep the sign: -8 has the root -2 and gives -200,000. The row for 2 pins
// the routine's own approximation, 1,500, although the root is nearer 1,414, so a more exact
// method would fail here.
TEST(CurvePrimitivesTest, Roots)
{
    struct Case
    {
        Primitive primitive;
        std::int32_t value, root;
    };
    const Case cases[] = {
        { squareRoot, 2, 1'500 },
        { squareRoot, 12'345, 111'108 },
        { squareRoot, 1'000'000, 1'000'000 },
        { squareRoot, 1, 1 },
        { squareRoot, -9, -9 },
        { squareRoot, int32Max, 46'340'950 },
        { cubeRoot, 1'000, 1'000'000 },
        { cubeRoot, -8, -200'000 },
        { cubeRoot, 2, 125'992 },
        { cubeRoot, 1, 100'000 },
        { cubeRoot, -1, -100'000 },
        { cubeRoot, 0, 0 },
        { cubeRoot, INT32_MIN, -129'015'915 },
        { cubeRoot, 1'000'000'000, 100'000'000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resultOf(c.primitive, c.value), c.root) << c.value;
}

TEST(CurvePrimitivesTest, CubeRootOfLogRatio)
{
    // The ratio is taken against 3,500, which therefore gives logarithm 0. The logarithm replaces
    // the input in value, and its cube root goes to result.
    const Work centre = run(cubeRootOfLogRatio, 3'500);
    EXPECT_EQ(centre.value, 0);
    EXPECT_EQ(centre.result, 0);

    // 7,000 is one octave above 3,500. The cube root of 1,000,000 is 100, which is 10,000,000 in
    // hundred-thousandths.
    const Work octaveUp = run(cubeRootOfLogRatio, 7'000);
    EXPECT_EQ(octaveUp.value, 1'000'000);
    EXPECT_EQ(octaveUp.result, 10'000'000);

    // Zero has no logarithm, and its INT32_MIN has to survive the step that relates it to the
    // centre; an ordinary subtraction there would wrap round to a large positive number.
    const Work zero = run(cubeRootOfLogRatio, 0);
    EXPECT_EQ(zero.value, INT32_MIN);
    EXPECT_EQ(zero.result, -129'015'915);
}

// cubicExp returns a number besides filling the record, so it does not fit Primitive and is called
// directly. The returned 10 is the count of whole octaves in the new value, 10,188,187, and result
// is the power of two for that value: 2 to the 10.188187 is about 1,167.
TEST(CurvePrimitivesTest, CubicExp)
{
    Work centre;
    centre.value = 0;
    EXPECT_EQ(cubicExp(centre), 10);
    EXPECT_EQ(centre.value, 10'188'187);
    EXPECT_EQ(centre.result, 1'167);

    Work bottom;
    bottom.value = -10'000;
    EXPECT_EQ(cubicExp(bottom), 7);
    EXPECT_EQ(bottom.value, 7'380'822);
    EXPECT_EQ(bottom.result, 167);
}

TEST(CurvePrimitivesTest, SegmentedCurve)
{
    struct Case
    {
        std::int32_t position, segment, value;
    };
    // Segments are 100,000 positions wide, so 500,000 falls in segment 5, and the top position has
    // segment 10 to itself.
    const Case cases[] = { { 0, 0, 436 }, { 100'000, 1, 912 }, { 500'000, 5, 11'961 }, { 1'000'000, 10, 218'129 } };
    for (const auto& c : cases)
    {
        const Work work = run(segmentedExp, c.position);
        EXPECT_EQ(work.segment, c.segment) << c.position;
        EXPECT_EQ(work.result, c.value) << c.position;
    }
    // value holds the logarithm from which the result was made: 2 to the 8.768905 is about 436.
    // Below the travel the segment has to stay at 0, since -150,000 / 100,000 would otherwise give
    // -1 as an index.
    EXPECT_EQ(run(segmentedExp, 0).value, 8'768'905);
    EXPECT_EQ(run(segmentedExp, -150'000).segment, 0);

    // segmentedLog goes from a count back to a position. It does not limit its output: a count
    // below the curve's start gives a negative position, which segmentedToPosition has to bring
    // back to 0.
    EXPECT_EQ(resultOf(segmentedLog, 436), 0);
    EXPECT_EQ(resultOf(segmentedLog, 912), 100'000);
    EXPECT_EQ(run(segmentedLog, 912).segment, 1);
    EXPECT_EQ(run(segmentedLog, 200'000).segment, 9);
    EXPECT_LT(resultOf(segmentedLog, 0), 0);
}

// Each control curve at the bottom, middle and top positions.
TEST(ControlCurvesTest, PositionsToValues)
{
    struct Case
    {
        const char* name;
        float (*toValue)(std::int32_t);
        std::int32_t position;
        // Signed, because the gain, bipolar and offset curves start below zero.
        std::int64_t count;
        float step;
    };
    // The frequency rows show how an exponential curve is reached. 260 lies at 8,022,368
    // millionths of an octave and 198,994 at 17,602,368, so the middle is 12,812,368, and 2 to the
    // 12.812368 is about 7,193, or 719.3 after the step of 0.1. The cubic rows follow 4 times the
    // cube of the travel: half the travel gives 4 / 8, which is 0.5.
    const Case cases[] = {
        { "frequency wide", positionToFrequencyWide, 0, 200, 0.1f },
        { "frequency wide", positionToFrequencyWide, 500'000, 6'325, 0.1f },
        { "frequency wide", positionToFrequencyWide, 1'000'000, 200'004, 0.1f },
        { "frequency", positionToFrequency, 0, 260, 0.1f },
        { "frequency", positionToFrequency, 500'000, 7'193, 0.1f },
        { "frequency", positionToFrequency, 1'000'000, 198'994, 0.1f },
        { "low frequency", positionToLowFrequency, 0, 400, 0.1f },
        { "low frequency", positionToLowFrequency, 500'000, 1'549, 0.1f },
        { "low frequency", positionToLowFrequency, 1'000'000, 6'000, 0.1f },
        { "low-mid frequency", positionToLowMidFrequency, 0, 2'000, 0.1f },
        { "low-mid frequency", positionToLowMidFrequency, 500'000, 7'071, 0.1f },
        { "low-mid frequency", positionToLowMidFrequency, 1'000'000, 25'000, 0.1f },
        { "high-mid frequency", positionToHighMidFrequency, 0, 6'000, 0.1f },
        { "high-mid frequency", positionToHighMidFrequency, 500'000, 20'494, 0.1f },
        { "high-mid frequency", positionToHighMidFrequency, 1'000'000, 70'000, 0.1f },
        { "high frequency", positionToHighFrequency, 0, 15'000, 0.1f },
        { "high frequency", positionToHighFrequency, 500'000, 57'446, 0.1f },
        { "high frequency", positionToHighFrequency, 1'000'000, 220'000, 0.1f },
        { "gain", positionToGain, 0, -180'000, 0.001f },
        { "gain", positionToGain, 1, -180'000, 0.001f },
        { "gain", positionToGain, 1'000'000, 12'000, 0.001f },
        { "cubic", positionToCubic, 0, 0, 0.0001f },
        { "cubic", positionToCubic, 500'000, 5'000, 0.0001f },
        { "cubic", positionToCubic, 1'000'000, 40'000, 0.0001f },
        { "bipolar", positionToBipolar, 0, -180, 0.1f },
        { "bipolar", positionToBipolar, 500'000, 0, 0.1f },
        { "bipolar", positionToBipolar, 1'000'000, 180, 0.1f },
        { "linear", positionToLinear, 0, 33, 0.01f },
        { "linear", positionToLinear, 1'000'000, 300, 0.01f },
        { "narrow linear", positionToNarrowLinear, 0, 70, 0.01f },
        { "narrow linear", positionToNarrowLinear, 1'000'000, 250, 0.01f },
        { "segmented", positionToSegmented, 0, 436, 0.1f },
        { "segmented", positionToSegmented, 500'000, 11'961, 0.1f },
        { "segmented", positionToSegmented, 1'000'000, 218'129, 0.1f },
        { "scaled segmented", positionToScaledSegmented, 0, 361, 0.1f },
        { "scaled segmented", positionToScaledSegmented, 1'000'000, 180'607, 0.1f },
        { "offset", positionToOffset, 0, -200, 0.1f },
        { "offset", positionToOffset, 500'000, 0, 0.1f },
        { "offset", positionToOffset, 1'000'000, 200, 0.1f },
        { "long time", positionToLongTime, 0, 0, timeStep },
        { "long time", positionToLongTime, 1'000'000, 2'500'000, timeStep },
        { "short time", positionToShortTime, 0, 502, timeStep },
        { "short time", positionToShortTime, 1'000'000, 290'147, timeStep },
        { "medium time", positionToMediumTime, 0, 0, timeStep },
        { "medium time", positionToMediumTime, 1'000'000, 1'500'000, timeStep },
        { "taper", positionToTaper, 0, 1, 0.01f },
        { "taper", positionToTaper, 500'568, 150, 0.01f },
        { "taper", positionToTaper, 1'000'000, 21'314, 0.01f },
        { "centred", positionToCentred, 0, 0, 0.1f },
        { "centred", positionToCentred, 500'000, 1'000, 0.1f },
        { "centred", positionToCentred, 1'000'000, 8'000, 0.1f },
    };
    for (const auto& c : cases)
    {
        // Floats are compared without tolerance. That works because these counts are far below 2
        // to the 24th and convert to float exactly, which leaves one rounding, in the product, on
        // the expected side.
        EXPECT_EQ(c.toValue(c.position), steps(c.count, c.step)) << c.name << " at " << c.position;
        // Positions outside the travel count as its ends.
        if (c.position == 0)
        {
            EXPECT_EQ(c.toValue(-5), c.toValue(0)) << c.name;
            // The extreme integers would overflow a curve that did its arithmetic before limiting
            // the position.
            EXPECT_EQ(c.toValue(INT32_MIN), c.toValue(0)) << c.name;
        }
        if (c.position == 1'000'000)
        {
            EXPECT_EQ(c.toValue(1'000'001), c.toValue(1'000'000)) << c.name;
            EXPECT_EQ(c.toValue(int32Max), c.toValue(1'000'000)) << c.name;
        }
    }
}

TEST(ControlCurvesTest, ValuesToPositions)
{
    struct Case
    {
        const char* name;
        std::int32_t (*toPosition)(float);
        float value;
        std::int32_t position;
    };
    // The two directions are close but not exact inverses: position 0 gives 26.0 on the frequency
    // curve, while 26.0 gives position 24. The square root curve takes the magnitude, so -1 and 1
    // both give 100,000, a tenth of the travel for a hundredth of the range. Its last row is a
    // NaN, which fails every ordered comparison and so would slip past a plain limit check; it has
    // to give 0.
    const Case cases[] = {
        { "frequency", frequencyToPosition, 1'000.0f, 549'641 },
        { "frequency", frequencyToPosition, 26.0f, 24 },
        { "frequency", frequencyToPosition, 19'899.4f, 1'000'000 },
        { "frequency", frequencyToPosition, 0.0f, 0 },
        { "frequency", frequencyToPosition, -50.0f, 0 },
        { "frequency", frequencyToPosition, 2.6f, 0 },
        { "frequency", frequencyToPosition, 30'000.0f, 1'000'000 },
        { "frequency wide", frequencyWideToPosition, 20.0f, 58 },
        { "frequency wide", frequencyWideToPosition, 1e30f, 1'000'000 },
        { "gain", gainToPosition, 0.0f, 629'953 },
        { "gain", gainToPosition, -400.0f, 0 },
        { "gain", gainToPosition, 5'000'000.0f, 1'000'000 },
        { "cubic", cubicToPosition, 0.0f, 0 },
        { "cubic", cubicToPosition, 4.0f, 1'000'000 },
        { "cubic", cubicToPosition, 0.5f, 500'000 },
        { "cubic", cubicToPosition, 100.0f, 1'000'000 },
        { "bipolar", bipolarToPosition, -18.0f, 0 },
        { "bipolar", bipolarToPosition, 0.0f, 500'000 },
        { "bipolar", bipolarToPosition, 18.0f, 1'000'000 },
        { "bipolar", bipolarToPosition, -1e6f, 0 },
        { "linear", linearToPosition, 0.32f, 0 },
        { "linear", linearToPosition, 3.0f, 1'000'000 },
        { "linear", linearToPosition, 1e9f, 1'000'000 },
        { "narrow linear", narrowLinearToPosition, 0.7f, 0 },
        { "narrow linear", narrowLinearToPosition, 2.5f, 1'000'000 },
        { "segmented", segmentedToPosition, 43.6f, 0 },
        { "segmented", segmentedToPosition, 91.2f, 100'000 },
        { "segmented", segmentedToPosition, -5.0f, 0 },
        { "segmented", segmentedToPosition, 1e12f, 1'000'000 },
        { "offset", offsetToPosition, -2.0f, 0 },
        { "offset", offsetToPosition, -2.1f, 0 },
        { "offset", offsetToPosition, 0.0f, 50'000 },
        { "offset", offsetToPosition, 38.0f, 1'000'000 },
        { "long time", longTimeToPosition, 0.0f, 0 },
        { "long time", longTimeToPosition, -1.0f, 0 },
        { "short time", shortTimeToPosition, 0.00502f, 0 },
        { "short time", shortTimeToPosition, 0.0f, 0 },
        { "short time", shortTimeToPosition, 100.0f, 1'000'000 },
        { "medium time", mediumTimeToPosition, -0.001f, 0 },
        { "medium time", mediumTimeToPosition, 15.0f, 1'000'000 },
        { "taper", taperToPosition, 0.01f, 0 },
        { "taper", taperToPosition, 1.5f, 500'568 },
        { "taper", taperToPosition, 0.0f, 0 },
        { "taper", taperToPosition, 1e6f, 1'000'000 },
        { "centred", centredToPosition, 100.0f, 500'000 },
        { "centred", centredToPosition, -1'000.0f, 0 },
        { "centred", centredToPosition, 5'000.0f, 1'000'000 },
        { "bipolar cube root", bipolarCubeRootToPosition, -100.0f, 0 },
        { "bipolar cube root", bipolarCubeRootToPosition, 0.0f, 500'000 },
        { "bipolar cube root", bipolarCubeRootToPosition, 100.0f, 1'000'000 },
        { "bipolar cube root", bipolarCubeRootToPosition, -1e6f, 0 },
        { "square root", squareRootToPosition, 1.0f, 100'000 },
        { "square root", squareRootToPosition, -1.0f, 100'000 },
        { "square root", squareRootToPosition, 100.0f, 1'000'000 },
        { "square root", squareRootToPosition, 0.0f, 0 },
        { "square root", squareRootToPosition, 1e12f, 1'000'000 },
        { "square root", squareRootToPosition, std::nanf(""), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.toPosition(c.value), c.position) << c.name << " of " << c.value;
}

TEST(ControlCurvesTest, TimeCurvesStepInTheTunedHundredThousandth)
{
    // 2,500,000 steps of the float nearest 0.00001 would make exactly 25; the tuned step lands one float above.
    EXPECT_NE(0.00001f, timeStep);
    // Floats near 25 are about 0.0000019 apart, so the difference checked here is a single last
    // bit and needs the exact comparison.
    EXPECT_EQ(positionToLongTime(1'000'000), 2'500'000 * timeStep);
    EXPECT_NE(positionToLongTime(1'000'000), 25.0f);
}

// Values far below or above a range stay at its ends instead of wrapping round into the travel.
TEST(ControlCurvesTest, FarOutsideTheRangeSaturates)
{
    // The low frequency curve runs from 40.0 to 600.0, so these values lie outside it. On a
    // logarithmic curve they give positions well below 0 or above the top, which have to be
    // limited before they are returned.
    EXPECT_EQ(lowFrequencyToPosition(1.0f), 0);
    EXPECT_EQ(lowFrequencyToPosition(10.0f), 0);
    EXPECT_EQ(lowFrequencyToPosition(639.9f), 1'000'000);
    EXPECT_EQ(lowMidFrequencyToPosition(5.0f), 0);
    EXPECT_EQ(highFrequencyToPosition(30.0f), 0);
    EXPECT_EQ(shortTimeToPosition(-0.00199f), 0);
    EXPECT_EQ(bipolarCubeRootToPosition(1e6f), 1'000'000);
    // Converting an infinite float to an integer is undefined in C++, so the limit has to be
    // applied while the value is still a float.
    EXPECT_EQ(bipolarCubeRootToPosition(std::numeric_limits<float>::infinity()), 1'000'000);
    EXPECT_EQ(centredToPosition(0.0f), 0);
}

// Every value-to-position curve rises with its value and stays inside the travel, over a sweep that runs
// well past both ends of its range.
TEST(ControlCurvesTest, PositionsRiseWithValuesAndStayInTheTravel)
{
    struct Curve
    {
        const char* name;
        std::int32_t (*toPosition)(float);
        float from, to;
    };
    // The square root curve starts its sweep at 0 and not below, because it mirrors negative
    // values and would fall on the way up to zero. The other ranges begin below the point where
    // their curve leaves position 0.
    const Curve curves[] = {
        { "frequency wide", frequencyWideToPosition, -10.0f, 1e6f },
        { "frequency", frequencyToPosition, -10.0f, 1e6f },
        { "low frequency", lowFrequencyToPosition, -10.0f, 1e6f },
        { "low-mid frequency", lowMidFrequencyToPosition, -10.0f, 1e6f },
        { "high-mid frequency", highMidFrequencyToPosition, -10.0f, 1e6f },
        { "high frequency", highFrequencyToPosition, -10.0f, 1e6f },
        { "gain", gainToPosition, -1e4f, 1e4f },
        { "cubic", cubicToPosition, -10.0f, 1e3f },
        { "bipolar", bipolarToPosition, -1e3f, 1e3f },
        { "linear", linearToPosition, -10.0f, 1e3f },
        { "narrow linear", narrowLinearToPosition, -10.0f, 1e3f },
        { "segmented", segmentedToPosition, -10.0f, 1e6f },
        { "scaled segmented", scaledSegmentedToPosition, -10.0f, 1e6f },
        { "offset", offsetToPosition, -1e3f, 1e3f },
        { "long time", longTimeToPosition, -1.0f, 1e4f },
        { "short time", shortTimeToPosition, -1.0f, 1e4f },
        { "medium time", mediumTimeToPosition, -1.0f, 1e4f },
        { "taper", taperToPosition, -1.0f, 1e5f },
        { "centred", centredToPosition, -1e3f, 1e5f },
        { "bipolar cube root", bipolarCubeRootToPosition, -1e5f, 1e5f },
        { "square root", squareRootToPosition, 0.0f, 1e5f },
    };
    for (const auto& curve : curves)
    {
        // The ends are checked separately because the growing steps of the sweep rarely land
        // exactly on the upper limit.
        EXPECT_EQ(curve.toPosition(curve.from), 0) << curve.name;
        EXPECT_EQ(curve.toPosition(curve.to), 1'000'000) << curve.name;

        // Linear steps near zero, then growing steps, so that both fine and far values are visited.
        std::int32_t previous = curve.toPosition(curve.from);
        // The fixed step of 0.0007 applies up to a magnitude of about 0.54; beyond that the step
        // is 0.13 percent of the value, such as 0.13 at 100. A fixed step alone would need over a
        // billion rounds to reach 1e6, and would be too small to change a float of that size.
        for (float value = curve.from; value <= curve.to; value += std::max(0.0007f, std::abs(value) * 0.0013f))
        {
            const std::int32_t position = curve.toPosition(value);
            // Equal neighbours are allowed, since close values can round to the same position.
            // With a start at 0, this check also keeps positions from going negative. ASSERT ends
            // the whole test at the first failure instead of reporting thousands.
            ASSERT_GE(position, previous) << curve.name << " at " << value;
            ASSERT_LE(position, 1'000'000) << curve.name << " at " << value;
            previous = position;
        }
    }
}

TEST(ControlCurvesTest, ValuesRiseWithPositions)
{
    struct Curve
    {
        const char* name;
        float (*toValue)(std::int32_t);
    };
    const Curve curves[] = {
        { "frequency wide", positionToFrequencyWide },
        { "frequency", positionToFrequency },
        { "low frequency", positionToLowFrequency },
        { "low-mid frequency", positionToLowMidFrequency },
        { "high-mid frequency", positionToHighMidFrequency },
        { "high frequency", positionToHighFrequency },
        { "gain", positionToGain },
        { "cubic", positionToCubic },
        { "bipolar", positionToBipolar },
        { "linear", positionToLinear },
        { "narrow linear", positionToNarrowLinear },
        { "segmented", positionToSegmented },
        { "scaled segmented", positionToScaledSegmented },
        { "offset", positionToOffset },
        { "long time", positionToLongTime },
        { "short time", positionToShortTime },
        { "medium time", positionToMediumTime },
        { "taper", positionToTaper },
        { "centred", positionToCentred },
    };
    for (const auto& curve : curves)
    {
        float previous = curve.toValue(0);
        // 97 shares no factor with the segment width of 100,000, so the sweep meets each segment
        // at different offsets. Its last stop is 999,973; the top position itself is covered by
        // the table in PositionsToValues.
        for (std::int32_t position = 0; position <= 1'000'000; position += 97)
        {
            const float value = curve.toValue(position);
            // Not a strict rise: positions 0 and 1 both give -180 on the gain curve.
            ASSERT_GE(value, previous) << curve.name << " at " << position;
            previous = value;
        }
    }
}

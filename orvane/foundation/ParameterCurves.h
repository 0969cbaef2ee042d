#pragma once

#include <cstdint>

// Fixed-point control curves: a knob position is an integer 0..1,000,000 and every logarithmic or power law
// is computed with integers from two tables (base-2 logarithms and powers). Logarithms are held in
// millionths of an octave ("micro-octaves": 1,000,000 is a factor of 2); -2^31 stands for the logarithm of
// zero or of a negative number.
//
// Value-to-position operations take a float, scale it by a power of ten as a single-precision product and
// truncate; they saturate (0 at or below the bottom of their range, 1,000,000 above the top), also where an
// intermediate product would leave the 32-bit range. Position-to-value operations clamp the position to
// 0..1,000,000 first.
namespace Orvane::Curves
{
constexpr std::int32_t maxPosition = 1'000'000;
constexpr std::int32_t logOfZero = INT32_MIN;

// The primitives' work record.
struct Work
{
    std::int32_t value = 0; // input; the logarithm operations replace it by the normalised mantissa
    std::int32_t segment = 0;
    std::int32_t result = 0;
    std::int32_t exponent = 0;
};

// result = left shifts until the sign bit is set (0 for a negative value, 32 for zero).
void leadingZeros(Work& work);
// result = log2(value) in micro-octaves (logOfZero for value <= 0); exponent; value = 15-bit mantissa.
void log2(Work& work);
// As log2, but result is the logarithm of the mantissa alone (logOfZero for value < 1).
void log2Mantissa(Work& work);
// As log2Mantissa, but zero gives result 0 and exponent 0, a negative value result 0 and exponent 17.
void log2Split(Work& work);
// result = round(2^(value / 1,000,000)) for value 0..30,999,999; outside that it saturates like exp2Saturated.
void exp2(Work& work);
// As exp2, limited to 0..2^31 - 1.
void exp2Saturated(Work& work);
// value in tenths; segment and result = position on the ten-segment curve.
void segmentedLog(Work& work);
// value = position; segment, value = log2 of the curve value, result = curve value in tenths.
void segmentedExp(Work& work);
// result = cube root of value times 100,000.
void cubeRoot(Work& work);
// result = square root of value times 1,000 (value itself when value <= 1).
void squareRoot(Work& work);
// value = log2(value / 3,500) in micro-octaves, result = its cube root times 100,000.
void cubeRootOfLogRatio(Work& work);
// value = logarithm after the cubic, result = its power; returns whole octaves of that logarithm.
std::int32_t cubicExp(Work& work);

// Frequencies in hertz.
std::int32_t frequencyWideToPosition(float hertz); // 20.0 .. 20,000.4
float positionToFrequencyWide(std::int32_t position);
std::int32_t frequencyToPosition(float hertz); // 26.0 .. 19,899.4
float positionToFrequency(std::int32_t position);
std::int32_t lowFrequencyToPosition(float hertz); // 40.0 .. 600.0
float positionToLowFrequency(std::int32_t position);
std::int32_t lowMidFrequencyToPosition(float hertz); // 200.0 .. 2,500.0
float positionToLowMidFrequency(std::int32_t position);
std::int32_t highMidFrequencyToPosition(float hertz); // 600.0 .. 7,000.0
float positionToHighMidFrequency(std::int32_t position);
std::int32_t highFrequencyToPosition(float hertz); // 1,500.0 .. 22,000.0
float positionToHighFrequency(std::int32_t position);

// Gain in decibels, -180 (floor) .. +12.
std::int32_t gainToPosition(float decibels);
float positionToGain(std::int32_t position);

// 0 .. 4, cube law.
std::int32_t cubicToPosition(float value);
float positionToCubic(std::int32_t position);

// -18.0 .. +18.0, linear in steps of 0.1.
std::int32_t bipolarToPosition(float value);
float positionToBipolar(std::int32_t position);

// 0.33 .. 3.00, linear in steps of 0.01.
std::int32_t linearToPosition(float value);
float positionToLinear(std::int32_t position);

// 0.70 .. 2.50, linear in steps of 0.01.
std::int32_t narrowLinearToPosition(float value);
float positionToNarrowLinear(std::int32_t position);

// 43.6 .. 21,812.9 on the ten-segment curve, and the same curve scaled by 181/218 (36.1 .. 18,060.7).
std::int32_t segmentedToPosition(float value);
float positionToSegmented(std::int32_t position);
std::int32_t scaledSegmentedToPosition(float value);
float positionToScaledSegmented(std::int32_t position);

// Value -2.0 .. 38.0 to position (0 at -2.0, 50,000 at 0); position to value -20.0 .. +20.0. The two
// directions are deliberately not each other's inverse.
std::int32_t offsetToPosition(float value);
float positionToOffset(std::int32_t position);

// Times, logarithmic with an offset: 0 .. 25.0, 0.00502 .. 2.90147 and 0 .. 15.0.
std::int32_t longTimeToPosition(float value);
float positionToLongTime(std::int32_t position);
std::int32_t shortTimeToPosition(float value);
float positionToShortTime(std::int32_t position);
std::int32_t mediumTimeToPosition(float value);
float positionToMediumTime(std::int32_t position);

// 0.01 .. 213.14 on the nineteen-segment taper.
std::int32_t taperToPosition(float value);
float positionToTaper(std::int32_t position);

// 0 .. 800 with 100 at the centre position 500,000.
std::int32_t centredToPosition(float value);
float positionToCentred(std::int32_t position);

// -100 .. +100, cube-root law around the centre; no inverse.
std::int32_t bipolarCubeRootToPosition(float value);
// 0 .. 100 by magnitude, square-root law; no inverse.
std::int32_t squareRootToPosition(float value);
} // namespace Orvane::Curves

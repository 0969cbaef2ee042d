/*
 * Converts between control positions and values by integer arithmetic. Towards a position,
 * scaledTruncated makes the float a whole number of small steps, a logarithm, root or plain ratio
 * bends it, and a limit ends the path. Towards a value, clampedPosition comes first, integers
 * rebuild a logarithm or step count, and a float factor scales the result. Curve functions pass
 * operands to the primitives in a local Work record, formed in 64 bits and saturated to 32. The
 * only state shared between calls is the pair of tables, built by the first lookup and read-only
 * afterwards.
 */
#include "orvane/foundation/ParameterCurves.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace Orvane::Curves
{
namespace
{
using i64 = std::int64_t;

constexpr i64 million = 1'000'000;
constexpr i64 int32Max = std::numeric_limits<std::int32_t>::max();
constexpr i64 int32Min = std::numeric_limits<std::int32_t>::min();

constexpr std::size_t logTableSize = 32'768;
constexpr std::size_t powerTableSize = 20'000;

// Computed once, on first use, from the rules below. A few entries of the tables the curves were tuned
// with lie a unit (logarithms) or a few hundred units (powers) off the rule; those are kept as they were
// so that every curve lands on the same positions.
struct Tables
{
    std::array<std::int32_t, logTableSize> log{};     // 1,000,000 * log2(i + 1)
    std::array<std::int32_t, powerTableSize> power{}; // 2^30 * 2^(j / 20,000)

    Tables()
    {
        for (std::size_t i = 0; i < logTableSize; ++i)
            log[i] = static_cast<std::int32_t>(std::llround(1e6 * std::log2(static_cast<double>(i + 1))));
        log[2] = 1'584'962;
        log[9] = 3'321'927;
        // The last entry stays just under 15,000,000. 65,535 rounds to the mantissa 32,768 with
        // exponent 1 and so gets 15,999,999, one below the 16,000,000 of 65,536.
        log[32'767] = 14'999'999;

        for (std::size_t j = 0; j < powerTableSize; ++j)
            power[j] =
                static_cast<std::int32_t>(std::llround(std::ldexp(std::exp2(static_cast<double>(j) / 20'000.0), 30)));
        power[1] = 1'073'778'688;
        power[10'000] = 1'518'500'324;
        power[19'999] = 2'147'408'515;
    }
};

// A function-local static is built once even when several threads make the first call, and the
// tables are const from then on.
const Tables& tables()
{
    static const Tables instance;
    return instance;
}

// Starting values for cubeRoot, indexed by the normalised argument shifted right by 26 bits, less
// 4. The shifted argument runs from 4 to 31, hence 28 entries.
constexpr std::array<std::int32_t, 28> cubeRootSeeds{ 671,  717,  758,  795,  829,  861,  890,  917,  956,  956,
                                                      1002, 1002, 1045, 1045, 1084, 1084, 1121, 1121, 1156, 1156,
                                                      1204, 1204, 1204, 1204, 1263, 1263, 1263, 1263 };

// Ten-segment curve: each segment spans 100,000 positions; numerator / denominator converts micro-octaves
// within the segment into positions. Row 10 serves the top position.
constexpr std::array<i64, 10> segmentLowerBound{ 436, 912, 1793, 3422, 6429, 11955, 22010, 40070, 71850, 126480 };
constexpr std::array<i64, 11> segmentNumerator{ 17, 1112, 1189, 1630, 1247, 1578, 1288, 73, 1937, 2014, 2014 };
constexpr std::array<i64, 11> segmentDenominator{ 181,   10845, 11087, 14829, 11160, 13895,
                                                  11133, 615,   15803, 15821, 15821 };
constexpr std::array<i64, 11> segmentLogOfBound{ 8768905,  9833611,  10808881, 11741345, 12651110, 13546048,
                                                 14426593, 15290956, 16133422, 16949271, 17734822 };
constexpr i64 logOf9500 = 13'213'711;

// Nineteen-segment taper: bounds in hundredths, positions, logarithms of the bounds, and each segment's
// position span over its logarithm span.
constexpr std::array<i64, 20> taperValueBound{ 1,    150,  400,   1210,  1640,  2930,  3730,  5270,  6080,  7040,
                                               8260, 9980, 11090, 12200, 13460, 14140, 14860, 16600, 19480, 21310 };
constexpr std::array<i64, 20> taperPositionBound{ 0,      500568, 599626, 710994, 741922, 800079, 824882,
                                                  859188, 873712, 888891, 904859, 923583, 934163, 943902,
                                                  954131, 959175, 964182, 975188, 991013, 999979 };
constexpr std::array<i64, 20> taperLogOfBound{ 0,        7228819,  8643856,  10240791, 10679480, 11516685, 11864960,
                                               12363587, 12569856, 12781360, 13011926, 13284824, 13436972, 13574594,
                                               13716391, 13787495, 13859146, 14018896, 14249706, 14379243 };
constexpr std::array<i64, 19> taperNumerator{ 281,  737,  843,  1645, 2487, 2089, 1124, 1709, 2318, 2429,
                                              3290, 1957, 1855, 1307, 1934, 1727, 1799, 1943, 391 };
constexpr std::array<i64, 19> taperDenominator{ 4058,  10528, 12088, 23333, 35845, 29333, 16337, 24271, 32299, 35073,
                                                47951, 28143, 26213, 18118, 27263, 24714, 26112, 28339, 5649 };

constexpr std::int32_t cubeRootOfLogOfZero = -129'015'915; // the cube root of -2^31, times 100,000

std::int32_t toInt32Saturated(i64 value) { return static_cast<std::int32_t>(std::clamp(value, int32Min, int32Max)); }

std::int32_t toPosition(i64 value) { return static_cast<std::int32_t>(std::clamp<i64>(value, 0, maxPosition)); }

// Returning 64 bits lets callers multiply the position by their curve constants without 32-bit
// overflow: 1,000,000 * 35,845 is already above 2^35.
i64 clampedPosition(std::int32_t position) { return std::clamp<i64>(position, 0, maxPosition); }

// value * scale as a single-precision product, truncated toward zero. Huge values are held at +-2^40, far
// outside every curve's range yet small enough that the 64-bit products below cannot overflow; NaN counts
// as the bottom of every range.
i64 scaledTruncated(float value, float scale)
{
    constexpr float limit = 1099511627776.0f; // 2^40
    const float product = value * scale;
    // A NaN fails both comparisons, so it needs its own test; without it the cast below would have
    // no defined result.
    if (std::isnan(product) || product <= -limit)
        return -(i64{ 1 } << 40);
    if (product >= limit)
        return i64{ 1 } << 40;
    return static_cast<i64>(product);
}

std::int32_t logOf(i64 value)
{
    Work work;
    work.value = toInt32Saturated(value);
    log2(work);
    return work.result;
}

std::int32_t powerOf(i64 microOctaves)
{
    Work work;
    work.value = toInt32Saturated(microOctaves);
    exp2(work);
    return work.result;
}

// Gives the same results as powerOf: exp2 passes out-of-range logarithms to exp2Saturated, and
// from 0 to 584,962 powerInRange rounds to 1 as well.
std::int32_t powerOfSaturated(i64 microOctaves)
{
    Work work;
    work.value = toInt32Saturated(microOctaves);
    exp2Saturated(work);
    return work.result;
}

// Looks up the 15-bit mantissa of a positive value; sets exponent and value like the logarithm operations.
std::int32_t mantissaLog(Work& work)
{
    // The value must be at least 1, otherwise the table index below becomes negative; the three
    // logarithm operations test this before they call.
    const int highestBit = 31 - std::countl_zero(static_cast<std::uint32_t>(work.value));
    std::int32_t mantissa = work.value;
    work.exponent = 0;
    if (highestBit >= 15)
    {
        // For 100,000 the highest bit is 16, so the exponent is 2 and the mantissa (50,000 + 1) >>
        // 1 = 25,000. Its logarithm 14,609,640 plus 2,000,000 gives 16,609,640.
        work.exponent = highestBit - 14;
        // Rounded; may reach 32,768.
        mantissa = ((work.value >> (highestBit - 15)) + 1) >> 1;
    }
    work.value = mantissa;
    return tables().log[static_cast<std::size_t>(std::min(mantissa, 32'768) - 1)];
}

// 2^(v / 1,000,000) for v in 0..30,999,999: interpolated between table steps of 50 micro-octaves.
std::int32_t powerInRange(std::int32_t v)
{
    const auto& power = tables().power;
    // Splits v into whole octaves, a table step and a remainder below 50. For 1,584,963 these are
    // 1, 11,699 and 13, and the scaled power rounds to 3.
    const std::int32_t octaves = v / 1'000'000;
    const std::int32_t fraction = v - 1'000'000 * octaves;
    const std::int32_t step = fraction / 50;
    const i64 current = power[static_cast<std::size_t>(step)];
    // The last step has no successor in the table, so index 19,999 serves as both ends and the
    // value stays flat there.
    const i64 next = power[static_cast<std::size_t>(std::min(step, 19'998) + 1)];
    const i64 interpolated = current + ((v % 50) * (next - current)) / 50;
    // The first shift leaves one extra bit, and adding 1 before the second rounds to nearest.
    // Octave 30 already has the table's scale, and 29 - octaves would be a negative shift.
    if (v <= 29'999'999)
        return static_cast<std::int32_t>(((interpolated >> (29 - octaves)) + 1) >> 1);
    return static_cast<std::int32_t>(interpolated);
}

// One set of constants per frequency range, serving both directions. In each range here a equals d
// and g equals s, so the way back uses the reciprocal slope; change them together. base is the
// logarithm of the bottom frequency in tenths of a hertz, such as log2(200) = 7,643,856 for 20 Hz.
struct FrequencyRange
{
    // To position: m = K * b + (p * b + r) / q with b in tenths of a hertz, t = s * log2(m) + C,
    // position = t / d.
    i64 K, p, r, q, s, C, d;
    // To value: log2 = base + (a * position + e) / g.
    i64 base, a, e, g;
};

// The offsets C are the exact values; a 32-bit version of these constants only agrees with them modulo
// 2^32, which turned frequencies far outside a range into positions inside it.
constexpr FrequencyRange wideRange{ 10485, 19, 12, 25, 117, 1838035507LL - (1LL << 32), 1166, 7643856, 1166, 58, 117 };
constexpr FrequencyRange fullRange{ 8065, 63, 32, 65, 50, -1049988050LL, 479, 8022368, 479, 25, 50 };
// In this range and the three below, K, p, r and q bring the bottom frequency to m = 2^27, and C
// is -27,000,000 * s, which puts it at position 0. For 40 Hz, m is 134,217,600 + 128.
constexpr FrequencyRange lowRange{ 335544, 8,       12,   25,  537, -1614098112LL - 3 * (1LL << 32),
                                   2098,   8643856, 2098, 268, 537 };
constexpr FrequencyRange lowMidRange{ 67108, 108,      62,   125, 570, 1789869184LL - 4 * (1LL << 32),
                                      2077,  10965784, 2077, 285, 570 };
constexpr FrequencyRange highMidRange{ 22369, 13417,    10797, 21594, 564, 1951869184LL - 4 * (1LL << 32),
                                       1999,  12550747, 1999,  268,   564 };
constexpr FrequencyRange highRange{ 8947, 8543,     5034, 10068, 470, 194901888LL - 3 * (1LL << 32),
                                    1821, 13872675, 1821, 235,   470 };

std::int32_t frequencyRangeToPosition(const FrequencyRange& range, float hertz)
{
    const i64 b = scaledTruncated(hertz, 10.0f);
    if (b <= 0)
        return 0;
    const i64 m = range.K * b + (range.p * b + range.r) / range.q;
    // This limit lies above the top of each range; for the wide range it is reached near 20,480
    // Hz.
    if (m > int32Max)
        return maxPosition;
    const i64 t = range.s * logOf(m) + range.C;
    if (t < -(range.d - 1))
        return 0;
    return toPosition(t / range.d);
}

float positionToFrequencyRange(const FrequencyRange& range, std::int32_t position)
{
    const i64 n = clampedPosition(position);
    return static_cast<float>(powerOf(range.base + (range.a * n + range.e) / range.g)) * 0.1f;
}

// log2(value * 100,000 + 200), or nothing when the value lies below the bottom of the time curves.
// Values too large for the logarithm's 32-bit argument give the largest logarithm.
bool timeLog(float value, i64& logarithm)
{
    const i64 b = scaledTruncated(value, 100'000.0f);
    if (b < -199)
        return false;
    logarithm = b + 200 > int32Max ? i64{ 31'000'000 } : i64{ logOf(b + 200) };
    return true;
}

// The step of the time curves: one float above the float nearest 0.00001, the step they were tuned with.
constexpr float hundredThousandth = 1.0000000656873453e-05f;

// Undoes timeLog: the 200 added before the logarithm is taken off again, so the logarithm
// 7,643,856 gives power 200 and time 0.
float timeValue(i64 logarithm) { return static_cast<float>(powerOf(logarithm) - 200) * hundredThousandth; }
} // namespace

void leadingZeros(Work& work) { work.result = std::countl_zero(static_cast<std::uint32_t>(work.value)); }

void log2(Work& work)
{
    if (work.value <= 0)
    {
        work.result = logOfZero;
        return;
    }
    const std::int32_t mantissaLogarithm = mantissaLog(work);
    work.result = mantissaLogarithm + 1'000'000 * work.exponent;
}

void log2Mantissa(Work& work)
{
    if (work.value < 1)
    {
        work.result = logOfZero;
        return;
    }
    work.result = mantissaLog(work);
}

void log2Split(Work& work)
{
    if (work.value < 1)
    {
        work.result = 0;
        work.exponent = work.value == 0 ? 0 : 17;
        return;
    }
    work.result = mantissaLog(work);
}

void exp2(Work& work)
{
    if (work.value < 0 || work.value > 30'999'999)
        exp2Saturated(work);
    else
        work.result = powerInRange(work.value);
}

// 2^-1 is 0.5 and rounds up, so logarithms from -1,000,000 upward give at least 1 and lower ones
// 0.
void exp2Saturated(Work& work)
{
    const std::int32_t v = work.value;
    if (v > 30'999'999)
        work.result = std::numeric_limits<std::int32_t>::max();
    else if (v <= 584'962) // 2^x rounds to 1 up to here
        work.result = v >= -1'000'000 ? 1 : 0;
    else
        work.result = powerInRange(v);
}

// Picks the last segment whose lower bound is at or below x, scales x so that the bound becomes
// 9,500, and turns the logarithm above that into positions. For x = 912 the segment is 1, the
// scaled value 9,500 and the result 100,000. Below 436 segment 0 is extended downward; zero or
// less takes logOfZero and ends far below 0, which toPosition clamps.
void segmentedLog(Work& work)
{
    const i64 x = work.value;
    std::size_t segment = 0;
    while (segment + 1 < segmentLowerBound.size() && segmentLowerBound[segment + 1] <= x)
        ++segment;

    // Normalise into the segment so that its lower bound has the logarithm of 9,500.
    const i64 normalised = (9'500 * x) / segmentLowerBound[segment];
    const i64 logarithm = logOf(normalised);
    work.segment = static_cast<std::int32_t>(segment);
    work.result = toInt32Saturated(((logarithm - logOf9500) * segmentNumerator[segment]) / segmentDenominator[segment]
                                   + 100'000 * static_cast<i64>(segment));
}

void segmentedExp(Work& work)
{
    const i64 n = work.value;
    // Within 0 to 1,000,000 only the top position selects row 10, with nothing left over, so its
    // result is the power of 17,734,822.
    const auto segment = static_cast<std::size_t>(std::clamp<i64>(n / 100'000, 0, 10));
    const i64 logarithm =
        ((n - 100'000 * static_cast<i64>(segment)) * segmentDenominator[segment]) / segmentNumerator[segment]
        + segmentLogOfBound[segment];
    work.segment = static_cast<std::int32_t>(segment);
    work.value = toInt32Saturated(logarithm);
    work.result = powerOfSaturated(logarithm);
}

void cubeRoot(Work& work)
{
    const i64 a = work.value;
    if (a == int32Min)
    {
        work.result = cubeRootOfLogOfZero;
        return;
    }
    if (a >= -1 && a <= 1)
    {
        work.result = static_cast<std::int32_t>(a * 100'000);
        return;
    }

    const i64 b = a < 0 ? -a : a;
    // Normalise by a multiple of three bits so the cube root scales back by whole bits.
    const int shifts = std::countl_zero(static_cast<std::uint32_t>(b)) - 1;
    // After this shift d lies from 2^28 to just below 2^31, which is the span the seeds cover.
    const int e = shifts / 3;
    const i64 d = b << (3 * e);
    const i64 g = cubeRootSeeds[static_cast<std::size_t>(std::max<i64>(d >> 26, 4) - 4)];
    const i64 h = (d / (g * g) + 2 * g) / 3; // one Newton step from the seed
    // l is what the integer root h leaves over, divided by h; the next line turns it into a
    // fraction and keeps two extra bits for rounding. For 8: e = 9, d = 2^30, seed 1,045, h =
    // 1,024, l = 0, m = 800,000 and root = 200,000.
    const i64 l = d / h - h * h;
    const i64 m = (400'000 * h + (400'000 * l) / (3 * h + l / h)) >> e;
    const i64 root = (m + 2) >> 2;
    work.result = static_cast<std::int32_t>(a < 0 ? -root : root);
}

void squareRoot(Work& work)
{
    const i64 a = work.value;
    if (a <= 1)
    {
        work.result = work.value;
        return;
    }
    // Using a - 1 makes an exact power of four start at its own root. The first g is a power of
    // two not below the root, which the falling loop relies on.
    const int z = std::countl_zero(static_cast<std::uint32_t>(a - 1)) - 1;
    const int half = 16 - (z + 1) / 2;
    i64 g = i64{ 1 } << half;
    i64 next = (g + (a >> half)) / 2;
    // The Newton steps fall until they stop at the whole part of the root; the line after the loop
    // adds the rest as a linear fraction. For 10, g goes from 4 to 3 and the result is 3,000 + 500
    // / 3 = 3,166.
    while (next < g)
    {
        g = next;
        next = (g + a / g) / 2;
    }
    work.result = static_cast<std::int32_t>(1000 * g + ((a - g * g) * 500) / g);
}

void cubeRootOfLogRatio(Work& work)
{
    if (work.value < 1)
    {
        work.value = logOfZero;
        work.result = cubeRootOfLogOfZero;
        return;
    }
    log2(work);
    // log2 leaves the mantissa in value, so value must be set from result before cubeRoot reads
    // it.
    work.value = work.result - 11'773'139; // log2(3,500)
    cubeRoot(work);
}

// For a value of 0 the logarithm is 2,807,365 + 7,380,822 = 10,188,187, whose power is 1,167. At
// -10,000 the cubic term cancels the constant and leaves 7,380,822, power 167. positionToCentred
// builds on these numbers.
std::int32_t cubicExp(Work& work)
{
    // Beyond this the power saturates anyway; the bound keeps the cube inside 64 bits.
    const i64 a = std::clamp<i64>(work.value, -1'000'000, 1'000'000);
    const i64 logarithm =
        toInt32Saturated((991 * ((a * ((a * a + 500) / 1000)) / 1000) + 991'000'177) / 353 + 7'380'822);
    work.value = static_cast<std::int32_t>(logarithm);
    work.result = powerOf(logarithm);
    return static_cast<std::int32_t>(logarithm / million);
}

std::int32_t frequencyWideToPosition(float hertz) { return frequencyRangeToPosition(wideRange, hertz); }
float positionToFrequencyWide(std::int32_t position) { return positionToFrequencyRange(wideRange, position); }
std::int32_t frequencyToPosition(float hertz) { return frequencyRangeToPosition(fullRange, hertz); }
float positionToFrequency(std::int32_t position) { return positionToFrequencyRange(fullRange, position); }
std::int32_t lowFrequencyToPosition(float hertz) { return frequencyRangeToPosition(lowRange, hertz); }
float positionToLowFrequency(std::int32_t position) { return positionToFrequencyRange(lowRange, position); }
std::int32_t lowMidFrequencyToPosition(float hertz) { return frequencyRangeToPosition(lowMidRange, hertz); }
float positionToLowMidFrequency(std::int32_t position) { return positionToFrequencyRange(lowMidRange, position); }
std::int32_t highMidFrequencyToPosition(float hertz) { return frequencyRangeToPosition(highMidRange, hertz); }
float positionToHighMidFrequency(std::int32_t position) { return positionToFrequencyRange(highMidRange, position); }
std::int32_t highFrequencyToPosition(float hertz) { return frequencyRangeToPosition(highRange, hertz); }
float positionToHighFrequency(std::int32_t position) { return positionToFrequencyRange(highRange, position); }

// One octave of position + 1 is worth 18 dB, since c / 9 adds 500 / 9 micro-octaves per thousandth
// of a decibel. The 1 is added so that position 0 still has a logarithm.
std::int32_t gainToPosition(float decibels)
{
    const i64 c = 500 * scaledTruncated(decibels, 1000.0f) + 173'384'000;
    if (c > 278'999'999)
        return maxPosition;
    // 5,264,666 / 9 is 584,962, the last logarithm whose power rounds to 1 and therefore to
    // position 0.
    if (c <= 5'264'666)
        return 0;
    const i64 e = powerOf(c / 9);
    return e <= 0 ? 0 : static_cast<std::int32_t>(std::min<i64>(e, 1'000'001) - 1);
}

float positionToGain(std::int32_t position)
{
    const i64 r = (9 * i64{ logOf(clampedPosition(position) + 1) }) / 500;
    // The floor of 166,768 stands for -180 dB, so positions 0 to 614 read the same.
    return static_cast<float>(std::max<i64>(r, 166'768) - 346'768) * 0.001f;
}

// At 4.0, b is 40,000, the product 10^9 and its cube root 1,000, which cubeRoot returns as
// 100,000,000 and the last line rounds to 1,000,000.
std::int32_t cubicToPosition(float value)
{
    const i64 b = scaledTruncated(value, 10'000.0f);
    if (b == 0)
        return 0;
    const i64 product = 25'000 * b;
    if (product > int32Max)
        return maxPosition;
    Work work;
    work.value = toInt32Saturated(product);
    cubeRoot(work);
    if (work.result < -149)
        return 0;
    return toPosition((i64{ work.result } + 50) / 100);
}

float positionToCubic(std::int32_t position)
{
    const i64 c = clampedPosition(position) / 25;
    const i64 r = (c * ((c * c) / 40'000)) / 40'000;
    return static_cast<float>(r) * 0.0001f;
}

std::int32_t bipolarToPosition(float value)
{
    const i64 d = 25'000 * scaledTruncated(value, 10.0f);
    // Adding the remainder before dividing rounds to nearest for both signs, because the remainder
    // carries the sign of d. One step of 0.1 is d = 25,000 with remainder 7, so 25,007 / 9 gives
    // 2,778 where plain division gives 2,777.
    const i64 rounded = d + d % 9;
    if (rounded < -4'500'008)
        return 0;
    return toPosition(rounded / 9 + 500'000);
}

float positionToBipolar(std::int32_t position)
{
    const i64 r = 9 * clampedPosition(position) - 4'500'000;
    return static_cast<float>((r + r % 25'000) / 25'000) * 0.1f;
}

std::int32_t linearToPosition(float value)
{
    const i64 d = scaledTruncated(value, 100.0f);
    if (d <= 32)
        return 0;
    // The numerator is 1,000,000 * (d - 33) + 267, so the quotient is one above the truncated
    // ratio: d = 34 gives 3,746, which positionToLinear reads back as 0.34.
    return toPosition((million * d - 32'999'733) / 267);
}

float positionToLinear(std::int32_t position)
{
    return static_cast<float>((clampedPosition(position) * 267 + 500'000) / million + 33) * 0.01f;
}

std::int32_t narrowLinearToPosition(float value)
{
    const i64 x = 50'000 * scaledTruncated(value, 100.0f) - 3'500'000;
    const i64 t = x + x % 9;
    if (t < -8)
        return 0;
    return toPosition(t / 9);
}

float positionToNarrowLinear(std::int32_t position)
{
    const i64 c = 9 * clampedPosition(position) + 3'500'000;
    return static_cast<float>((c + c % 50'000) / 50'000) * 0.01f;
}

std::int32_t segmentedToPosition(float value)
{
    const i64 x = scaledTruncated(value, 10.0f);
    if (x > int32Max)
        return maxPosition;
    Work work;
    work.value = toInt32Saturated(x);
    segmentedLog(work);
    return toPosition(work.result);
}

float positionToSegmented(std::int32_t position)
{
    Work work;
    work.value = static_cast<std::int32_t>(clampedPosition(position));
    segmentedExp(work);
    return static_cast<float>(work.result) * 0.1f;
}

std::int32_t scaledSegmentedToPosition(float value)
{
    // Rescales to the unscaled curve before segmentedLog: 361 tenths become 78,788 / 181 + 1 =
    // 436, the curve's lower bound. The function below goes the other way, from 436 to 361.
    const i64 x = (218 * scaledTruncated(value, 10.0f) + 90) / 181 + 1;
    if (x > int32Max)
        return maxPosition;
    Work work;
    work.value = toInt32Saturated(x);
    segmentedLog(work);
    return toPosition(work.result);
}

float positionToScaledSegmented(std::int32_t position)
{
    Work work;
    work.value = static_cast<std::int32_t>(clampedPosition(position));
    segmentedExp(work);
    return static_cast<float>((361 * i64{ work.result } + 218) / 436) * 0.1f;
}

std::int32_t offsetToPosition(float value)
{
    const i64 d = scaledTruncated(value, 10.0f);
    // Past this test d is at least -20, so the sum below cannot go under 0; its upper limit is
    // reached at d = 380.
    if (d < -20)
        return 0;
    return static_cast<std::int32_t>(std::min<i64>(2'500 * d, 950'000) + 50'000);
}

float positionToOffset(std::int32_t position)
{
    const i64 a = clampedPosition(position) - 500'000;
    return static_cast<float>((a + a % 2'500) / 2'500) * 0.1f;
}

std::int32_t longTimeToPosition(float value)
{
    i64 logarithm = 0;
    // 7,643,845 is the smallest logarithm for which the rounded quotient reaches 561,645, so
    // anything lower is position 0.
    if (!timeLog(value, logarithm) || logarithm < 7'643'845)
        return 0;
    return toPosition((41 * logarithm + 279) / 558 - 561'645);
}

float positionToLongTime(std::int32_t position)
{
    const i64 n = clampedPosition(position);
    return timeValue(7'643'856 + 13 * n + (50 * n + 41) / 82);
}

std::int32_t shortTimeToPosition(float value)
{
    i64 logarithm = 0;
    if (!timeLog(value, logarithm))
        return 0;
    // The exact offset; its 32-bit form 2,054,055,827 only agrees modulo 2^32.
    const i64 t = 237 * logarithm + (2'054'055'827LL - (1LL << 32));
    if (t < -2'059)
        return 0;
    return toPosition(t / 2'060);
}

float positionToShortTime(std::int32_t position)
{
    const i64 n = clampedPosition(position);
    return timeValue(9'455'327 + 8 * n + (989 * n) / 1'429);
}

std::int32_t mediumTimeToPosition(float value)
{
    i64 logarithm = 0;
    if (!timeLog(value, logarithm) || logarithm < 7'643'768)
        return 0;
    return toPosition((55 * logarithm + 354) / 708 - 593'796);
}

float positionToMediumTime(std::int32_t position)
{
    const i64 n = clampedPosition(position);
    return timeValue(7'643'856 + 12 * n + (1'586 * n + 908) / 1'817);
}

std::int32_t taperToPosition(float value)
{
    const i64 a = scaledTruncated(value, 100.0f);
    if (a < 1)
        return 0;
    if (a > int32Max)
        return maxPosition;
    std::size_t k = 0;
    while (k + 1 < taperNumerator.size() && taperValueBound[k + 1] <= a)
        ++k;
    // Interpolates between the bounds in the logarithm: 1.5 gives a = 150, whose logarithm
    // 7,228,819 is the start of segment 1, so the position is exactly 500,568.
    const i64 logarithm = logOf(a);
    return toPosition(((logarithm - taperLogOfBound[k]) * taperNumerator[k]) / taperDenominator[k]
                      + taperPositionBound[k]);
}

float positionToTaper(std::int32_t position)
{
    const i64 n = clampedPosition(position);
    std::size_t k = 0;
    while (k + 1 < taperNumerator.size() && taperPositionBound[k + 1] <= n)
        ++k;
    const i64 logarithm = ((n - taperPositionBound[k]) * taperDenominator[k]) / taperNumerator[k] + taperLogOfBound[k];
    return static_cast<float>(powerOfSaturated(logarithm)) * 0.01f;
}

std::int32_t centredToPosition(float value)
{
    // x is 3,500 at the value 100, so its ratio to 3,500 is 1, the logarithm 0 and the position
    // 500,000. The added 500 keeps x positive at the value 0, where the logarithm is still needed.
    const i64 x = 3 * scaledTruncated(value, 10.0f) + 500;
    if (x > int32Max)
        return maxPosition;
    Work work;
    work.value = toInt32Saturated(x);
    cubeRootOfLogRatio(work);
    const i64 scaled = 145 * i64{ work.result };
    const i64 rounded = scaled + scaled % 4'091;
    if (rounded < -2'045'504'090)
        return 0;
    return toPosition(rounded / 4'091 + 500'000);
}

float positionToCentred(std::int32_t position)
{
    Work work;
    work.value = static_cast<std::int32_t>((clampedPosition(position) + 25) / 50 - 10'000);
    cubicExp(work);
    // Takes off the offset, about 500 / 3, that the other direction adds: the centre gives (6 *
    // 1,167 - 997) / 6 = 1,000 tenths, the bottom (6 * 167 - 997) / 6 = 0.
    return static_cast<float>((6 * i64{ work.result } - 997) / 6) * 0.1f;
}

std::int32_t bipolarCubeRootToPosition(float value)
{
    // Out-of-range values keep their sign, so a large positive value lands at the top.
    Work work;
    work.value = toInt32Saturated(scaledTruncated(value, 10'000.0f));
    cubeRoot(work);
    // For 12.5 the scaled value is 125,000, whose root 50 is held as 5,000,000; a twentieth of
    // that is 250,000, so the position is 750,000.
    const i64 rounded = i64{ work.result } + work.result % 20;
    if (rounded < -10'000'019)
        return 0;
    return static_cast<std::int32_t>(std::min<i64>(rounded / 20, 500'000) + 500'000);
}

std::int32_t squareRootToPosition(float value)
{
    // Tested on its own because scaledTruncated turns NaN into -2^40, whose magnitude would land
    // at the top.
    if (std::isnan(value))
        return 0;
    i64 b = scaledTruncated(value, 10'000.0f);
    b = b < 0 ? -b : b;
    if (b > int32Max)
        return maxPosition;
    if (b > 1)
    {
        Work work;
        work.value = static_cast<std::int32_t>(b);
        squareRoot(work);
        // The root comes back times 1,000, which is already the position: 25 scales to 250,000,
        // root 500, position 500,000.
        b = work.result;
    }
    return toPosition(b);
}
} // namespace Orvane::Curves

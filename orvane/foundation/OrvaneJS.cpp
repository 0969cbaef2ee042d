/*
 * Fills a script object with maths functions, constants and text conversions. A script call
 * arrives as an argument list; small adapters read the arguments by position, call a plain C++
 * function and wrap its result as a var. The constructor binds every name, and several names share
 * one function.
 */
#include "orvane/foundation/OrvaneJS.h"

#include "orvane/foundation/ScriptEngine.h"
#include "orvane/foundation/Units.h"
#include "orvane/foundation/ValueUnit.h"

#include <cmath>

namespace
{
using Args = juce::var::NativeFunctionArgs;

double argument(const Args& args, int index) { return Orvane::ScriptEngine::getArgumentAsDouble(args, index); }

// Taking the function as a template parameter makes each instantiation a plain native function
// that setMethod can store, so a new one-argument function needs only a double-to-double helper
// and one binding line.
template <double (*function)(double)>
juce::var unary(const Args& args)
{
    return function(argument(args, 0));
}

template <Orvane::ValueUnit (*toText)(float, int)>
juce::var toTextFunction(const Args& args)
{
    return Orvane::valueUnitToVar(toText(static_cast<float>(argument(args, 0)), 2));
}

// The argument is read as a ValueUnit rather than a number, and the float result is widened so
// that scripts receive a double here too.
template <float (*toValue)(const Orvane::ValueUnit&)>
juce::var toValueFunction(const Args& args)
{
    return static_cast<double>(toValue(Orvane::ScriptEngine::getArgumentAsValueUnit(args, 0)));
}

double absolute(double x) { return std::fabs(x); }
double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double logarithm(double x) { return std::log(x); }
double logarithm2(double x) { return std::log2(x); }
double logarithm10(double x) { return std::log10(x); }
double exponential(double x) { return std::exp(x); }
double square(double x) { return x * x; }
double squareRoot(double x) { return std::sqrt(x); }
double ceiling(double x) { return std::ceil(x); }
double flooring(double x) { return std::floor(x); }
double reciprocal(double x) { return 1.0 / x; }

// A4 = MIDI note 69 = 440 Hz, 12 notes per octave.
double noteToFrequency(double note) { return 440.0 * std::pow(2.0, (note - 69.0) * 0.08333333333333333); }
// Inverse of noteToFrequency; the factor is 1 / 440. 880 Hz gives 12 * 1 + 69 = 81, and 0 Hz gives
// minus infinity.
double frequencyToNote(double hertz) { return 12.0 * std::log2(hertz * 0.0022727272727272726) + 69.0; }

// The floor meets the formula without a step, since 1e-10 is exactly -200 dB. It also keeps zero
// and negative amplitudes away from the logarithm. The way back turns -200 dB into 1e-10, not 0.
double amplitudeToDecibels(double amplitude) { return amplitude < 1e-10 ? -200.0 : 20.0 * std::log10(amplitude); }
double decibelsToAmplitude(double decibels) { return std::pow(10.0, decibels * 0.05); }

juce::var minimum(const Args& args)
{
    const double a = argument(args, 0), b = argument(args, 1);
    // If either value is NaN the comparison fails and the first argument is returned. A call with
    // one argument compares it with 0.
    return b < a ? b : a;
}

juce::var maximum(const Args& args)
{
    const double a = argument(args, 0), b = argument(args, 1);
    return b > a ? b : a;
}

juce::var limit(const Args& args)
{
    const double x = argument(args, 0), lo = argument(args, 1), hi = argument(args, 2);
    // The lower bound is tested first, so with bounds in reverse order (lo 10, hi 0) an x of 5
    // gives 10 and an x of 12 gives 0.
    if (x < lo)
        return lo;
    if (hi < x)
        return hi;
    return x;
}

juce::var power(const Args& args) { return std::pow(argument(args, 0), argument(args, 1)); }

// The result takes the sign of the first argument: fmod(-1, 3) is -1. A divisor of 0 gives NaN.
juce::var modulo(const Args& args) { return std::fmod(argument(args, 0), argument(args, 1)); }

juce::var shape(const Args& args) { return OrvaneJS::shapeCurve(argument(args, 0), argument(args, 1)); }

juce::var interpolate(const Args& args)
{
    const double a = argument(args, 0), b = argument(args, 1), t = argument(args, 2);
    // t is not limited to 0..1, so values outside extrapolate: 10, 20 and 1.5 give 25.
    return a + t * (b - a);
}

juce::var uninterpolate(const Args& args)
{
    const double a = argument(args, 0), b = argument(args, 1), x = argument(args, 2);
    // A range of almost no width has no usable position, so the middle is returned instead of
    // dividing by nearly 0. Descending ranges work: 10, 0 and 2.5 give 0.75.
    if (std::fabs(b - a) < 1e-9)
        return 0.5;
    return (x - a) / (b - a);
}
} // namespace

OrvaneJS::OrvaneJS()
{
    using Orvane::Units;

    setMethod("abs", unary<absolute>);
    setMethod("min", minimum);
    setMethod("max", maximum);
    setMethod("limit", limit);
    setMethod("sin", unary<sine>);
    setMethod("cos", unary<cosine>);
    setMethod("log", unary<logarithm>);
    setMethod("log2", unary<logarithm2>);
    setMethod("log10", unary<logarithm10>);
    setMethod("exp", unary<exponential>);
    setMethod("pow", power);
    setMethod("sqr", unary<square>);
    setMethod("sqrt", unary<squareRoot>);
    setMethod("ceil", unary<ceiling>);
    setMethod("floor", unary<flooring>);
    setMethod("m2f", unary<noteToFrequency>);
    setMethod("f2m", unary<frequencyToNote>);
    setMethod("a2db", unary<amplitudeToDecibels>);
    setMethod("lin2db", unary<amplitudeToDecibels>);
    setMethod("db2a", unary<decibelsToAmplitude>);
    setMethod("db2lin", unary<decibelsToAmplitude>);
    setMethod("inv", unary<reciprocal>);
    setMethod("reciprocal", unary<reciprocal>);
    setMethod("vf", shape);
    setMethod("fmod", modulo);
    setMethod("linterp", interpolate);
    setMethod("lerp", interpolate);
    setMethod("luninterp", uninterpolate);
    setMethod("unlerp", uninterpolate);

    // Upper and lower case names are separate properties, so a script that overwrites "SR" leaves
    // "sr" as it was.
    setProperty("SR", 48000);
    setProperty("sr", 48000);
    setProperty("PI", 3.141592653589793);
    setProperty("pi", 3.141592653589793);
    setProperty("E", 2.718281828459045);
    setProperty("e", 2.718281828459045);

    setMethod("valueToText", toTextFunction<Units::numberToText>);
    setMethod("textToValue", toValueFunction<Units::textToNumber>);
    setMethod("percentToText", toTextFunction<Units::percentToText>);
    setMethod("textToPercent", toValueFunction<Units::textToPercent>);
    setMethod("panToText", toTextFunction<Units::panToText>);
    setMethod("textToPan", toValueFunction<Units::textToPan>);
    setMethod("widthToText", toTextFunction<Units::widthToText>);
    setMethod("textToWidth", toValueFunction<Units::textToWidth>);
    setMethod("switchToText", toTextFunction<Units::switchToText>);
    setMethod("textToSwitch", toValueFunction<Units::textToSwitch>);
    setMethod("tuneToText", toTextFunction<Units::tuneToText>);
    setMethod("textToTune", toValueFunction<Units::textToTune>);
    setMethod("decibelsToText", toTextFunction<Units::decibelsToText>);
    setMethod("textToDecibels", toValueFunction<Units::textToDecibels>);
    setMethod("frequencyToText", toTextFunction<Units::frequencyToText>);
    setMethod("textToFrequency", toValueFunction<Units::textToFrequency>);
}

OrvaneJS::~OrvaneJS() = default;

// In every branch the curve runs through (0, 0), (0.5, s) and (1, 1), so the shape is the output
// at the midpoint. x is not limited to 0..1.
double OrvaneJS::shapeCurve(double x, double s)
{
    if (s >= 0.25 && s <= 0.75)
        return (2.0 * x - 4.0 * s * (x - 1.0) - 1.0) * x;
    if (s < 0.25)
    {
        // Both halves give s at x = 0.5, so the curve has no jump there. With s = 0 it stays at 0
        // up to the middle and then rises as (1 - 2x) squared.
        if (x > 0.5)
            return (1.0 - 2.0 * x) * (1.0 - 2.0 * x) - 4.0 * s * (x - 1.0) * (3.0 * x - 1.0);
        return 4.0 * s * x * x;
    }
    // Beyond 0.75, and a shape that is not a number.
    if (x < 0.5)
        return 4.0 * x * (s * (2.0 - 3.0 * x) + 2.0 * x - 1.0);
    // Upper half for large shapes: with s = 1 it is constantly 4 * 0.25 = 1, the value the lower
    // half reaches at x = 0.5.
    return 4.0 * ((x - 2.0) * (s - 1.0) * x + s - 0.75);
}

#pragma once

#include "orvane/foundation/ValueUnit.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <variant>

namespace Orvane
{
class JSEngineFactory;
class ScriptEngine;
class StreamLibraryServer;

// The value/text converter of one control: the conversion selected for it, the unit texts that conversion
// knows and the decimal places the control asks for. Script conversions keep pointers to the converter, so
// it stays at one address for its life.
class Units
{
public:
    using ValueToText = std::function<ValueUnit(float value, int decimals)>;
    using TextToValue = std::function<float(const ValueUnit& text)>;

    // A conversion supplied by the caller.
    struct Functions
    {
        ValueToText valueToText;
        TextToValue textToValue;
    };

    // Nothing, the choice texts of a list conversion, or a pair of functions.
    using Conversion = std::variant<std::monostate, juce::StringArray, Functions>;

    Units(JSEngineFactory& engineFactory, StreamLibraryServer& streamServer);
    ~Units();

    // Selects the conversion by its type text: "<key>" or "<key>,<decimals>" for a built-in conversion (the
    // key compared exactly), or the name of a ".js" script; a non-empty list or a pair of functions given
    // as the conversion takes the place of a built-in one. A key that names no conversion leaves the
    // converter without one.
    void setConversionType(const juce::String& type, const Conversion& conversion = {});

    // Installs the conversion of the named script resource, which defines "getUnits", "valueToText" and
    // "textToValue". A missing resource, an empty or failing script, or no engine leaves the conversion
    // installed before; empty and failing scripts are reported on the debug log line.
    void useJSConversion(const juce::String& scriptName);

    // The converter's engine, made on first use; null while the factory gives none.
    ScriptEngine* getScriptEngine();

    JSEngineFactory& engineFactory;
    StreamLibraryServer& streamServer;
    // Shared by every script conversion of this converter; released with it.
    std::unique_ptr<ScriptEngine> scriptEngine;
    // The outcome of the last script call of a script conversion.
    juce::Result scriptResult = juce::Result::ok();

    // Empty while no conversion is installed: the owner then shows and stores raw text.
    ValueToText valueToText;
    TextToValue textToValue;
    juce::String conversionType;
    juce::StringArray units;
    int decimals = 2;

    // The built-in conversions. Only tuneToText, frequencyToText, curveFrequencyToText and
    // phaserSpeedToText use the decimals.
    static ValueUnit percentToText(float value, int decimals);
    static float textToPercent(const ValueUnit& text);
    static ValueUnit decibelsToText(float value, int decimals);
    static float textToDecibels(const ValueUnit& text);
    static ValueUnit timeToText(float seconds, int decimals);
    static float textToTime(const ValueUnit& text);
    static ValueUnit panToText(float value, int decimals);
    static float textToPan(const ValueUnit& text);
    static ValueUnit widthToText(float value, int decimals);
    static float textToWidth(const ValueUnit& text);
    static ValueUnit tuneToText(float value, int decimals);
    static float textToTune(const ValueUnit& text);
    static ValueUnit numberToText(float value, int decimals);
    static float textToNumber(const ValueUnit& text);
    static ValueUnit switchToText(float value, int decimals);
    static float textToSwitch(const ValueUnit& text);
    static ValueUnit frequencyToText(float hertz, int decimals);
    static float textToFrequency(const ValueUnit& text);
    static ValueUnit curveFrequencyToText(float position, int decimals);
    static float textToCurveFrequency(const ValueUnit& text);
    static ValueUnit beatToText(float quarterNotes, int decimals);
    static ValueUnit multiBeatToText(float sixteenths, int decimals);
    static ValueUnit sixteenthsToText(float quarterNotes, int decimals);
    static ValueUnit eighthsToText(float quarterNotes, int decimals);
    // Quarter notes, whichever note unit the text carries.
    static float textToBeats(const ValueUnit& text);
    static ValueUnit bandwidthToText(float octaves, int decimals);
    static float textToBandwidth(const ValueUnit& text);
    static ValueUnit qToText(float value, int decimals);
    static float textToQ(const ValueUnit& text);
    static ValueUnit phaseToText(float turns, int decimals);
    static float textToPhase(const ValueUnit& text);
    static ValueUnit bitsToText(float bits, int decimals);
    static float textToBits(const ValueUnit& text);
    static ValueUnit harmonyToText(float index, int decimals);
    static float textToHarmony(const ValueUnit& text);
    static ValueUnit slopeToText(float decibelsPerOctave, int decimals);
    static float textToSlope(const ValueUnit& text);
    static ValueUnit reverseTimeToText(float position, int decimals);
    static float textToReverseTime(const ValueUnit& text);
    static ValueUnit reverseBeatToText(float position, int decimals);
    // The note length in whole notes, not the position that reverseBeatToText reads.
    static float textToReverseBeat(const ValueUnit& text);
    static ValueUnit speedToText(float value, int decimals);
    static float textToSpeed(const ValueUnit& text);
    static ValueUnit delayTimeToText(float position, int decimals);
    static float textToDelayTime(const ValueUnit& text);
    static ValueUnit delayBeatToText(float position, int decimals);
    // The note length in whole notes, not the position that delayBeatToText reads.
    static float textToDelayBeat(const ValueUnit& text);
    static ValueUnit fractureSpeedToText(float value, int decimals);
    static float textToFractureSpeed(const ValueUnit& text);
    static ValueUnit phaserSpeedToText(float value, int decimals);
    static float textToPhaserSpeed(const ValueUnit& text);
    static ValueUnit delaySyncToText(float value, int decimals);
    static ValueUnit eqBandTypeToText(float value, int decimals);
    static float textToEqBandType(const ValueUnit& text);
    static ValueUnit eqRouteToText(float value, int decimals);
    static float textToEqRoute(const ValueUnit& text);

    // One entry of the catalogue of built-in conversions; textToValue is null for "delaySync", which
    // has no way back.
    struct BuiltInConversion
    {
        const char* key;
        ValueUnit (*valueToText)(float, int);
        float (*textToValue)(const ValueUnit&);
        juce::StringArray units;
    };
    // The entry of a type key (compared exactly), or null.
    static const BuiltInConversion* findBuiltInConversion(const juce::String& key);

private:
    void installListConversion(const juce::StringArray& choices);

    JUCE_DECLARE_NON_COPYABLE(Units)
};
} // namespace Orvane

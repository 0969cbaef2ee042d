/*
 * Turns one control's float value into display text and typed text back into a value, and keeps
 * the chosen way as the pair valueToText and textToValue. setConversionType tries a script name
 * first, then a non-empty list, a pair of functions, a built-in key, and last installs no
 * conversion. Script conversions run in the one engine held in scriptEngine and leave the outcome
 * of their calls in scriptResult. The pair can be empty, so the owner must check a function before
 * calling it.
 */
#include "orvane/foundation/Units.h"

#include "orvane/foundation/JSEngineFactory.h"
#include "orvane/foundation/LogLine.h"
#include "orvane/foundation/ScriptEngine.h"
#include "orvane/foundation/StreamLibraryServer.h"

namespace
{
void writeDebugLine(const juce::String& text)
{
    Orvane::writeLogLine(text, juce::Thread::getCurrentThreadId(), juce::Time::currentTimeMillis());
}
} // namespace

namespace Orvane
{
Units::Units(JSEngineFactory& factory, StreamLibraryServer& server) : engineFactory(factory), streamServer(server) {}

// Defaulted here, where ScriptEngine.h is included: the header only declares ScriptEngine, and
// unique_ptr needs the full type to delete it.
Units::~Units() = default;

void Units::setConversionType(const juce::String& type, const Conversion& conversion)
{
    if (type.endsWithIgnoreCase(".js"))
    {
        useJSConversion(type);
        return;
    }

    // "key,3" gives 3, "key" gives 2 and "key," gives 0, since an empty text reads as 0. Script
    // types have returned above, so they leave decimals as it was.
    decimals = type.containsChar(',') ? type.fromFirstOccurrenceOf(",", false, false).trim().getIntValue() : 2;
    const auto name = type.upToFirstOccurrenceOf(",", false, false);

    // An empty list counts as no list, and the type is then looked up as a built-in key.
    if (const auto* choices = std::get_if<juce::StringArray>(&conversion); choices != nullptr && !choices->isEmpty())
    {
        conversionType = type;
        units.clear();
        installListConversion(*choices);
        return;
    }

    if (const auto* functions = std::get_if<Functions>(&conversion))
    {
        conversionType = type;
        units.clear();
        valueToText = functions->valueToText;
        textToValue = functions->textToValue;
        return;
    }

    if (const auto* builtIn = findBuiltInConversion(name))
    {
        conversionType = type;
        valueToText = builtIn->valueToText;
        // A conversion without a way back keeps the one installed before.
        if (builtIn->textToValue != nullptr)
            textToValue = builtIn->textToValue;
        units = builtIn->units;
        return;
    }

    // Not a conversion: the owner shows and stores raw text. The type text stays as it was.
    valueToText = nullptr;
    textToValue = nullptr;
    units.clear();
}

ScriptEngine* Units::getScriptEngine()
{
    if (scriptEngine == nullptr)
        scriptEngine = engineFactory.createScriptEngine();
    return scriptEngine.get();
}

void Units::useJSConversion(const juce::String& scriptName)
{
    const auto stream = streamServer.openStream(scriptName);
    if (stream == nullptr)
        return;

    const auto script = stream->readEntireStreamAsString();
    if (script.isEmpty())
    {
        writeDebugLine("Error: executing " + scriptName + " : script is empty");
        return;
    }

    auto* engine = getScriptEngine();
    if (engine == nullptr)
        return;

    // The script's declarations stay in the engine, also when it fails.
    const auto result = engine->execute(script);
    if (result.failed())
    {
        writeDebugLine("Error: executing " + scriptName + " : " + result.getErrorMessage());
        return;
    }

    // The conversion changes only from here on, after the script ran without error, so the early
    // returns above leave the previous one whole. If getUnits gives no array, units stays empty
    // and the conversion is installed all the same.
    conversionType = scriptName;
    units.clear();
    const auto scriptUnits = engine->callFunction("getUnits", nullptr, 0, &scriptResult);
    if (const auto* list = scriptUnits.getArray())
        for (const auto& unit : *list)
            if (const auto text = unit.toString(); text.isNotEmpty())
                units.add(text);

    // A script error gives the engine's void value (empty texts or 0); scriptResult tells it apart.
    valueToText = [this, engine](float value, int) {
        const juce::var argument(static_cast<double>(value));
        return varToValueUnit(engine->callFunction("valueToText", &argument, 1, &scriptResult));
    };
    textToValue = [this, engine](const ValueUnit& text) {
        const juce::var argument = valueUnitToVar(text);
        return static_cast<float>(engine->callFunction("textToValue", &argument, 1, &scriptResult));
    };
}

void Units::installListConversion(const juce::StringArray& choices)
{
    // Each function keeps its own copy of the choices.
    valueToText = [choices](float value, int) -> ValueUnit {
        // Four choices split the range from 0 to 1 into quarters: 0.5 gives 4 * 0.5 = 2, the third
        // choice.
        const int n = choices.size();
        const float scaled = static_cast<float>(n) * value;
        // NaN and values beyond the int range select nothing.
        if (!(scaled > -1.0f && scaled < static_cast<float>(n)))
            return {};
        const int index = static_cast<int>(scaled);
        if (index < 0 || index >= n)
            return {};
        return { choices[index], {} };
    };
    textToValue = [choices](const ValueUnit& text) -> float {
        // Gives the lower edge of the choice's slice: index 2 of 4 becomes 0.5. The match is
        // case-sensitive, and an unknown text gives 0, just as the first choice does.
        const int index = choices.indexOf(text.value);
        return index >= 0 ? static_cast<float>(index) / static_cast<float>(choices.size()) : 0.0f;
    };
}
} // namespace Orvane

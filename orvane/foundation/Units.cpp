#include "orvane/foundation/Units.h"

#include <cmath>

namespace Orvane
{
Units::Units(JSEngineFactory& factory, StreamLibraryServer& server) : engineFactory(factory), streamServer(server) {}

Units::~Units() = default;

void Units::setConversionType(const juce::String& type, const Conversion& conversion)
{
    decimals = type.containsChar(',') ? type.fromFirstOccurrenceOf(",", false, false).trim().getIntValue() : 2;
    const auto name = type.upToFirstOccurrenceOf(",", false, false);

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

void Units::installListConversion(const juce::StringArray& choices)
{
    // Each function keeps its own copy of the choices.
    valueToText = [choices](float value, int) -> ValueUnit {
        const int n = choices.size();
        const float scaled = static_cast<float>(n) * value;
        // NaN and values beyond the int range select nothing.
        if (!(scaled > -1.0f && scaled < static_cast<float>(n)))
            return {};
        const int index = static_cast<int>(scaled);
        if (index < 0 || index >= n)
            return {};
        return {choices[index], {}};
    };
    textToValue = [choices](const ValueUnit& text) -> float {
        const int index = choices.indexOf(text.value);
        return index >= 0 ? static_cast<float>(index) / static_cast<float>(choices.size()) : 0.0f;
    };
}
} // namespace Orvane

#include "orvane/svg/SVGManager.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGID.h"

#include <charconv>
#include <limits>
#include <cmath>
#include <string>

namespace Orvane
{
namespace
{
const juce::String groupSeparator("::");

// The name-part rule: trimmed, cut before the first ":", decoded (a space the decoding makes at an end stays).
juce::String namePart(const juce::String& text)
{
    return decodeSVGID(text.trim().upToFirstOccurrenceOf(":", false, false));
}

bool isPrefixOfIgnoringCase(const juce::String& text, const char* word)
{
    return text.isNotEmpty() && juce::String(word).startsWithIgnoreCase(text);
}

// The longest prefix of digits (optionally signed, optionally with one fractional part) that makes a number.
juce::var typeNumber(const juce::String& text)
{
    const std::string s = text.toStdString();
    size_t end = (s[0] == '-') ? 1 : 0;
    size_t digits = 0;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9')
        ++end, ++digits;

    if (! text.containsChar('.'))
    {
        std::int64_t value = 0;
        if (digits == 0 || std::from_chars(s.data(), s.data() + end, value).ec != std::errc())
            return text; // no digits, or beyond 64 bits
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
        return static_cast<juce::int64>(value);
    }

    if (end < s.size() && s[end] == '.')
    {
        ++end;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            ++end, ++digits;
    }
    double value = 0.0;
    if (digits == 0 || std::from_chars(s.data(), s.data() + end, value).ec != std::errc() || ! std::isfinite(value))
        return text;
    return value;
}

// Types a decoded, trimmed value text: numbers, then prefixes of true/yes and false/no, else the text.
juce::var typeValue(const juce::String& text)
{
    if (text.isNotEmpty() && text.containsOnly(".-0123456789"))
        return typeNumber(text);
    if (isPrefixOfIgnoringCase(text, "true") || isPrefixOfIgnoringCase(text, "yes"))
        return true;
    if (isPrefixOfIgnoringCase(text, "false") || isPrefixOfIgnoringCase(text, "no"))
        return false;
    return text;
}

juce::var readValue(const juce::String& text)
{
    return typeValue(decodeSVGID(text).trim());
}

// Splits the way a line reader splits lines: an empty text after the last ":" is no item.
juce::var readValues(const juce::String& values)
{
    if (! values.containsChar(':'))
        return readValue(values);

    juce::StringArray items;
    items.addTokens(values, ":", {});
    if (items.size() > 0 && items[items.size() - 1].isEmpty())
        items.remove(items.size() - 1);
    if (items.size() == 1)
        return readValue(items[0]);

    juce::Array<juce::var> array;
    for (const auto& item : items)
        array.add(readValue(item));
    return array;
}

juce::Colour applyExactReplacements(const SVGManager::ColourMap& map, juce::Colour colour)
{
    for (SVGManager::ColourMap::Iterator it(map); it.next();)
        if (it.getKey() == colour)
            colour = it.getValue();
    return colour;
}

juce::Colour applyFirstReplacement(const SVGManager::ColourMap& map, juce::Colour colour)
{
    const auto opaque = colour.withAlpha(static_cast<juce::uint8>(0xff));
    for (SVGManager::ColourMap::Iterator it(map); it.next();)
    {
        if (it.getKey() == colour)
            return it.getValue();
        if (it.getKey().withAlpha(static_cast<juce::uint8>(0xff)) == opaque)
        {
            const auto replacement = it.getValue();
            return replacement.isOpaque() ? replacement.withAlpha(colour.getAlpha()) : replacement;
        }
    }
    return colour;
}
} // namespace

juce::String SVGManager::parseID(const juce::String& id, juce::ValueTree& tree, juce::ValueTree::Listener* listenerToSkip)
{
    const int firstSeparator = id.indexOf(groupSeparator);
    if (firstSeparator < 0)
        return namePart(id);

    const auto name = id.substring(0, firstSeparator).trim();
    auto rest = id.substring(firstSeparator + groupSeparator.length()).trim();
    for (;;)
    {
        const int next = rest.indexOf(groupSeparator);
        const auto group = next < 0 ? rest : rest.substring(0, next);
        const int colon = group.indexOfChar(':');
        // Groups without ":" (editor suffixes, stray words) and groups without a key set nothing.
        if (colon > 0)
            tree.setPropertyExcludingListener(listenerToSkip, juce::Identifier(group.substring(0, colon)),
                                              readValues(group.substring(colon + 1)), nullptr);
        if (next < 0)
            break;
        rest = rest.substring(next + groupSeparator.length());
    }
    return namePart(name);
}

juce::Colour SVGManager::parseColour(const juce::String& text) const
{
    if (text.isEmpty())
        return {};

    const auto named = juce::Colours::findColourForName(text, juce::Colour());
    if (named.getARGB() != 0)
        return applyExactReplacements(colourMap, named);
    if (text.length() <= 4)
        return {};

    const auto head = text.substring(0, 4);
    const auto fromHash = text.fromFirstOccurrenceOf("#", true, false);
    juce::String hex;
    if (head.contains("rgba"))
    {
        if (fromHash.length() < 9)
        {
            debugLog("Colour property RGBA format too short : '" + fromHash + ")");
            hex = fromHash;
        }
        else
        {
            hex = "#" + fromHash.substring(7, 9) + fromHash.substring(1, 7);
        }
    }
    else if (head.contains("argb"))
    {
        hex = fromHash;
    }
    else if (head.contains("rgb"))
    {
        hex = fromHash.replace("#", "#ff");
    }
    else
    {
        hex = text.startsWithChar('#') ? text.substring(1) : text;
        if (hex.length() < 6)
            hex = juce::String::repeatedString("0", 6 - hex.length()) + hex;
        if (hex.length() == 6)
            hex = "ff" + hex;
    }
    return applyFirstReplacement(colourMap, juce::Colour::fromString(hex));
}
} // namespace Orvane

/*
 * Converts between the escaped ids the vector editor writes and plain text, and hands component
 * IDs to SVGManager::parseID. Decoding runs from the end of the text to its start, collects the
 * characters in reverse and then turns them round. For example, "a_b_x41_" becomes "a bA". The
 * functions keep no state.
 */
#include "orvane/svg/SVGID.h"

#include "orvane/svg/SVGManager.h"

namespace Orvane
{
namespace
{
// The code of an escape whose characters lie between "_x" and the closing "_"; 0 when they name none.
juce::juce_wchar escapeCode(const juce::String& text, int first, int count)
{
    juce::uint32 code = 0;
    for (int i = first; i < first + count; ++i)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(text[i]);
        // Skipping non-digits means the four characters "0-41" give 0x41, the letter "A".
        if (digit >= 0)
            code = (code << 4) | static_cast<juce::uint32>(digit);
    }
    if (code >= 0xd800 && code <= 0xdfff)
        return 0; // a lone surrogate is no character
    return static_cast<juce::juce_wchar>(code);
}

bool escapeEndsAt(const juce::String& text, int closing, int digits)
{
    // For "_x41_" the closing "_" is at 4, so with two digits the opening is at 4 - 2 - 2 = 0.
    const int opening = closing - digits - 2;
    return opening >= 0 && text[opening] == '_' && text[opening + 1] == 'x';
}
} // namespace

juce::String decodeSVGID(const juce::String& text)
{
    if (!text.containsChar('_'))
        return text;

    juce::Array<juce::juce_wchar> reversed;
    reversed.ensureStorageAllocated(text.length());
    int i = text.length() - 1;
    while (i >= 0)
    {
        const auto c = text[i];
        if (c != '_')
        {
            reversed.add(c);
            --i;
            continue;
        }
        bool decoded = false;
        // Two digits are tried first, so the nearer opening wins when both lengths fit. An escape
        // without a valid code moves on to the next length.
        for (const int digits : { 2, 4 })
        {
            if (!escapeEndsAt(text, i, digits))
                continue;
            if (const auto code = escapeCode(text, i - digits, digits); code != 0)
            {
                reversed.add(code);
                // Steps over "_", "x", the digits and the closing "_", which is five characters
                // for two digits.
                i -= digits + 3;
                decoded = true;
                break;
            }
        }
        if (!decoded)
        {
            reversed.add(' ');
            --i;
        }
    }

    juce::String result;
    // A character takes at most four bytes in UTF-8.
    result.preallocateBytes(static_cast<size_t>(reversed.size()) * 4);
    for (int k = reversed.size(); --k >= 0;)
        result += juce::String::charToString(reversed.getUnchecked(k));
    return result;
}

juce::String encodeSVGID(const juce::String& text)
{
    static const juce::String escapedUnderscore("_x5F_");
    if (text.endsWithChar('_'))
    {
        // In "my_knob_1_" the suffix is "_1_", so the result is "my_x5F_knob_1_". A text whose
        // only "_" is the last one is returned unchanged.
        const int suffixStart = text.substring(0, text.length() - 1).lastIndexOfChar('_');
        if (suffixStart < 0)
            return text;
        return text.substring(0, suffixStart).replace("_", escapedUnderscore) + text.substring(suffixStart);
    }
    if (text.startsWithChar('_'))
        return text.replace("_", escapedUnderscore);
    return text;
}

juce::String decodeSVGUnderscores(const juce::String& text) { return text.replace("_x5F_", "_"); }

void parseComponentID(juce::Component& component, juce::ValueTree& tree, juce::ValueTree::Listener* listenerToSkip)
{
    component.setComponentID(SVGManager::parseID(component.getComponentID(), tree, listenerToSkip));
}
} // namespace Orvane

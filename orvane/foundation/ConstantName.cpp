/*
 * Builds upper-case constant names from display names; the two public functions differ only in
 * what "#" becomes.
 */
#include "orvane/foundation/ConstantName.h"

namespace Orvane
{
namespace
{
bool isNameCharacter(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

juce::String constantName(const juce::String& text, const juce::String& prefix, bool strip, const char* sharp)
{
    // Separators are replaced before the filter below, which would drop them: "F#" becomes "F_" or
    // "Fs", not "F".
    const auto replaced = text.replace(" ", "_").replace("-", "_").replace("#", sharp).replace(".", "_");
    juce::String name;
    for (auto p = replaced.getCharPointer(); !p.isEmpty(); ++p)
        if (isNameCharacter(*p))
            name << juce::String::charToString(*p);

    const auto upperName = name.toUpperCase();
    if (prefix.isEmpty())
        return upperName;

    const auto upperPrefix = prefix.toUpperCase();
    int shared = 0;
    if (strip)
    {
        // Both sides are upper case by now, so case does not matter: "FilterCutoff" with prefix
        // "Filter" shares 6 characters and gives "FILTER_CUTOFF". "Mix" with "Mod" shares only the
        // M, which is kept: "MOD_MIX".
        while (shared < upperPrefix.length() && shared < upperName.length() && upperPrefix[shared] == upperName[shared])
            ++shared;
        if (shared <= 1)
            shared = 0;
    }
    return upperPrefix + "_" + upperName.substring(shared);
}
} // namespace

juce::String makeConstantName(const juce::String& text, const juce::String& prefix, bool stripSharedPrefix)
{
    return constantName(text, prefix, stripSharedPrefix, "_");
}

juce::String makeConstantNameSharpAsS(const juce::String& text, const juce::String& prefix, bool stripSharedPrefix)
{
    return constantName(text, prefix, stripSharedPrefix, "s");
}
} // namespace Orvane

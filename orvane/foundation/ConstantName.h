#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// The upper-case constant name of a display name: blanks, "-", "#" and "." become "_", other characters
// outside ASCII letters, digits and "_" are dropped; with a prefix, "PREFIX_NAME", where strip drops the
// leading characters (two or more) that the name shares with the prefix.
juce::String makeConstantName(const juce::String& text, const juce::String& prefix, bool stripSharedPrefix);
// The same, with "#" written as "s" (F# gives FS).
juce::String makeConstantNameSharpAsS(const juce::String& text, const juce::String& prefix, bool stripSharedPrefix);
} // namespace Orvane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Key presses sent by the controller as texts.
namespace quillfen::e2e
{
// The key code of a named key ("page-down", "F5", "num-pad-3", ...; exact names, case included); any other
// name gives the code point of its first character ("a" 97, "A" 65), the empty name 0.
int keyCodeFromName(const juce::String& name);

// Modifier keys named in the text: "shift", "control", "alt" and "command" (lower case, anywhere in it).
juce::ModifierKeys modifiersFromText(const juce::String& text);

juce::KeyPress keyPressFromArgs(const juce::String& keyCode, const juce::String& modifiers);
} // namespace quillfen::e2e

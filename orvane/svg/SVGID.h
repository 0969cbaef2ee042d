#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The id texts of SVG elements: the vector editor's escapes, and reading a component's ID as an id.
namespace Orvane
{
// Decodes the editor's escapes: "_x" with two or four hexadecimal digits and a closing "_" is the character
// of that code (non-digits among them are skipped), every other "_" a space. Escapes are matched from the end,
// and one "_" closes or opens at most one of them. An escape that names no character (no digit, code 0, a
// surrogate) is not decoded: its underscores become spaces like any other.
juce::String decodeSVGID(const juce::String& text);

// The editor's encoding of "_": a text ending in "_" keeps its suffix from the last but one "_" and has every
// earlier "_" written as "_x5F_"; a text starting (not ending) with "_" has every "_" written so.
juce::String encodeSVGID(const juce::String& text);

// Every "_x5F_" back to "_".
juce::String decodeSVGUnderscores(const juce::String& text);

// Reads the component's ID as an id text into the tree (the listener to skip is not told) and leaves the
// component with the name part as its ID.
void parseComponentID(juce::Component& component, juce::ValueTree& tree, juce::ValueTree::Listener* listenerToSkip);
} // namespace Orvane

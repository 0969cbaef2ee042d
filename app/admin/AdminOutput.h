#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
class SVGCodeEditor;
}

// Small rules the admin screens share for what they show.
namespace AdminOutput
{
// What a folder chooser shows: the folder's name (its last path component), or the placeholder for no folder.
juce::String folderCaption(const juce::String& path, const juce::String& placeholder);
// done ÷ total for a progress bar; a total of 0 (nothing to do) is a full bar rather than a division by zero.
double fraction(double done, double total);
// The percentage with exactly two decimals ("100.00").
juce::String percentText(double percent);
// The log pane in the screens' dark colours: the editor's own defaults are black on white, a glaring box on
// the dark admin screens. Nothing happens for a missing pane.
void darkenLogPane(Orvane::SVGCodeEditor* pane);
} // namespace AdminOutput

#pragma once

#include <juce_core/juce_core.h>

class LocalisedStrings;

namespace Orvane
{
class SVGButton;
}

// Shows on a folder button whether the path names a usable folder: the path in the valid colour, or in the
// invalid colour followed by "[DOES NOT EXIST]" (or the "select a location" prompt when there is no path).
// Only a folder counts: a file at the path would make installing into it fail later, so it is shown as
// missing and the answer is false.
bool showLocationValidity(Orvane::SVGButton& button, const juce::String& path, const LocalisedStrings& strings);

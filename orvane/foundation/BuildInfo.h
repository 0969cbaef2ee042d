#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// The local time at which this library was compiled, to the minute.
juce::Time getBuildTime();
// The same from the compiler's date text ("Feb  3 2026") and time text ("09:05:59"); an unknown month
// reads as January, the seconds are not used.
juce::Time parseBuildTime(const juce::String& dateText, const juce::String& timeText);

// {"commit", "ref"} of the in-house library's checkout when run from a developer's build tree, otherwise
// an object with no properties.
juce::var getLibrarySourceInfo();
// The same, starting from a given source file of the checkout.
juce::var getSourceInfoFor(const juce::File& sourceFile);
} // namespace Orvane

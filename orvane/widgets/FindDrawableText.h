#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
// The first juce::DrawableText below the component, depth first (each child before its own children, and those
// before the next sibling); the component itself is not tested. Null when there is none. The "text" layer of a
// widget's template supplies the widget's font and text colour this way.
juce::DrawableText* findDrawableText(juce::Component& component);
} // namespace Orvane

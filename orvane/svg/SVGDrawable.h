#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Drawable operations the framework needs beyond JUCE's own.
namespace Orvane
{
// Reads an "svg" document into a drawable (null for any other root or when nothing results). The view box, when
// asked for, receives the document's "viewBox" (origin and size) or, without one, origin 0 and the document's
// width and height (0 where they are missing); it is emptied when no drawable results.
std::unique_ptr<juce::Drawable> createDrawableFromSVG(const juce::XmlElement& document,
                                                      juce::Rectangle<float>* viewBox = nullptr);

// Over the whole drawable tree, every solid fill and stroke of a shape and every text colour equal to the colour
// to replace becomes the replacement. Otherwise, when it equals it with both made opaque, it becomes the
// replacement, which, when it is itself opaque, keeps the alpha of the colour it replaces. Tells whether
// anything changed.
bool replaceColourIgnoringAlpha(juce::Drawable& drawable, juce::Colour original, juce::Colour replacement);
} // namespace Orvane

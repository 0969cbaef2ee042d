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

// Every path below the drawable (not the drawable itself) takes the colour for its stroke, then its fill, each
// only where that fill is visible; an opaque colour keeps the alpha of the fill it replaces.
void recolourDrawable(juce::Colour colour, juce::Drawable& drawable);

// On every path below the drawable (not the drawable itself), the colour replaced ignoring alpha as above.
// Does nothing for a null drawable or when the colour to replace is transparent black.
void replaceDrawableColour(juce::Colour original, juce::Colour replacement, juce::Drawable* drawable);
} // namespace Orvane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

// Drawable operations the framework needs beyond JUCE's own.
namespace Orvane
{
// Reads an "svg" document into a drawable (null for any other root or when nothing results). The view box, when
// asked for, receives the document's "viewBox" (origin and size) or, without one, origin 0 and the document's
// width and height (0 where they are missing); it is emptied when no drawable results.
std::unique_ptr<juce::Drawable> createDrawableFromSVG(const juce::XmlElement& document,
                                                      juce::Rectangle<float>* viewBox = nullptr);

// A 64-bit hash of everything that makes up the XML tree (tag names, attributes in order, texts, nesting),
// without writing it out as text: equal trees give equal hashes.
std::uint64_t hashXmlContent(const juce::XmlElement& element);

// A deep copy in which every part keeps its visibility, alpha and properties as well (JUCE's own copy shows every
// part, also one the document hides).
std::unique_ptr<juce::Drawable> copyDrawable(const juce::Drawable& drawable);

// The drawable the document gives, made by `read` the first time a document of that content (and variant, which
// stands for anything else the result depends on) is asked for, and a copy of it after that: reading SVG costs
// far more than copying what it gave, and lists build cells from the same few documents over and over. The view
// box is kept with it. Safe from any thread.
using DrawableReader = std::function<std::unique_ptr<juce::Drawable>(juce::Rectangle<float>* viewBox)>;
std::unique_ptr<juce::Drawable> sharedDrawableFromSVG(const juce::XmlElement& document, std::uint64_t variant,
                                                      juce::Rectangle<float>* viewBox, const DrawableReader& read);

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

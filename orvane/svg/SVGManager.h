#pragma once

#include "orvane/svg/DrawableCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
// The factory at the centre of the SVG UI framework. This part holds the id grammar, the colour texts with
// their replacement map and the drawable cache that buttons share pictures through.
class SVGManager
{
public:
    struct ColourHash
    {
        int generateHash(juce::Colour colour, int upperLimit) const noexcept
        {
            return static_cast<int>(colour.getARGB() % static_cast<juce::uint32>(upperLimit));
        }
    };
    using ColourMap = juce::HashMap<juce::Colour, juce::Colour, ColourHash>;

    SVGManager() = default;
    SVGManager(const SVGManager&) = delete;
    SVGManager& operator=(const SVGManager&) = delete;

    // Sets every property the id declares on the tree, in group order, without telling the listener to skip
    // (may be null), and returns the id's name part.
    static juce::String parseID(const juce::String& id, juce::ValueTree& tree, juce::ValueTree::Listener* listenerToSkip);

    // The colour a colour text stands for ("argb#AARRGGBB", "rgba#RRGGBBAA", "rgb#RRGGBB", hexadecimal digits,
    // a colour name), passed through the colour replacement map. Unreadable texts give transparent black.
    juce::Colour parseColour(const juce::String& text) const;

    // Colour replacement pairs (colour the artwork uses, colour to show instead).
    ColourMap colourMap{ 101 };

    // Drawables shared by the buttons of a template.
    DrawableCache drawableCache;
};
} // namespace Orvane

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <optional>

// A screenshot of the X screen as the server shows it, OpenGL child windows included (the root window's
// contents, read with XGetImage as the `xwd` tool does).
namespace Orvane::Testing
{
class XScreenshot
{
public:
    // The area of the screen (clipped to it); empty when the display cannot be read.
    static std::optional<XScreenshot> take(juce::Rectangle<int> area);

    // The colour at a screen position; transparent black outside the image.
    juce::Colour at(int x, int y) const
    {
        if (!image.getBounds().contains(x - origin.x, y - origin.y))
            return {};
        return image.getPixelAt(x - origin.x, y - origin.y);
    }

    // Whether every pixel of the (non-empty) area is the colour, each channel within the tolerance.
    bool areaIs(juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2) const
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (!close(at(x, y), colour, tolerance))
                    return false;
        return !area.isEmpty();
    }

    static bool close(juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
               && std::abs(a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() == b.getAlpha();
    }

    juce::Image image;
    juce::Point<int> origin;
};
} // namespace Orvane::Testing

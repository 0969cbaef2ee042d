#pragma once

#include "orvane/svg/SVGLookAndFeel.h"

// The application's look and feel: the framework's, with a slim scroll bar that draws only its thumb.
class FlexBoxLF : public Orvane::SVGLookAndFeel
{
public:
    // The thumb, inset by a quarter of the bar's breadth, filled with the bar's thumb colour (twice as opaque
    // under the mouse) and outlined in its contrasting colour; nothing while the thumb has no size.
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;

    // Where drawScrollbar puts the thumb, in the bar's coordinates.
    static juce::Rectangle<float> thumbArea(int x, int y, int width, int height, bool vertical, int thumbStart,
                                            int thumbSize);
};

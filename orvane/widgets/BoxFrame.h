#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
// The eight-piece frame of the flex boxes: corners top-left, top-right, bottom-left, bottom-right, then the top,
// left, right and bottom edges.

// Deletes the old pieces and makes the given ones (nulls skipped) visible children of the box.
void replaceBoxFrame(juce::Component& box, juce::OwnedArray<juce::Component>& pieces,
                     const juce::Array<juce::Component*>& components);

// Places the pieces around the box's bounds and gives the insets the viewport keeps from them; nothing when
// there are not exactly eight.
void layoutBoxFrame(juce::Component& box, juce::OwnedArray<juce::Component>& pieces, int& left, int& top, int& right,
                    int& bottom);

// The viewport's bounds inside a box of the given size: inside the frame's insets, less a scroll bar across
// the scrolling direction when the box shows one there.
juce::Rectangle<int> boxViewportBounds(int width, int height, bool horizontal, bool verticalBars, bool horizontalBars,
                                       int scrollBarThickness, int left, int top, int right, int bottom);
} // namespace Orvane

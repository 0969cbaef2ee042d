#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <optional>
#include <utility>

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

// Places the box's viewport inside the frame's insets, less a scroll bar across the scrolling direction when the
// box's properties show one there ("vBars", "hBars"), and gives the viewed component that size at the origin.
// Returns the viewport's bounds.
juce::Rectangle<int> fitBoxViewport(const juce::Component& box, const juce::ValueTree& properties, bool horizontal,
                                    juce::Viewport& viewport, juce::Component& viewed, int left, int top, int right,
                                    int bottom);

// fitBoxViewport, then the viewed component (when there is one) lays its cells out at that size.
template <typename Viewed>
void layOutBoxViewport(const juce::Component& box, const juce::ValueTree& properties, juce::Viewport& viewport,
                       Viewed* viewed, int left, int top, int right, int bottom)
{
    if (viewed == nullptr)
        return;
    const auto area = fitBoxViewport(box, properties, viewed->horizontal, viewport, *viewed, left, top, right, bottom);
    viewed->layout(-1, area.getWidth(), area.getHeight());
}

// With the box's "showUnderlay", the scroll bars' background colour under the viewport.
void paintBoxUnderlay(juce::Graphics& g, const juce::Component& box, const juce::ValueTree& properties,
                      const juce::Viewport& viewport);

// Where the next cell of a flex box's layout goes along its rows (or its one row), and how deep the rows filled so
// far are. Both flex boxes lay their cells out with it.
struct FlexRows
{
    int position = 0;  // along the row
    int rowStart = 0;  // across the rows: where the current row begins
    int rowExtent = 0; // the depth of the current row

    // Starts a new row when a cell of this size no longer fits in the row's length.
    void wrapIfFull(int mainSize, int length)
    {
        if (position + mainSize > length)
        {
            rowStart += rowExtent;
            rowExtent = 0;
            position = 0;
        }
    }

    // The bounds of a cell at the current place (main and cross sizes, turned for a column).
    juce::Rectangle<int> cellBounds(bool horizontal, int mainSize, int crossSize) const
    {
        return horizontal ? juce::Rectangle<int>(position, rowStart, mainSize, crossSize)
                          : juce::Rectangle<int>(rowStart, position, crossSize, mainSize);
    }

    // Every row together when wrapping, else the one row.
    int depth(bool wrap) const { return wrap ? rowStart + rowExtent : rowExtent; }
};

// The place of a layout's first cell: after the padding, or, for a centred single row, where the row starts so
// that it sits in the middle of the length (its depth then known from the start). `sizeAt(i)` gives cell i's main
// and cross size, or nothing for a cell that takes no part.
template <typename SizeAt>
FlexRows startFlexRows(int count, int padding, int spacing, int length, bool centring, SizeAt sizeAt)
{
    FlexRows rows;
    rows.position = std::max(padding, 0);
    if (!centring)
        return rows;
    int sum = 0;
    for (int i = 0; i < count; ++i)
        if (const std::optional<std::pair<int, int>> size = sizeAt(i))
        {
            sum += (i == 0 ? padding : 0) + size->first + (i == count - 1 ? 0 : spacing);
            rows.rowExtent = std::max(rows.rowExtent, size->second);
        }
    rows.position = (length - sum) / 2;
    return rows;
}
} // namespace Orvane

/*
 * Draws a scroll bar as a lone rounded thumb, whose rectangle thumbArea works out for either
 * direction.
 */
#include "app/application/FlexBoxLF.h"

juce::Rectangle<float> FlexBoxLF::thumbArea(int x, int y, int width, int height, bool vertical, int thumbStart,
                                            int thumbSize)
{
    const float breadth = static_cast<float>(vertical ? width : height);
    // A vertical bar 12 wide has an inset of 3: a thumb starting at 10 and 40 long is drawn from
    // 13, 6 wide and 34 long.
    const float inset = breadth / 4.0f;
    if (vertical)
        return { static_cast<float>(x) + inset, static_cast<float>(thumbStart) + inset,
                 static_cast<float>(width) - 2.0f * inset, static_cast<float>(thumbSize) - 2.0f * inset };
    return { static_cast<float>(thumbStart) + inset, static_cast<float>(y) + inset,
             static_cast<float>(thumbSize) - 2.0f * inset, static_cast<float>(height) - 2.0f * inset };
}

void FlexBoxLF::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                              bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                              bool isMouseDown)
{
    if (thumbSize <= 0)
        return;
    const auto area = thumbArea(x, y, width, height, isScrollbarVertical, thumbStartPosition, thumbSize);
    const float breadth = static_cast<float>(isScrollbarVertical ? width : height);
    // Half the drawn thumb's breadth, which makes its ends half circles: a bar 12 wide gives (12 -
    // 6) / 2 = 3.
    const float corner = (breadth - 2.0f * (breadth / 4.0f)) / 2.0f;
    const bool active = isMouseOver || isMouseDown;
    auto colour = scrollbar.findColour(juce::ScrollBar::thumbColourId, true);
    // The alpha stops at fully opaque, so a colour already more than half opaque gains less than
    // double.
    if (active)
        colour = colour.withMultipliedAlpha(2.0f);
    g.setColour(colour);
    g.fillRoundedRectangle(area, corner);
    g.setColour(colour.contrasting(active ? 0.7f : 0.5f));
    g.drawRoundedRectangle(area, corner, 1.0f);
}

/*
 * Fits a flex box's contents inside a frame of eight pieces addressed by index. Control runs from
 * replacing the pieces, to laying them out, which yields four insets, to fitting the viewport
 * within those insets. The underlay is painted from the viewport's bounds, so it follows the
 * latest fit.
 */
#include "orvane/widgets/BoxFrame.h"

#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGNames.h"

#include <algorithm>

namespace Orvane
{
void replaceBoxFrame(juce::Component& box, juce::OwnedArray<juce::Component>& pieces,
                     const juce::Array<juce::Component*>& components)
{
    // Old pieces are deleted before the new ones are read, so components must not contain any of
    // them. A skipped null shifts later pieces down an index and leaves fewer than eight, which
    // layoutBoxFrame then declines to lay out.
    while (!pieces.isEmpty())
        pieces.removeLast();
    for (auto* component : components)
    {
        if (component == nullptr)
            continue;
        pieces.add(component);
        box.addAndMakeVisible(component);
    }
}

void layoutBoxFrame(juce::Component& box, juce::OwnedArray<juce::Component>& pieces, int& left, int& top, int& right,
                    int& bottom)
{
    // The four insets stay untouched here, so callers must give them values beforehand.
    if (pieces.size() != 8)
        return;

    // The pieces keep their own size: edges are stretched by a transform, so every later layout reads the
    // artwork's size again rather than the stretched one.
    const auto piece = [&pieces](int i) -> juce::Component& { return *pieces.getUnchecked(i); };
    const auto w = [&piece](int i) { return piece(i).getWidth(); };
    const auto h = [&piece](int i) { return piece(i).getHeight(); };
    // Keeps an edge from turning negative in a small box: corners 20 wide in a box of 30 give -10,
    // raised to -1, and the top edge's + 2 makes that 1.
    const auto span = [](int length) { return std::max(length, -1); };
    const auto stretch = [&piece](int i, juce::Rectangle<int> area) {
        const auto target = area.toFloat();
        // An empty target would give a transform without an inverse, so a component that is not a
        // Drawable keeps its previous one.
        if (auto* drawable = dynamic_cast<juce::Drawable*>(&piece(i)))
            drawable->setTransformToFit(target, juce::RectanglePlacement::stretchToFit);
        else if (!target.isEmpty())
            piece(i).setTransform(juce::RectanglePlacement(juce::RectanglePlacement::stretchToFit)
                                      .getTransformToFit(piece(i).getBounds().toFloat(), target));
    };

    const int W = box.getWidth();
    const int H = box.getHeight();
    piece(0).setTopLeftPosition(0, 0);
    piece(1).setTopLeftPosition(W - w(1), 0);
    piece(2).setTopLeftPosition(0, H - h(2));
    piece(3).setTopLeftPosition(W - w(3), H - h(3) - 1);
    // Edges reach one pixel under each neighbouring corner: with W 400 and corners 20 wide, this
    // one starts at 19 and is 362 wide, covering pixel 380.
    stretch(4, { w(0) - 1, 0, span(W - w(0) - w(1)) + 2, h(4) + 1 });
    stretch(5, { 0, h(0) - 1, w(5) + 1, span(H - h(0) - h(2)) + 2 });
    stretch(6, { W - w(6) - 1, h(1) - 1, w(6) + 1, span(H - h(1) - h(3)) + 1 });
    stretch(7, { w(2) - 1, H - h(7) - 1, span(W - w(2) - w(3)) + 2, h(7) });

    left = w(5);
    top = h(4);
    right = w(6);
    bottom = h(7);
}

juce::Rectangle<int> fitBoxViewport(const juce::Component& box, const juce::ValueTree& properties, bool horizontal,
                                    juce::Viewport& viewport, juce::Component& viewed, int left, int top, int right,
                                    int bottom)
{
    int width = box.getWidth();
    int height = box.getHeight();
    if (horizontal && varToBool(properties[SVGNames::FlexBox::vBars]))
        width -= viewport.getScrollBarThickness();
    if (!horizontal && varToBool(properties[SVGNames::FlexBox::hBars]))
        height -= viewport.getScrollBarThickness();
    // For example, a 400 by 300 horizontal box with vBars, a bar 8 thick and insets of 10 gives
    // (10, 10, 372, 280).
    const juce::Rectangle<int> area(left, top, std::max(0, width - left - right), std::max(0, height - top - bottom));
    viewport.setBounds(area);
    viewed.setBounds(0, 0, area.getWidth(), area.getHeight());
    return area;
}

void paintBoxUnderlay(juce::Graphics& g, const juce::Component& box, const juce::ValueTree& properties,
                      const juce::Viewport& viewport)
{
    if (varToBool(properties[SVGNames::FlexBox::showUnderlay]))
    {
        // Passing false keeps the lookup from asking parent components for the colour.
        g.setColour(box.findColour(juce::ScrollBar::backgroundColourId, false));
        g.fillRect(viewport.getBounds());
    }
}
} // namespace Orvane

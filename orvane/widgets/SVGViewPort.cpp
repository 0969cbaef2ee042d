/*
 * Passes each visible-area change of the viewport on to an optional callback, and moves the
 * accessible description from the viewport to its two scroll bars.
 */
#include "orvane/widgets/SVGViewPort.h"

namespace Orvane
{
SVGViewPort::SVGViewPort() : juce::Viewport(juce::String()) {}

SVGViewPort::~SVGViewPort() { onVisibleAreaChanged = nullptr; }

void SVGViewPort::visibleAreaChanged(const juce::Rectangle<int>& newVisibleArea)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged(newVisibleArea);
}

void SVGViewPort::setAccessibleDescription(const juce::String& text)
{
    setDescription(text);
    setAccessible(false);
    // A viewport may have no viewed component, so the pointer is checked.
    if (auto* viewed = getViewedComponent())
        viewed->setAccessible(false);
    getVerticalScrollBar().setDescription(text + " vertical scrollbar");
    getHorizontalScrollBar().setDescription(text + " horizontal scrollbar");
}
} // namespace Orvane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Orvane
{
// The scrolling viewport inside the flex boxes: a juce::Viewport that reports every change of its visible
// area to its owner.
class SVGViewPort : public juce::Viewport
{
public:
    SVGViewPort();
    // The callback goes first, so the viewport's own tear-down never calls into a half-destroyed owner.
    ~SVGViewPort() override;

    void visibleAreaChanged(const juce::Rectangle<int>& newVisibleArea) override;

    // The viewport and its viewed component leave the accessibility tree; the scroll bars are described by
    // the text followed by " vertical scrollbar" or " horizontal scrollbar".
    void setAccessibleDescription(const juce::String& text);

    std::function<void(const juce::Rectangle<int>&)> onVisibleAreaChanged;
};
} // namespace Orvane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
// A control that takes the mouse events of labels pointing at it with "forwardClicksToUrl" (the sliders derive
// from it, so a value label can drag its slider). A label's click target counts only when its control is one.
class LabelClickTarget
{
public:
    enum class MouseAction
    {
        down,
        drag,
        up,
        enter,
        exit,
    };

    virtual ~LabelClickTarget() = default;

    // One mouse event of the label, as the label received it (in the label's coordinates).
    virtual void labelMouseEvent(MouseAction action, const juce::MouseEvent& event) = 0;
};
} // namespace Orvane

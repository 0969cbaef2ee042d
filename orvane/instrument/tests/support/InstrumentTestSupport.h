#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers of the instrument widget tests: mouse events made by hand with modifier keys, a repaint counter that
// needs no window, and pixel counts of component snapshots.
namespace Orvane::Testing
{
// A mouse event on the component at the position, pressed at the down position, with the modifier flags
// (juce::ModifierKeys constants; the left button is added).
inline juce::MouseEvent mouseEventWith(juce::Component& component, juce::Point<float> position,
                                       juce::Point<float> downPosition, int modifierFlags = 0, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys mods(modifierFlags | juce::ModifierKeys::leftButtonModifier);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, downPosition, now, 1, dragged);
}

// A click on a button at its centre, as the mouse gives it: down, then up at the same place.
inline void clickWith(juce::Component& button, int modifierFlags = 0)
{
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    button.mouseDown(mouseEventWith(button, centre, centre, modifierFlags));
    button.mouseUp(mouseEventWith(button, centre, centre, modifierFlags));
}

// Counts the repaints asked of a component: a cached image is told of every one, with or without a window.
// The component owns it once attached; while attached the component draws itself but not its children.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    static RepaintCounter& attachTo(juce::Component& component)
    {
        auto* counter = new RepaintCounter(component);
        component.setCachedComponentImage(counter);
        counter->repaints = 0; // attaching asks for one
        return *counter;
    }

    void paint(juce::Graphics& g) override { component.paint(g); }
    bool invalidateAll() override
    {
        ++repaints;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++repaints;
        return true;
    }
    void releaseResources() override {}

    juce::Component& component;
    int repaints = 0;

private:
    explicit RepaintCounter(juce::Component& watched) : component(watched) {}
};

// Pixels of the image within the area (all of it when empty) whose alpha is above the threshold.
inline int countVisiblePixels(const juce::Image& image, juce::Rectangle<int> area = {}, int alphaAbove = 0)
{
    if (area.isEmpty())
        area = image.getBounds();
    area = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > alphaAbove)
                ++count;
    return count;
}

inline juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}
} // namespace Orvane::Testing

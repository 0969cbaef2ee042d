#pragma once

#include "orvane/instrument/OpenGLContextHolder.h"
#include "orvane/svg/tests/support/GuiTest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the OpenGL tests share: whether GLX works on the display, a real top-level window to put surfaces in,
// and waiting on the message loop for what the OpenGL thread does.
namespace Orvane::Testing
{
// Empty when the display offers GLX with a usable visual; otherwise why not (the tests then skip).
juce::String whyOpenGLIsUnavailable();

// Runs the message loop in short turns until the condition holds or the limit passes; returns the condition.
inline bool waitUntil(const std::function<bool()>& condition, int limitMilliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limitMilliseconds);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runMessageLoopFor(10);
    }
    return true;
}

// A window (an opaque top-level component on the desktop, at a fixed place so screenshots find it).
class OpenGLTestWindow : public juce::Component
{
public:
    explicit OpenGLTestWindow(juce::Rectangle<int> bounds = { 20, 20, 240, 160 })
    {
        setOpaque(true);
        setBounds(bounds);
        addToDesktop(0);
        setVisible(true);
    }

    ~OpenGLTestWindow() override { deleteAllChildren(); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    // The holder the window's surfaces share, once one has attached.
    std::shared_ptr<OpenGLContextHolder> holder() { return OpenGLContextHolder::findFor(this); }
};
} // namespace Orvane::Testing

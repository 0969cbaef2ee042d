#pragma once

#include <juce_core/juce_core.h>

class Controller;

// What the window's main content asks of the home screen: its controller (view, parent view, repopulate),
// the sign-in and first-run screens it puts over its view, and the links it accepts once someone is signed in.
class HomeScreen
{
public:
    virtual ~HomeScreen() = default;

    virtual Controller& getController() = 0;
    virtual void showLoginView(bool animate) = 0;
    virtual void hideLoginView(bool animate) = 0;
    // True when a first-run screen was presented.
    virtual bool showOnboardingController() = 0;
    // True when the link was taken; false leaves it with the caller, who offers it again later.
    virtual bool handleUrlArguments(const juce::String& text) = 0;
};

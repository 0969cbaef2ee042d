#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The application's automation command handler: it runs the automation channel (when the launch arguments
// ask for it) and resolves the channel's component paths below the main content. Made once per main content.
class AutomationHandler
{
public:
    virtual ~AutomationHandler() = default;
    // The component below which the channel's paths are resolved.
    virtual void setRoot(juce::Component& root) = 0;
};

// The handler for the port (-1: only the launch arguments' "--e2e-test-port=" starts the channel); null in
// builds without the automation channel.
std::unique_ptr<AutomationHandler> makeAutomationHandler(int port);

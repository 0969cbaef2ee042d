#pragma once

#include <juce_events/juce_events.h>

namespace Orvane
{
// A named channel from controls to the application: a control stores its URL and a value on it and sends a
// synchronous change message; the application's change listeners read name, URL and value.
class SVGCommandBroadcaster : public juce::ChangeBroadcaster
{
public:
    SVGCommandBroadcaster(const juce::String& commandName, const juce::String& commandURL)
        : name(commandName),
          url(commandURL)
    {}

    const juce::String& getName() const noexcept { return name; }
    void setValue(const juce::var& newValue) { value = newValue; }

    juce::String name;
    juce::String url; // absolute URL set by the last sender
    juce::var value;  // the last value sent, void at first
};
} // namespace Orvane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
class SVGManager;

// A set of LED children built from the genre layers of a template: each child whose properties carry an
// "index" is an LED (an SVGDynamicIcon showing "off", "on" or an active icon), lit from the lowest index up to
// a share of the set. The LED slider and the expression dial both light their LEDs this way.
class LedSet
{
public:
    LedSet() = default;
    virtual ~LedSet();

    // Builds one child per genre layer of the template root into the parent; children with an "index" join the
    // set, the others are dropped with a debug text naming them.
    void buildLeds(juce::Component& parent, const SVGManager& manager, const juce::XmlElement& templateRoot,
                   juce::Point<int> offset);
    // Takes one built child; false (and nothing kept) when it carries no "index".
    bool addLed(std::unique_ptr<juce::Component>& child);

    // highestLedIndex - lowestLedIndex + 1, or 0.
    int getNumLeds() const;
    // Lights the LEDs for a share of 0..1 of the set and returns how many count as lit. The count starts at
    // index 0, so a set whose indices start higher leaves its top LEDs unvisited.
    int lightLeds(float proportion, const juce::ValueTree& properties, bool enabled);
    // Sets the LED's icon: "off" when unlit, the active name for the highest lit LED with "topLedActive" or for
    // any lit LED while hovered and enabled, "on" otherwise. Anything but a dynamic icon is passed over.
    static void updateLed(juce::Component* led, bool lit, bool nextLit, const juce::ValueTree& properties,
                          bool enabled);

    // The child's name, or its ID when it has none.
    static juce::String nameForLog(const juce::Component& child);

    juce::OwnedArray<juce::Component> leds;
    juce::HashMap<int, juce::Component*> ledsByIndex{ 101 };
    int lowestLedIndex = 0;
    int highestLedIndex = -1;
};
} // namespace Orvane

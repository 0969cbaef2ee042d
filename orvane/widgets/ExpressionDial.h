#pragma once

#include "orvane/widgets/LedSet.h"
#include "orvane/widgets/RotaryDial.h"

namespace Orvane
{
// A rotary dial that also shows its value on a ring of LEDs: LED children drawn into the template (genre
// children with an "index"), or a ring generated from the "expressionLed" layer at equal angles around the
// pivot. Hovering relights the LEDs without turning the thumb.
class ExpressionDial : public RotaryDial, public LedSet
{
public:
    static constexpr const char* classKeyword = "ExpressionDial";

    ExpressionDial(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                   const juce::XmlElement* placingElement);
    ~ExpressionDial() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void valueChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;

    // Generates LEDs from "expressionLed" between the start and end angles. A made LED advances the angle by
    // two LED angles, a failed copy by one.
    void buildLedRing(const SVGManager& manager, const juce::XmlElement& templateRoot, juce::Point<int> offset);
    void hideLedsFromAccessibility();

    std::unique_ptr<juce::Component> genreIcon;
    std::unique_ptr<juce::Component> button;
    float ledAngle = 0.0f;
    float ledRadius = 90.0f;
    bool skipRotation = false;
};

// A small panel for an expression dial: the document drawn without its genre layers as background, and one
// child per genre layer.
class ExpressionDialPopOver : public juce::Component, public SVGClass
{
public:
    ExpressionDialPopOver(SVGManager& manager, const std::shared_ptr<juce::XmlElement>& document);

    void paint(juce::Graphics&) override {}
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;

    std::unique_ptr<juce::Component> popOverBackground;
    juce::OwnedArray<juce::Component> popOverChildren;
};
} // namespace Orvane

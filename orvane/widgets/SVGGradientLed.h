#pragma once

#include "orvane/svg/SVGControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace Orvane
{
// Colours the "led" layer of its template by "value", looked up in the colour stops of "colourArray"
// (interpolated between neighbouring stops); with "flashingToggle" it instead steps through the stops every
// 40 ms until the value reaches 100.
class SVGGradientLed : public juce::Component, public SVGControl, public juce::Timer
{
public:
    static constexpr const char* classKeyword = "GradientLed";

    SVGGradientLed(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                   const juce::XmlElement* placingElement);
    ~SVGGradientLed() override;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void timerCallback() override;

    juce::Colour colourForValue(int value) const;

    std::map<int, juce::Colour> colourStops;
    std::unique_ptr<juce::Drawable> ledDrawable;
    juce::Colour currentColour{ 0x00000000 };
    juce::uint8 flashStep = 0;
};
} // namespace Orvane

#pragma once

#include "orvane/widgets/LedSet.h"
#include "orvane/widgets/SVGSliderBase.h"

namespace Orvane
{
// A slider that draws nothing itself and shows its value on the LED children of its template.
class SVGLedSlider : public SVGSliderBase, public LedSet
{
public:
    static constexpr const char* classKeyword = "LedSlider";

    SVGLedSlider(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                 const juce::XmlElement* placingElement);
    ~SVGLedSlider() override;

    void paint(juce::Graphics&) override {}
    void valueChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;

    bool isReversed = false;
};

// A slider that recolours a row of segment children with a glow: the segment nearest the value in the brightest
// colour, the others fading exponentially towards the dimmest colour with their distance from it.
class CrossFader : public SVGSliderBase
{
public:
    static constexpr const char* classKeyword = "CrossFader";

    CrossFader(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
               const juce::XmlElement* placingElement);
    ~CrossFader() override;

    void paint(juce::Graphics&) override {}
    void valueChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;

    int getNumSegments() const;
    // Recolours the segments around the given centre segment.
    void glowAround(int centre);

    juce::OwnedArray<juce::Component> segments;
    int lowestSegmentIndex = 0;
    int highestSegmentIndex = -1;
    juce::Colour dimmestColour{ 0xff000000 };
    juce::Colour brightestColour{ 0xffffffff };
};
} // namespace Orvane

#pragma once

#include "orvane/widgets/SVGSliderBase.h"

namespace Orvane
{
// The circular slider: a thumb turned about the centre of the "anchor" shape between a start and an end angle
// (degrees; the angle grows clockwise and 180 points straight up), and a fill ("maskedTrack") revealed as a
// pie slice from the start angle (or the middle of the arc with "centred") up to the thumb.
class RotaryDial : public SVGSliderBase, public juce::Timer
{
public:
    static constexpr const char* classKeyword = "RotaryDial";

    RotaryDial(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
               const juce::XmlElement* placingElement);
    ~RotaryDial() override;

    void paint(juce::Graphics& g) override;
    void valueChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void showValuePopup() override;
    void timerCallback() override;

    juce::Point<float> getAnchorCentre() const;
    void updateRotation();
    void clipToTrackArc(juce::Graphics& g);

    float startAngle = 0.0f;
    float endAngle = 360.0f;
    std::unique_ptr<juce::Drawable> background;
    std::unique_ptr<juce::Drawable> maskedTrack;
    std::unique_ptr<juce::Drawable> thumb;
    std::unique_ptr<juce::Drawable> anchor;
    std::unique_ptr<juce::Drawable> activeTrack;
    float currentAngle = 0.0f;
    bool isCentred = true;
    bool isReversed = false;
};
} // namespace Orvane

#pragma once

#include "orvane/svg/SVGControlTree.h"
#include "orvane/widgets/SVGSliderBase.h"

namespace Orvane
{
// A slider whose thumb travels along an open path drawn in its template ("path" inside "track"), and whose fill
// ("maskedTrack") is revealed up to the thumb through a circular clip around the track's start (or end, or
// middle with "centred"). The application's progress bars are path sliders.
class PathSlider : public SVGSliderBase, public juce::Timer
{
public:
    static constexpr const char* classKeyword = "PathSlider";

    PathSlider(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
               const juce::XmlElement* placingElement);
    ~PathSlider() override;

    void paint(juce::Graphics& g) override;
    void valueChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void showValuePopup() override;
    void timerCallback() override;

    // Places the thumb and rebuilds the clip circles.
    void updateThumbPosition();
    // The drawable itself when it is a path, else the first path among its children, depth first.
    static juce::DrawablePath* findFirstDrawablePath(juce::Component* drawable);

    std::unique_ptr<juce::Drawable> thumb;
    std::unique_ptr<juce::Drawable> trackPathDrawable;
    juce::Path trackPath;
    float trackLength = 0.0f;
    std::unique_ptr<juce::Drawable> background;
    std::unique_ptr<juce::Drawable> maskedTrack;
    std::unique_ptr<juce::Drawable> activeTrack;
    bool isReversed = false;
    bool isCentred = false;
    bool isInverted = false;
    juce::Path centreMask;
    juce::Path thumbMask;

protected:
    // The point at the given distance along the track.
    juce::Point<float> pointAlongTrack(float distance) const;
};

// A path slider showing a level meter: its value follows the level of the meter source registered in the
// control tree under its "meter" name, and its thumb marks the source's peak.
class SVGVUMeter : public PathSlider
{
public:
    SVGVUMeter(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
               const juce::XmlElement* placingElement);

    void valueChanged() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void timerCallback() override;

    void updatePeakThumb();
    void refreshMeterName();

    juce::String meterName;
    float lastPeak = -1.0f;

private:
    std::shared_ptr<SVGControlTree::MeterSource> findSource() const;
};
} // namespace Orvane

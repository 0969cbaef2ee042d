#pragma once

#include "orvane/svg/SVGControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
// The camera-iris logo: a circle and seven curved blades whose opening follows "value", so that the owner
// animates it by writing "value". "lineColour" and "lineThickness" style the strokes; they show at the next
// repaint, which only a "value" change asks for.
class ZedovadiLogoAnim : public juce::Component, public SVGControl
{
public:
    static constexpr const char* classKeyword = "ZedovadiLogoAnim";

    // Straight segments in path order; count is the number in use.
    struct SegmentList
    {
        juce::Array<juce::Line<float>> segments;
        int count = 0;
    };

    ZedovadiLogoAnim(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                     const juce::XmlElement* placingElement);
    ~ZedovadiLogoAnim() override;

    void paint(juce::Graphics& g) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void enablementChanged() override;

    // One blade about the centre with the given radius, turned by the current opening about its outer end and
    // cut where it first meets its neighbour.
    juce::Path createBladePath(float cx, float cy, float r) const;

    static SegmentList flattenToSegments(const juce::Path& path);
    // Cuts A at the first point where one of its segments crosses one of B's; false (A unchanged) when none does.
    static bool clipAtFirstCrossing(SegmentList& a, const SegmentList& b);
    static juce::Path pathFromSegments(const SegmentList& list);

    float opening = 0.0f;                    // degrees: "value" x 38
    float lineThickness = 2.3f;              // pixels
    const float startRotation = 0.10471976f; // radians, the first blade's turn about the centre
    const float bulge = 0.57f;               // a blade's control point reach, as a fraction of the radius
    juce::Colour lineColour;
};
} // namespace Orvane

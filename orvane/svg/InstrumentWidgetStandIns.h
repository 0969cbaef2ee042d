#pragma once

#include "orvane/svg/SVGControl.h"

#include <memory>

// The two instrument widgets that the manager registers among its built-in classes. Here they are plain SVG
// objects: an empty component that takes its template's properties and applies the shared keys, without the
// instruments' own drawing and behaviour.
namespace Orvane
{
class InstrumentWidgetStandIn : public juce::Component, public SVGControl
{
public:
    InstrumentWidgetStandIn(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                            const juce::XmlElement* placingElement);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void enablementChanged() override;
};

class AutoArrangerLayout : public InstrumentWidgetStandIn
{
public:
    static constexpr const char* classKeyword = "AutoArrangerLayout";
    using InstrumentWidgetStandIn::InstrumentWidgetStandIn;
};

class ZedovadiLogoAnim : public InstrumentWidgetStandIn
{
public:
    static constexpr const char* classKeyword = "ZedovadiLogoAnim";
    using InstrumentWidgetStandIn::InstrumentWidgetStandIn;
};
} // namespace Orvane

#pragma once

#include "orvane/svg/SVGControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
// Shows the layer of its template named by "icon", fitted into its bounds by "scaling" and, with "iconColour",
// with its white parts in that colour. The fit is made when the picture or the scaling is set, not on resize.
class SVGDynamicIcon : public juce::Component, public SVGControl
{
public:
    static constexpr const char* classKeyword = "DynamicIcon";

    SVGDynamicIcon(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                   const juce::XmlElement* placingElement);
    ~SVGDynamicIcon() override;

    void setScaling(const juce::String& text);
    void showIcon(const juce::String& layerName);

    void paint(juce::Graphics& g) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    std::unique_ptr<juce::Drawable> iconDrawable;
    std::shared_ptr<juce::XmlElement> iconDocument;
    int placement = juce::RectanglePlacement::centred;
};
} // namespace Orvane

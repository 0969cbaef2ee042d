#pragma once

#include "orvane/widgets/SVGButton.h"

namespace Orvane
{
// A button with an exchangeable icon in front of its pictures: the child built from the layer "dynamicIcon"
// (usually a dynamic icon), given the button's "icon" at construction and later changed through "targets".
// "iconAlpha" dims the icon while the button rests.
class SVGIconButton : public SVGButton
{
public:
    static constexpr const char* classKeyword = "IconButton";

    SVGIconButton(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                  const juce::XmlElement* placingElement);
    ~SVGIconButton() override;

    void resized() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    std::unique_ptr<juce::Component> icon;
};
} // namespace Orvane

#pragma once

#include "orvane/widgets/SVGFlexBox.h"

namespace Orvane
{
// A flex box fixed to one vertical column without wrapping, whatever "horizontal" and "wrap" say after its
// construction; its data may also come as an object with "rows".
class SVGListBox : public SVGFlexBox
{
public:
    static constexpr const char* classKeyword = "ListBox";

    SVGListBox(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
               const juce::XmlElement* placingElement);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void setCellData(const juce::var& data) override;

    bool settingUp = false;
};
} // namespace Orvane

/*
 * Narrows the flex box to a list by setting its direction and wrapping once during construction
 * and then holding back later changes to them, and by unwrapping row data before the base class
 * gets it.
 */
#include "orvane/widgets/SVGListBox.h"

#include "orvane/svg/SVGNames.h"

namespace Orvane
{
SVGListBox::SVGListBox(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement)
    : SVGFlexBox(managerToUse, templateDocument, placingElement)
{
    // The two writes below must get through valueTreePropertyChanged, which drops these properties
    // once the flag falls back at the end.
    const juce::ScopedValueSetter<bool> setting(settingUp, true);
    SVGClass::properties.setProperty(SVGNames::FlexBox::horizontal, false, nullptr);
    SVGClass::properties.setProperty(SVGNames::FlexBox::wrap, false, nullptr);
}

void SVGListBox::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (!settingUp && (property == SVGNames::FlexBox::horizontal || property == SVGNames::FlexBox::wrap))
        return;
    SVGFlexBox::valueTreePropertyChanged(tree, property);
}

void SVGListBox::setCellData(const juce::var& data)
{
    if (data.getDynamicObject() != nullptr) // (an array is a juce::var object too)
        setCellData(data[SVGNames::ListBox::rows]);
    else
        SVGFlexBox::setCellData(data);
}
} // namespace Orvane

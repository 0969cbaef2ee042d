#pragma once

#include "orvane/widgets/SVGFlexBox.h"

#include <memory>

namespace Orvane
{
// A flex box that builds one page button (genre "buttonGenre") per page of another container
// ("externalCellCount", usually bound to that container's "cellCount"), all in the radio group "../pageGroup".
// A change of "buttonState" builds the buttons afresh as well.
class SVGPageSwitcher : public SVGFlexBox
{
public:
    static constexpr const char* classKeyword = "PageSwitcher";

    SVGPageSwitcher(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                    const juce::XmlElement* placingElement);
    ~SVGPageSwitcher() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    // Draws nothing, so "showUnderlay" has no effect here.
    void paint(juce::Graphics& g) override;
    void rebuildPages();

    std::shared_ptr<juce::XmlElement> templateDocument;
};
} // namespace Orvane

#pragma once

#include "orvane/svg/SVGControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
// One row of an articulation list: a background drawn from the template, a genre icon, an instrument and an
// articulation text, a "highlight" layer shown while "value" is true, and the template's other genre groups.
// A press selects the row.
class ArticulationRow : public SVGControl, public juce::Component
{
public:
    static constexpr const char* classKeyword = "ArticulationRow";

    ArticulationRow(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                    const juce::XmlElement* placingElement);
    ~ArticulationRow() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    void mouseDown(const juce::MouseEvent& event) override;

    std::unique_ptr<juce::Component> genreIcon;
    std::unique_ptr<juce::Drawable> background;
    std::unique_ptr<juce::Component> instrumentLabel;
    std::unique_ptr<juce::Component> articulationLabel;
    std::unique_ptr<juce::Drawable> highlight;
    juce::OwnedArray<juce::Component> extraComponents;
};
} // namespace Orvane

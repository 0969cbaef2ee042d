#pragma once

#include "orvane/widgets/SVGGeneric.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace Orvane
{
class SVGLabel;
class ZarnGrid;

// A container hosting one Zarn grid (child "zarnGrid") and drawing labelled brackets that group its rows:
// "brackets" holds pairs of text and end row. The labels are built from the template's "styleLabel" layer.
class ZarnLayout : public SVGGeneric
{
public:
    static constexpr const char* classKeyword = "ZarnLayout";

    ZarnLayout(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
               const juce::XmlElement* placingElement);
    ~ZarnLayout() override;

    void paint(juce::Graphics& g) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    // Finds the grid again by its ID; false when there is none.
    bool findGrid();
    // The grid fitted to its content and the layout's height to the grid's.
    void fitToGrid();

    ZarnGrid* grid = nullptr;
    // End row to text; walked in ascending order of end row.
    std::map<int, juce::String> bracketTexts;
    std::shared_ptr<juce::XmlElement> styleLayer;
    juce::OwnedArray<SVGLabel> labels;

private:
    void applyBrackets();
};
} // namespace Orvane

#pragma once

#include "orvane/instrument/NoteRangeCurveComponent.h"
#include "orvane/svg/SVGControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
class SVGButton;

// The automatic arranger: a selection button per instrument of "instruments" in a left column and a note-range
// curve per instrument, stacked in a shared area on the right; the selected instrument's curve lies on top with
// its handles. A "MULTI-VOICE" switch below the buttons drives "isPoly", which gives the rows ramps (on) or
// hard range edges (off).
class AutoArrangerLayout : public juce::Component, public SVGControl
{
public:
    static constexpr const char* classKeyword = "AutoArrangerLayout";

    AutoArrangerLayout(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement);
    ~AutoArrangerLayout() override;

    // Rebuilds the rows from "instruments"; an empty or missing list keeps the rows there are.
    void updateInstruments();
    void selectInstrument(int index);
    void applyInternalSetup();
    void applyPolyphony();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void enablementChanged() override;

    std::unique_ptr<juce::Component> noteRangesContainer;
    juce::OwnedArray<NoteRangeCurveComponent> curves;
    juce::OwnedArray<SVGButton> instrumentButtons;
    std::unique_ptr<SVGButton> polyphonicSwitch;
    std::unique_ptr<juce::Label> polyphonicLabel;
    std::unique_ptr<juce::Label> polyphonicStatusLabel;
    int selectedIndex = 0;
    juce::Colour lineColour{ 0xffaea486 };
    juce::Colour activeColour{ 0xffc91f36 };

private:
    std::unique_ptr<SVGButton> createButton(const juce::Identifier& genreKey, const char* defaultGenre) const;
    std::unique_ptr<juce::Label> createRowLabel(const juce::String& name, const juce::String& text) const;
};
} // namespace Orvane

#pragma once

#include "orvane/widgets/SVGGeneric.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Orvane
{
class SVGButton;

// One row of a step sequencer: up to 32 toggle cells side by side, built from the template's "button" layer.
// The pattern is "sequenceState", a base-2 number as text whose bit i is step i; "sequencePosition" dims the
// step being played. A click sets its step; with Shift it sets the range from the last clicked step, with the
// command key it inverts every step, and with Alt it edits every row beside this one as well.
class StepSequencerRow : public SVGGeneric, public juce::Button::Listener
{
public:
    static constexpr const char* classKeyword = "StepSequencerRow";
    static constexpr int maxSteps = 32;

    StepSequencerRow(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                     const juce::XmlElement* placingElement);
    ~StepSequencerRow() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked(juce::Button* button) override;

    void setCellSpacing(float spacing);
    int getSequencePosition() const;
    // Runs the action on this row alone, or on every row among the parent's children (none without a parent).
    void applyToRows(const std::function<void(StepSequencerRow&)>& action, bool allRows);

    // Steps from min(a, b) to max(a, b), both clamped to the existing steps, switched on or off, or inverted.
    void setRange(int a, int b, bool on);
    void invertRange(int a, int b);

    juce::OwnedArray<SVGButton> cells;
    std::shared_ptr<juce::XmlElement> document;
    int cellCount = 0;
    float cellSpacing = 2.0f;
    int lastIndex = 0;

private:
    void rebuildCells(int count);
    void refreshCells();
    juce::BigInteger readState() const;
    void writeState(const juce::BigInteger& bits);

    // Children built from the "button" layer that are no buttons; they stay until the next rebuild.
    juce::OwnedArray<juce::Component> otherChildren;
};
} // namespace Orvane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
class SVGFlexBox;

// The component a flex box scrolls: it owns the cells and lays them out in a row or a column, optionally
// wrapping, centring or packing against the end.
class SVGFlexBoxViewedComponent : public juce::Component
{
public:
    explicit SVGFlexBoxViewedComponent(SVGFlexBox* owner);
    ~SVGFlexBoxViewedComponent() override;

    // Appends the cells (last to first when reversed), names them, lays out and registers them in the owner's
    // control tree.
    void addCells(const juce::Array<juce::Component*>& newCells, bool reversed);
    // Deletes every cell, last first.
    void clearCells();
    // The flow layout. A spacing override above 0 replaces `spacing`; a width or height of 0 or less means the
    // component's own.
    void layout(int spacingOverride, int width, int height);

    // These three lay out again when the value changes; the others only store it.
    void setHorizontal(bool shouldBeHorizontal);
    void setWrap(bool shouldWrap);
    void setSpacing(int newSpacing);
    void setCentre(bool shouldCentre) { centre = shouldCentre; }
    void setAlignFlexEnd(bool shouldAlignEnd) { alignFlexEnd = shouldAlignEnd; }
    void setAutoIncIds(bool shouldNumberCells) { autoIncIds = shouldNumberCells; }
    void setUsePropertyForIDs(bool shouldUseProperty) { usePropertyForIDs = shouldUseProperty; }
    void setAutoRegisterCells(bool shouldRegister) { autoRegisterCells = shouldRegister; }

    // The component or its nearest ancestor that is a cell; null when none is.
    juce::Component* getCellContaining(juce::Component* component) const;
    bool containsCell(juce::Component* component) const;
    // Index in `cells` of the component or of its nearest ancestor that is a cell; -1 when none is.
    int getCellIndexOf(juce::Component* component) const;
    // The last cell whose bounds contain the point; null when none does.
    juce::Component* getCellAt(juce::Point<int> position) const;
    // Cell i's top-left moved by the fraction of the index along the main axis; (0, 0) when i is no cell.
    juce::Point<int> getPositionForIndex(float index) const;

    SVGFlexBox* owner;
    juce::OwnedArray<juce::Component> cells; // layout order
    bool horizontal = false;
    bool wrap = false;
    bool centre = false;
    bool autoRegisterCells = true;
    bool alignFlexEnd = false;
    bool autoIncIds = true;
    bool usePropertyForIDs = false;
    int spacing = 0;

private:
    JUCE_DECLARE_NON_COPYABLE(SVGFlexBoxViewedComponent)
};
} // namespace Orvane

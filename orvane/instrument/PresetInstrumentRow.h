#pragma once

#include "orvane/widgets/SVGContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
// One row of an instrument plug-in's preset browser: an instrument icon and a title that stay at the top of the
// surrounding scroll view while the row is scrolled past, the instrument's presets below them (fed from
// "presetArray") and the row's artwork. New preset cells are registered in the control tree and announced with
// the command "previewBuildRequested", one description per preset, so the plug-in can prepare audio previews.
class PresetInstrumentRow : public SVGContainer, public juce::Component, private juce::ComponentListener
{
public:
    static constexpr const char* classKeyword = "PresetInstrumentRow";

    PresetInstrumentRow(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                        const juce::XmlElement* placingElement);
    ~PresetInstrumentRow() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    // The list is fed from "presetArray" only.
    void setCellData(const juce::var&) override {}
    void updateLayout() override {}
    // The metrics of the manager's first preset row.
    juce::Rectangle<int> getUniformCellBounds() override;
    int getMinimumHeight() override;

    void mouseDown(const juce::MouseEvent& event) override;

    std::unique_ptr<juce::Component> icon;
    std::unique_ptr<juce::Component> titleLabel;
    std::unique_ptr<juce::Component> presetList;
    std::unique_ptr<juce::Component> background;
    juce::OwnedArray<juce::Component> otherLayers;
    juce::WeakReference<juce::Component> watchedContent;
    juce::Point<int> iconPosition;
    juce::Point<int> titlePosition;
    juce::Array<juce::WeakReference<juce::Component>> pendingCells;

private:
    void componentParentHierarchyChanged(juce::Component& component) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    void build(const std::shared_ptr<juce::XmlElement>& templateDocument);
    void layoutPresetList();
    void cellsCreated(const juce::Array<juce::Component*>& cells);
    void handleCells(const juce::Array<juce::Component*>& cells);
    void updateStickyHeader();
    bool iconHidden() const;
};
} // namespace Orvane

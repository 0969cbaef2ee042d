#pragma once

#include "orvane/widgets/AccessibilityWrapper.h"
#include "orvane/widgets/SVGContainer.h"
#include "orvane/widgets/SVGFlexBoxViewedComponent.h"
#include "orvane/widgets/SVGViewPort.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
// A scrollable box of cells laid out in a row or a column. Cells come from the "cells" group of its template,
// from data (objects whose "genre" names the genre to build; "cellData" or setCellData) or from components the
// application hands over. An optional eight-piece frame surrounds the viewport. With "cmd" "sendPos" it sends
// each new view position as a command. Its own component is the one placed, sized and painted.
class SVGFlexBox : public SVGContainer, public AccessibilityWrapper<juce::Component, SVGFlexBox>
{
public:
    static constexpr const char* classKeyword = "FlexBox";

    // A derived box may pass a viewed component of its own; the viewport owns it.
    SVGFlexBox(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
               const juce::XmlElement* placingElement, SVGFlexBoxViewedComponent* viewedComponent = nullptr);
    ~SVGFlexBox() override;

    void setCellData(const juce::var& data) override;
    // Replaces all cells by the components and owns them.
    void setCellComponents(const juce::Array<juce::Component*>& components);
    void updateLayout() override;
    // Replaces the frame and owns it: corners top-left, top-right, bottom-left, bottom-right, then the top,
    // left, right and bottom edges. Only a frame of exactly eight pieces is placed.
    void setBorderComponents(const juce::Array<juce::Component*>& components);
    void setAccessibleDescription(const juce::String& text);
    // At once for 0 seconds or less; otherwise the viewed component slides there.
    void scrollToCell(int index, float seconds);
    void scrollToEnd();

    // Cell queries count the viewed component's children.
    int getNumCells() const;
    juce::Component* getCell(int index) const;
    SVGControl* getCellControl(int index) const;
    // Index in layout order of the component or of its nearest ancestor that is a cell; -1 when none is.
    int getCellIndexOf(juce::Component* component) const;
    void setAutoRegisterCells(bool shouldRegister);
    void addCell(juce::Component* cell);
    void clearCells();
    SVGFlexBoxViewedComponent* getViewedComponent() const;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    void resized() override;
    void parentHierarchyChanged() override;
    void enablementChanged() override;
    void paint(juce::Graphics& g) override;

    SVGViewPort viewport;
    juce::OwnedArray<juce::Component> borderComponents;
    int borderLeft = 0;
    int borderTop = 0;
    int borderRight = 0;
    int borderBottom = 0;
    juce::Rectangle<int> lastViewArea;

private:
    void layoutFrame();
    void reportViewPosition(const juce::Rectangle<int>& area);
    // "resizeToFitContent": the box takes the viewed component's size.
    void fitToContent();
    void buildTemplateCells(const juce::XmlElement& templateDocument);

    // Set while the box takes its content's size: the layout that this resize runs must not resize it again,
    // or a box whose content follows its width would shrink step by step to nothing.
    bool fittingToContent = false;

    JUCE_DECLARE_NON_COPYABLE(SVGFlexBox)
};
} // namespace Orvane

#pragma once

#include "orvane/svg/SVGControl.h"
#include "orvane/widgets/ResizeToFitContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Orvane
{
// The general SVG-built container: the genre document's plain layers are drawn behind, every layer that places
// a genre of its own is built as a child, the "front" layers are drawn above them and an optional "highlight"
// layer shows while the mouse is over it. Mouse, wheel and property events are passed on as its properties say.
class SVGGeneric : public juce::Component, public SVGControl, public ResizeToFitContent<SVGGeneric>
{
public:
    static constexpr const char* classKeyword = "Generic";

    SVGGeneric(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
               const juce::XmlElement* placingElement);
    ~SVGGeneric() override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name) override;
    // The text of every element of an array value, or the value's text alone when it is not empty.
    juce::StringArray getPropertyAsStringArray(const juce::Identifier& key) const;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void parentHierarchyChanged() override;
    void resized() override;

    juce::OwnedArray<juce::Component> layerComponents;
    bool forwardToChildren = false;
    juce::Rectangle<int> mainPopupBounds;
    std::unique_ptr<juce::Component> highlightLayer;

private:
    // The template's layers are filtered and read once per genre (SVGManager::getTemplateLayers); each
    // container gets copies of the drawables and components of its own.
    void buildLayers(const std::shared_ptr<juce::XmlElement>& templateDocument);
    bool highlightWanted() const;
};
} // namespace Orvane

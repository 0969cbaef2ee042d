#pragma once

#include "orvane/widgets/SVGFlexBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Orvane
{
// A flex box whose cells the user reorders with the mouse. Pressing on a component marked "draggable" (or
// inside one) and moving starts a drag of the cell under the press; over the other cells a marker line shows
// where it would land; the drop sends {"stateId": "rearrange", "source": s, "target": t} on the box's command
// and, with "autoRearrange", moves the cell. "dropColour", "dropStroke" and "dropPercent" style the marker.
class SVGDragAndDropFlexBox : public SVGFlexBox
{
public:
    static constexpr const char* classKeyword = "DragAndDropFlexBox";

    class ViewedComponent : public SVGFlexBoxViewedComponent,
                            public juce::DragAndDropContainer,
                            public juce::DragAndDropTarget
    {
    public:
        // Starts drags from presses on draggable components inside the owner's cells.
        template <typename Owner>
        class MouseEventsHook : public juce::MouseListener
        {
        public:
            explicit MouseEventsHook(Owner* ownerComponent) : owner(ownerComponent) {}

            void mouseDown(const juce::MouseEvent& event) override;
            void mouseDrag(const juce::MouseEvent& event) override;
            void mouseUp(const juce::MouseEvent& event) override;

            Owner* owner;
            bool dragPending = false;
            // Cells may be replaced while the button is down: these read as null once their component has gone.
            juce::Component::SafePointer<juce::Component> dragCell;
            juce::Component::SafePointer<juce::Component> dragImageSource;
        };

        explicit ViewedComponent(SVGFlexBox* owner);
        ~ViewedComponent() override;

        bool isInterestedInDragSource(const SourceDetails& details) override;
        void itemDragMove(const SourceDetails& details) override;
        void itemDropped(const SourceDetails& details) override;
        void itemDragExit(const SourceDetails& details) override;
        void paintOverChildren(juce::Graphics& g) override;

        // The marker for the current drop target, in this component's coordinates; empty without a target.
        juce::Line<float> getMarkerLine() const;

        MouseEventsHook<ViewedComponent> mouseHook{ this };
        // The cell under the dragged item; reads as null once the cell has gone (a refill during a drag).
        juce::Component::SafePointer<juce::Component> dropTarget;
        bool insertBefore = true;
        float markerThickness = 1.0f;
        float markerPercent = 75.0f;
        bool rearrangeOnDrop = false;
        juce::Colour markerColour{ 0xffffffff };
    };

    SVGDragAndDropFlexBox(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                          const juce::XmlElement* placingElement);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
};
} // namespace Orvane

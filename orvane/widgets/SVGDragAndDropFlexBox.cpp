/*
 * Lets the user reorder a flex box's cells by dragging. A mouse hook on the viewed component and
 * its descendants remembers the pressed cell and starts one drag per press. The drag callbacks
 * keep a target cell and a before-or-after flag, which painting turns into a marker line. A drop
 * reports the move as a command and, if so configured, reorders the cells. The outer class copies
 * the marker and reorder properties to the viewed component.
 */
#include "orvane/widgets/SVGDragAndDropFlexBox.h"

#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGNames.h"

#include <algorithm>
#include <cmath>

namespace Orvane
{
namespace
{
namespace DragNames = SVGNames::DragAndDrop;
} // namespace

// Prepares a drag of the whole cell, while the nearest draggable object at or above the pressed
// component supplies the image. With fewer than two cells there is no order to change.
template <typename Owner>
void SVGDragAndDropFlexBox::ViewedComponent::MouseEventsHook<Owner>::mouseDown(const juce::MouseEvent& event)
{
    dragImageSource = nullptr;
    if (owner->cells.size() < 2)
        return;

    for (auto* c = event.eventComponent; c != nullptr; c = c->getParentComponent())
    {
        if (const auto* object = dynamic_cast<const SVGClass*>(c);
            object != nullptr && varToBool(object->properties[SVGNames::ObjectBase::draggable]))
        {
            dragImageSource = c;
            break;
        }
    }
    if (dragImageSource == nullptr)
        return;

    if (auto* cell = owner->getCellContaining(event.eventComponent))
    {
        dragCell = cell;
        dragPending = true;
    }
}

template <typename Owner>
void SVGDragAndDropFlexBox::ViewedComponent::MouseEventsHook<Owner>::mouseDrag(const juce::MouseEvent&)
{
    // The exchange lets only the first drag event of a press through, so later moves start no
    // second drag.
    if (!std::exchange(dragPending, false))
        return;
    auto* cell = dragCell.getComponent();
    auto* source = dragImageSource.getComponent();
    if (cell == nullptr || source == nullptr)
        return;

    // The picture may show just part of the cell, but the cell is passed as the source because the
    // drop looks it up in cells.
    const auto snapshot = source->createComponentSnapshot(source->getLocalBounds(), true, 1.0f);
    owner->startDragging(juce::var(), cell, juce::ScaledImage(snapshot, 1.0), false, nullptr, nullptr);
}

template <typename Owner>
void SVGDragAndDropFlexBox::ViewedComponent::MouseEventsHook<Owner>::mouseUp(const juce::MouseEvent&)
{
    dragPending = false;
    dragCell = nullptr;
    dragImageSource = nullptr;
}

SVGDragAndDropFlexBox::ViewedComponent::ViewedComponent(SVGFlexBox* ownerBox) : SVGFlexBoxViewedComponent(ownerBox)
{
    addMouseListener(&mouseHook, true);
}

// The hook is a member and dies before the component base, so it is unregistered first.
SVGDragAndDropFlexBox::ViewedComponent::~ViewedComponent() { removeMouseListener(&mouseHook); }

bool SVGDragAndDropFlexBox::ViewedComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return containsCell(details.sourceComponent.get());
}

void SVGDragAndDropFlexBox::ViewedComponent::itemDragMove(const SourceDetails& details)
{
    auto* cell = getCellAt(details.localPosition);
    if (cell == nullptr)
        return; // over a gap the marker stays where it was

    // Over the dragged cell itself there is no target, so a drop there changes nothing.
    if (cell == details.sourceComponent.get())
    {
        dropTarget = nullptr;
    }
    else
    {
        dropTarget = cell;
        const auto inCell = details.localPosition - cell->getPosition();
        // The middle decides the side: in a cell 100 wide, x 49 means before and x 50 after.
        insertBefore = horizontal ? inCell.x < cell->getWidth() / 2 : inCell.y < cell->getHeight() / 2;
    }
    repaint();
}

void SVGDragAndDropFlexBox::ViewedComponent::itemDragExit(const SourceDetails&)
{
    dropTarget = nullptr;
    repaint();
}

void SVGDragAndDropFlexBox::ViewedComponent::itemDropped(const SourceDetails& details)
{
    auto* source = details.sourceComponent.get();
    auto* target = dropTarget.getComponent();
    if (target != nullptr && source != nullptr)
    {
        const int s = cells.indexOf(source);
        // Both indices count the cells before the move. With A B C D, dropping A on the far half
        // of C gives s = 0 and t = 3. They are equal when a cell is dropped just after its present
        // predecessor.
        const int t = cells.indexOf(target) + (insertBefore ? 0 : 1);
        if (t != s)
        {
            // The command may destroy this component, after which no member may be touched, not
            // even to clear the target.
            const SafePointer<juce::Component> alive(this);
            if (auto* box = dynamic_cast<SVGDragAndDropFlexBox*>(owner))
            {
                auto* command = new juce::DynamicObject();
                command->setProperty(DragNames::stateId, DragNames::rearrange.toString());
                command->setProperty(DragNames::source, s);
                command->setProperty(DragNames::target, t);
                box->sendCommand(juce::var(command));
                if (alive == nullptr)
                    return;
            }
            // The command may have run application code that refilled the box: move only what is still there.
            if (rearrangeOnDrop && s >= 0 && t >= 0 && cells.indexOf(source) == s && t <= cells.size())
            {
                cells.removeAndReturn(s); // stays a child; the layout order alone changes
                // Removal shifts later cells down by one: A with t = 3 goes in at 2, giving B C A
                // D, while D dropped before B keeps t = 1.
                cells.insert(t > s ? t - 1 : t, source);
                layout(spacing, -1, -1);
            }
        }
    }
    dropTarget = nullptr;
    repaint();
}

juce::Line<float> SVGDragAndDropFlexBox::ViewedComponent::getMarkerLine() const
{
    const auto* target = dropTarget.getComponent();
    if (target == nullptr)
        return {};

    const auto b = target->getBounds().toFloat();
    const float x = b.getX();
    const float y = b.getY();
    const float w = b.getWidth();
    const float h = b.getHeight();
    if (!horizontal)
    {
        const float across = insertBefore ? y : y + h;
        return { x, across, x + w, across };
    }
    // At 75 percent a cell 44 high leaves 5.5 at each end, cut to 5, so the line is 34 long.
    const float inset = std::trunc(h * (1.0f - markerPercent * 0.01f) * 0.5f);
    const float along = insertBefore ? x : x + std::max(w, 0.0f);
    return { along, y + inset, along, y + inset + std::max(h - 2.0f * inset, 0.0f) };
}

void SVGDragAndDropFlexBox::ViewedComponent::paintOverChildren(juce::Graphics& g)
{
    SVGFlexBoxViewedComponent::paintOverChildren(g);
    g.setColour(markerColour);
    if (dropTarget != nullptr)
        g.drawLine(getMarkerLine(), markerThickness);
}

SVGDragAndDropFlexBox::SVGDragAndDropFlexBox(const SVGManager& managerToUse,
                                             const std::shared_ptr<juce::XmlElement>& templateDocument,
                                             const juce::XmlElement* placingElement)
    : SVGFlexBox(managerToUse, templateDocument, placingElement, new ViewedComponent(this))
{
    // These defaults enter the tree without notifying this object, so they do not reach the viewed
    // component's fields from here.
    auto& p = SVGClass::properties;
    p.setPropertyExcludingListener(this, DragNames::dropStroke, 1.0, nullptr);
    p.setPropertyExcludingListener(this, DragNames::dropPercent, 75.0, nullptr);
    p.setPropertyExcludingListener(this, DragNames::dropColour, "argb#ffffffff", nullptr);
    p.setPropertyExcludingListener(this, DragNames::autoRearrange, false, nullptr);
}

void SVGDragAndDropFlexBox::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto& p = SVGClass::properties;
    auto* viewed = dynamic_cast<ViewedComponent*>(getViewedComponent());
    // Changes in other trees skip the copying but still go to the base class.
    if (tree == p && viewed != nullptr)
    {
        if (isProperty(DragNames::dropColour, property))
            viewed->markerColour = juce::Colour::fromString(p[DragNames::dropColour].toString());
        if (isProperty(DragNames::dropPercent, property))
            viewed->markerPercent = static_cast<float>(p[DragNames::dropPercent]);
        if (isProperty(DragNames::dropStroke, property))
            viewed->markerThickness = static_cast<float>(p[DragNames::dropStroke]);
        if (isProperty(DragNames::autoRearrange, property))
            viewed->rearrangeOnDrop = varToBool(p[DragNames::autoRearrange]);
    }
    SVGFlexBox::valueTreePropertyChanged(tree, property);
}
} // namespace Orvane

namespace Orvane
{
// Emits the hook's members, whose template bodies are visible only in this source file.
template class SVGDragAndDropFlexBox::ViewedComponent::MouseEventsHook<SVGDragAndDropFlexBox::ViewedComponent>;
} // namespace Orvane

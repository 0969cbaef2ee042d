#pragma once

#include "orvane/svg/SVGClass.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGNames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace Orvane
{
// Lets a widget's size follow its children. The widget T (a juce::Component that is also an SVGClass) derives
// from ResizeToFitContent<T>; while its "resizeToFitContent" is true its width and height become the largest
// right and bottom edge of its children plus the "resizePadding", kept so whenever the widget or a child moves
// or changes size. The position never changes.
//
// "resizePadding" holds pairs of a side ("right" or "bottom") and a value: a number, or "x", "y", "width" or
// "height" of the widget's own bounds (read once the widget has bounds). "resizeMinimumWidth" (an integer)
// bounds the width from below.
//
// The widget's property handler calls refreshContentFit() when isContentFitProperty() holds for the key.
template <typename T>
class ResizeToFitContent : private juce::ComponentListener
{
public:
    explicit ResizeToFitContent(T* ownerToResize) : owner(ownerToResize)
    {
        owner->addComponentListener(this);
        auto& object = static_cast<SVGClass&>(*owner);
        object.properties.setPropertyExcludingListener(&object, SVGNames::Generic::resizeToFitContent, false, nullptr);
    }

    ~ResizeToFitContent() override
    {
        owner->removeComponentListener(this);
        // Children can outlive this part of the widget (the component part goes later, and a child may have been
        // taken out meanwhile): none may keep calling a listener that is gone.
        for (auto& child : listenedTo)
            if (child != nullptr)
                child->removeComponentListener(this);
    }

    ResizeToFitContent(const ResizeToFitContent&) = delete;
    ResizeToFitContent& operator=(const ResizeToFitContent&) = delete;

    // The keys whose change asks for refreshContentFit() (an empty name stands for all).
    static bool isContentFitProperty(const juce::Identifier& name)
    {
        return SVGClass::isProperty(SVGNames::Generic::resizeToFitContent, name)
               || SVGClass::isProperty(SVGNames::Generic::resizePadding, name);
    }

    // Re-reads the padding, listens to the children as the switch says and resizes.
    void refreshContentFit()
    {
        updatePadding(tree());
        componentChildrenChanged(*owner);
        componentMovedOrResized(*owner, true, true);
    }

    void componentMovedOrResized(juce::Component&, bool, bool) override
    {
        if (paddingPending)
            updatePadding(tree());
        if (!isOn())
            return;

        const auto [right, bottom] = getContentExtent();
        if (owner->getNumChildComponents() == 0)
            return;

        int width = right + rightPadding;
        const auto& minimum = tree()[SVGNames::Generic::resizeMinimumWidth];
        if (minimum.isInt())
            width = juce::jmax(width, static_cast<int>(minimum));
        const int height = bottom + bottomPadding;
        owner->setBounds(owner->getX(), owner->getY(), juce::jmax(width, 0), juce::jmax(height, 0));
    }

    void componentChildrenChanged(juce::Component& component) override
    {
        const bool on = isOn();
        if (!on && listenerCount <= 0)
            return;

        for (auto* child : component.getChildren())
        {
            if (on)
            {
                child->addComponentListener(this);
                if (!listenedTo.contains(child))
                    listenedTo.add(child);
                ++listenerCount;
            }
            else
            {
                child->removeComponentListener(this);
                listenedTo.removeAllInstancesOf(child);
                --listenerCount;
            }
        }
    }

    // (largest right edge, largest bottom edge) of the children in the widget's coordinates, visible or not;
    // (-1, -1) without children. A widget may give its own rule.
    virtual std::pair<int, int> getContentExtent()
    {
        int right = -1;
        int bottom = -1;
        for (auto* child : owner->getChildren())
        {
            right = juce::jmax(right, child->getRight());
            bottom = juce::jmax(bottom, child->getBottom());
        }
        return { right, bottom };
    }

    void updatePadding(const juce::ValueTree& properties)
    {
        rightPadding = 0;
        bottomPadding = 0;
        // A text value read while the widget had no bounds is read again; any other padding is taken as it is.
        paddingPending = false;

        const auto* rules = properties[SVGNames::Generic::resizePadding].getArray();
        if (rules == nullptr || rules->isEmpty() || rules->size() % 2 != 0)
            return;

        for (int i = 0; i < rules->size(); i += 2)
        {
            const auto& side = (*rules)[i];
            if (!side.isString())
                return;
            const auto name = side.toString().toLowerCase();
            int* target = name == "right" ? &rightPadding : name == "bottom" ? &bottomPadding : nullptr;
            if (target == nullptr)
                return;
            const int value = evaluatePadding((*rules)[i + 1]);
            if (paddingPending)
                return;
            *target = value;
        }
    }

    int evaluatePadding(const juce::var& value)
    {
        if (value.isInt())
            return static_cast<int>(value);
        if (!value.isString())
            return 0;

        const auto bounds = owner->getBounds();
        if (bounds == juce::Rectangle<int>())
        {
            paddingPending = true;
            return 0;
        }
        paddingPending = false;
        const auto name = value.toString().toLowerCase();
        return name == "x"        ? bounds.getX()
               : name == "y"      ? bounds.getY()
               : name == "width"  ? bounds.getWidth()
               : name == "height" ? bounds.getHeight()
                                  : 0;
    }

    int rightPadding = 0;
    int bottomPadding = 0;
    int listenerCount = 0;
    bool paddingPending = false;
    T* owner;

private:
    const juce::ValueTree& tree() const { return static_cast<const SVGClass&>(*owner).properties; }
    bool isOn() const { return varToBool(tree()[SVGNames::Generic::resizeToFitContent]); }

    // Every child this object was added to as listener, for the destructor.
    juce::Array<juce::Component::SafePointer<juce::Component>> listenedTo;
};
} // namespace Orvane

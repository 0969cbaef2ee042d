#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Orvane
{
// The handler a JUCE component class gives itself. JUCE keeps each class's createAccessibilityHandler private,
// so the wrapper cannot call it and names, per base class, the handler that class makes.
template <typename Base>
struct BaseAccessibilityHandler;

template <>
struct BaseAccessibilityHandler<juce::Component>
{
    static std::unique_ptr<juce::AccessibilityHandler> create(juce::Component& component)
    {
        return std::make_unique<juce::AccessibilityHandler>(component, juce::AccessibilityRole::unspecified);
    }
};

// A JUCE component class whose accessibility handler the screens may supply per object: with `handlerFactory`
// set, the handler it makes for this object is used (and owned by the component); otherwise the base class's
// own handler answers. Set the factory, then call invalidateAccessibilityHandler.
template <typename Base, typename Derived>
class AccessibilityWrapper : public Base
{
public:
    using Base::Base;

    std::function<juce::AccessibilityHandler*(Derived*)> handlerFactory;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        if (handlerFactory)
            return std::unique_ptr<juce::AccessibilityHandler>(handlerFactory(static_cast<Derived*>(this)));
        return BaseAccessibilityHandler<Base>::create(*this);
    }
};
} // namespace Orvane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Orvane
{
// A JUCE component class whose accessibility handler the screens may supply per object: with `handlerFactory`
// set, the handler it makes for this object is used; otherwise the base class's own handler answers. Set the
// factory, then call invalidateAccessibilityHandler.
template <typename Base, typename Derived>
class AccessibilityWrapper : public Base
{
public:
    using Base::Base;

    std::function<juce::AccessibilityHandler*(Derived*)> handlerFactory;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        if (handlerFactory)
            return std::unique_ptr<juce::AccessibilityHandler>(handlerFactory(static_cast<Derived*>(this)));
        return Base::createAccessibilityHandler();
    }
};
} // namespace Orvane

#pragma once

#include "orvane/widgets/AccessibilityWrapper.h"

#include <functional>
#include <memory>

namespace Orvane
{
// The handler a label has without a factory: the one juce::Label makes for itself, which it keeps private (so
// a class over it cannot call it). A label, or editable text that a press opens for editing, titled and valued
// by its text.
class LabelAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit LabelAccessibilityHandler(juce::Label& labelToWrap);

    juce::String getTitle() const override { return label.getText(); }
    juce::String getHelp() const override { return label.getTooltip(); }
    juce::AccessibleState getCurrentState() const override;

private:
    juce::Label& label;
};

// The wrapper over juce::Label.
template <typename Derived>
class AccessibilityWrapper<juce::Label, Derived> : public juce::Label
{
public:
    using juce::Label::Label;

    std::function<juce::AccessibilityHandler*(Derived*)> handlerFactory;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        if (handlerFactory)
            return std::unique_ptr<juce::AccessibilityHandler>(handlerFactory(static_cast<Derived*>(this)));
        return std::make_unique<LabelAccessibilityHandler>(*this);
    }
};
} // namespace Orvane

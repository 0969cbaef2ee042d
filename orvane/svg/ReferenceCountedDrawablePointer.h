#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One parsed picture shared by the drawable cache and every button that draws it; the drawable dies with the
// last reference.
class ReferenceCountedDrawablePointer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ReferenceCountedDrawablePointer>;

    explicit ReferenceCountedDrawablePointer(std::unique_ptr<juce::Drawable> drawableToOwn = {})
        : drawable(std::move(drawableToOwn))
    {}
    ~ReferenceCountedDrawablePointer() override = default;

    std::unique_ptr<juce::Drawable> drawable; // may be null
};

/*
 * Searches a component's descendants recursively and returns at the first match, leaving the
 * remaining siblings and their children unvisited.
 */
#include "orvane/widgets/FindDrawableText.h"

namespace Orvane
{
juce::DrawableText* findDrawableText(juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* text = dynamic_cast<juce::DrawableText*>(child))
            return text;
        if (auto* found = findDrawableText(*child))
            return found;
    }
    return nullptr;
}
} // namespace Orvane

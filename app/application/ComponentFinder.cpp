/*
 * Hands each lookup to its counterpart in quillfen::e2e; component searches start at the root
 * given to the constructor, while window searches take no root.
 */
#include "app/application/ComponentFinder.h"

ComponentFinder::ComponentFinder(juce::Component* rootToUse) { root = rootToUse; }

juce::Component* ComponentFinder::findComponent(const juce::String& id, int, bool)
{
    return quillfen::e2e::findComponent(id, root, 0, false);
}

juce::Component* ComponentFinder::findWindow(const juce::String& windowId)
{
    return quillfen::e2e::findWindow(windowId);
}

juce::String ComponentFinder::getComponentId(juce::Component& component) { return quillfen::e2e::getTestId(component); }

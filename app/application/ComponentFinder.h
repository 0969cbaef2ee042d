#pragma once

#include "e2e/ComponentFinder.h"

// Finds the automation channel's components below the window content. The first match is always taken and
// hidden components are never found, whatever the caller asks for, so that scripts see only what a user sees.
class ComponentFinder : public quillfen::e2e::ComponentFinder
{
public:
    explicit ComponentFinder(juce::Component* rootToUse);

    juce::Component* findComponent(const juce::String& id, int skip, bool allowHidden) override;
    juce::Component* findWindow(const juce::String& windowId) override;
    // The "test-id" property (the control URL of a registered control); empty when unset.
    juce::String getComponentId(juce::Component& component) override;
};

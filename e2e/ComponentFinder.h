#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// How commands' id texts find components. A component is named by its "test-id" property or, failing that,
// by its component ID; a top-level window by its "window-id" property or its component ID. Ids are
// case-sensitive wildcard patterns ("*", "?"); an id path joins several with "/" (empty parts ignored), each
// part matched anywhere below the previous match. Only showing components are ever found.
namespace quillfen::e2e
{
inline const juce::Identifier testIdProperty{ "test-id" };
inline const juce::Identifier windowIdProperty{ "window-id" };

using ComponentMatcher = std::function<bool(juce::Component&)>;

// Accepts a showing component whose test-id or component ID matches the id. allowHidden waives only the
// component's own visible flag, which showing implies, so a component that is not showing is never accepted.
ComponentMatcher createComponentMatcher(const juce::String& id, bool allowHidden);

// The component the id path names below root (below every top-level window in turn when root is null),
// skipping the first `skip` matches of the first part; null when nothing matches.
juce::Component* findComponent(const juce::String& idPath, juce::Component* root, int skip, bool allowHidden);

// The first top-level window whose window-id or component ID matches; the empty id names the first window.
juce::Component* findWindow(const juce::String& windowId);

// How many showing descendants of the component match the id (one pattern; the component itself not counted).
int countMatchingDescendants(juce::Component& component, const juce::String& id);

bool matchesIdProperty(juce::Component& component, const juce::String& pattern, const juce::Identifier& property);
bool matchesTestId(juce::Component& component, const juce::String& pattern);
bool matchesWindowId(juce::Component& component, const juce::String& pattern);

juce::String getTestId(juce::Component& component);
void setTestId(juce::Component& component, const juce::String& id);
void setWindowId(juce::Component& component, const juce::String& id);

// How command handlers resolve ids; shared by the handlers of one application.
class ComponentFinder
{
public:
    virtual ~ComponentFinder() = default;

    virtual juce::Component* findComponent(const juce::String& id, int skip, bool allowHidden) = 0;
    virtual juce::Component* findWindow(const juce::String& windowId) = 0;
    // The id shown for a component.
    virtual juce::String getComponentId(juce::Component& component) = 0;

    // Ids are searched below this component (not owned); null: below every top-level window.
    juce::Component* root = nullptr;
    // Invalid unless a derived finder sets it.
    juce::ValueTree state;
};
} // namespace quillfen::e2e

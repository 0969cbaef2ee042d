/*
 * Searches the live component tree for components and windows by wildcard patterns. An id path is
 * split at its slashes; the first part is looked for under a given root or in each top-level
 * window in turn, and each further part beneath the component found before it. The searches test
 * descendants only, not the component they start from. Ids are kept in the components' own
 * property sets, so the setters here decide what later searches find. Returned pointers are not
 * owned by the caller.
 */
#include "e2e/ComponentFinder.h"

namespace quillfen::e2e
{
namespace
{
std::vector<juce::Component*> topLevelWindows()
{
    std::vector<juce::Component*> windows;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow(i))
            windows.push_back(window);
    return windows;
}

// Breadth first within a node (all accepted children before anything deeper), then each child's subtree in
// child order; `skip` counts the matches passed over on the way.
juce::Component* searchSubtree(juce::Component& node, const ComponentMatcher& matcher, int& skip)
{
    std::vector<juce::Component*> accepted;
    for (auto* child : node.getChildren())
        if (matcher(*child))
            accepted.push_back(child);
    // With skip 2 and one accepted child, skip drops to 1 and the second match met further down is
    // returned. It is passed by reference so that the count carries on from one subtree to the
    // next.
    if (skip < static_cast<int>(accepted.size()))
        return accepted[static_cast<std::size_t>(skip)];
    skip -= static_cast<int>(accepted.size());
    // Children that did not match are searched too, as a match may lie below them.
    for (auto* child : node.getChildren())
        if (auto* found = searchSubtree(*child, matcher, skip))
            return found;
    return nullptr;
}
} // namespace

// Either the given property or the component's own ID may match, with case counting. A missing
// property reads as empty text, so the pattern * matches every component.
bool matchesIdProperty(juce::Component& component, const juce::String& pattern, const juce::Identifier& property)
{
    return component.getProperties()[property].toString().matchesWildcard(pattern, false)
           || component.getComponentID().matchesWildcard(pattern, false);
}

bool matchesTestId(juce::Component& component, const juce::String& pattern)
{
    return matchesIdProperty(component, pattern, testIdProperty);
}

bool matchesWindowId(juce::Component& component, const juce::String& pattern)
{
    return matchesIdProperty(component, pattern, windowIdProperty);
}

ComponentMatcher createComponentMatcher(const juce::String& id, bool allowHidden)
{
    // The id is captured by value because the matcher outlives this call.
    return [id, allowHidden](juce::Component& component) {
        return matchesTestId(component, id) && (component.isVisible() || allowHidden) && component.isShowing();
    };
}

// For panel/save, save may lie at any depth below panel. Only the first panel after the skipped
// ones is tried; skip does not apply to later parts.
juce::Component* findComponent(const juce::String& idPath, juce::Component* root, int skip, bool allowHidden)
{
    juce::StringArray parts;
    parts.addTokens(idPath, "/", "");
    // Extra slashes do no harm: /a//b/ is read as a and b.
    parts.removeEmptyStrings();
    if (parts.isEmpty())
        return nullptr;

    juce::Component* found = nullptr;
    const auto first = createComponentMatcher(parts[0], allowHidden);
    if (root != nullptr)
    {
        found = searchSubtree(*root, first, skip);
    }
    else
    {
        for (auto* window : topLevelWindows())
        {
            // With skip 1, a window holding one match is passed over and the next window's second
            // match is returned.
            int windowSkip = skip; // counted within each window
            if ((found = searchSubtree(*window, first, windowSkip)) != nullptr)
                break;
        }
    }
    for (int i = 1; i < parts.size() && found != nullptr; ++i)
    {
        int none = 0;
        found = searchSubtree(*found, createComponentMatcher(parts[i], allowHidden), none);
    }
    return found;
}

// An empty id means the first window in the framework's list; null is returned when there is no
// window or none matches.
juce::Component* findWindow(const juce::String& windowId)
{
    const auto windows = topLevelWindows();
    if (windows.empty())
        return nullptr;
    if (windowId.isEmpty())
        return windows.front();
    for (auto* window : windows)
        if (matchesWindowId(*window, windowId))
            return window;
    return nullptr;
}

int countMatchingDescendants(juce::Component& component, const juce::String& id)
{
    const auto matcher = createComponentMatcher(id, false);
    // A std::function, since the lambda has to call itself by name. Matches nested inside other
    // matches are counted as well.
    std::function<int(juce::Component&)> count = [&](juce::Component& node) {
        int total = 0;
        for (auto* child : node.getChildren())
            total += (matcher(*child) ? 1 : 0) + count(*child);
        return total;
    };
    return count(component);
}

// Gives empty text for a component that has no test id.
juce::String getTestId(juce::Component& component) { return component.getProperties()[testIdProperty].toString(); }

void setTestId(juce::Component& component, const juce::String& id)
{
    component.getProperties().set(testIdProperty, id);
}

// Kept under a different property from the test id, so one component can carry both.
void setWindowId(juce::Component& component, const juce::String& id)
{
    component.getProperties().set(windowIdProperty, id);
}
} // namespace quillfen::e2e

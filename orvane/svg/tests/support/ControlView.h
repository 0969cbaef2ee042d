#pragma once

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/tests/support/TestWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <utility>

// A small view for control-tree tests: a view root with test controls, a manager and a control tree.
namespace Orvane::Testing
{
struct ViewRootComponent : juce::Component, SVGBaseComponent
{};

class ControlView
{
public:
    using Properties = std::initializer_list<std::pair<const char*, juce::var>>;

    explicit ControlView(const juce::String& viewID = "V")
    {
        view.setComponentID(viewID);
        view.setSize(400, 300);
    }

    // A control with the given ID and properties, added (visible) to the parent, or to the view; it takes mouse
    // clicks.
    TestButton& add(const juce::String& id, Properties properties = {}, juce::Component* parent = nullptr)
    {
        auto& control = *controls.add(new TestButton(manager, nullptr, nullptr));
        control.setComponentID(id);
        control.setProperty("click", juce::Array<juce::var>{ true, true }); // take the pointer
        for (const auto& [key, value] : properties)
            control.setProperty(key, value);
        (parent != nullptr ? parent : &view)->addAndMakeVisible(control);
        return control;
    }

    void registerAll() { tree->registerComponentTree(&view); }

    // Deletes the control (and with it its registration).
    void remove(TestButton& control) { controls.removeObject(&control); }

    SVGManager manager;
    SVGControlTree::Ptr tree{ new SVGControlTree(&manager, nullptr) };
    ViewRootComponent view;
    juce::OwnedArray<TestButton> controls;
};

// Keeps every text passed to debugLog while it lives.
struct LogCapture
{
    juce::StringArray lines;
    ScopedDebugLogSink sink{ [this](const juce::String& text) { lines.add(text); } };

    bool contains(const juce::String& text) const { return lines.contains(text); }
};

inline juce::var array(std::initializer_list<juce::var> values) { return juce::Array<juce::var>(values); }
} // namespace Orvane::Testing

#pragma once

#include "orvane/svg/tests/support/ControlView.h"
#include "orvane/widgets/SVGFlexBox.h"
#include "orvane/widgets/WidgetBuiltIns.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A view for the box tests: the manager knows the widget built-ins and the genre "Cell" (a test control), and
// boxes are placed in the view under the IDs the tests give.
namespace Orvane::Testing
{
inline constexpr const char* cellGenres = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">
  <g id="Cell::class:Button"><rect width="40" height="20"/></g>
  <g id="PageButton::class:Button"><rect width="12" height="12"/></g>
</svg>)";

struct BoxView : ControlView
{
    BoxView()
    {
        registerWidgetBuiltIns(manager);
        manager.registerClass<TestButton>();
        manager.registerGenres(cellGenres);
    }

    // A box built with the class's constructor, as the manager builds one for a keyword genre.
    template <typename Box = SVGFlexBox>
    Box& addBox(const juce::String& id, Properties properties = {})
    {
        auto* box = new Box(manager, nullptr, nullptr);
        boxes.add(box);
        box->setComponentID(id);
        for (const auto& [key, value] : properties)
            box->setProperty(key, value);
        view.addAndMakeVisible(box);
        return *box;
    }

    // A component built by the manager from an element whose id places a genre, added to the view.
    template <typename Box>
    Box& place(const juce::String& id)
    {
        juce::XmlElement element("g");
        element.setAttribute("id", id);
        auto component = manager.createComponent(element);
        auto* box = dynamic_cast<Box*>(component.get());
        if (box == nullptr)
            throw std::runtime_error("the id builds no box of that class: " + id.toStdString());
        boxes.add(component.release());
        view.addAndMakeVisible(box);
        return *box;
    }

    // A cell of the genre "Cell" sized by its "size" property, as a data element.
    static juce::var cell(int width, int height, const juce::String& genre = "Cell")
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("genre", genre);
        object->setProperty("size", array({ width, height }));
        return juce::var(object);
    }

    // The cells' component IDs in layout order.
    static juce::StringArray layoutOrder(const SVGFlexBox& box)
    {
        juce::StringArray ids;
        for (auto* c : box.getViewedComponent()->cells)
            ids.add(c->getComponentID());
        return ids;
    }

    juce::OwnedArray<juce::Component> boxes;
};

// Every value sent on one command broadcaster of the tree, as JSON.
struct CommandLog : juce::ChangeListener
{
    CommandLog(SVGControlTree& treeToUse, const juce::String& name) : tree(treeToUse)
    {
        tree.addCommandBroadcaster(name, {});
        broadcaster = tree.getCommandBroadcaster(name);
        broadcaster->addChangeListener(this);
    }
    ~CommandLog() override
    {
        if (broadcaster != nullptr)
            broadcaster->removeChangeListener(this);
    }

    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        values.add(juce::JSON::toString(broadcaster->value, true));
    }

    SVGControlTree& tree;
    SVGCommandBroadcaster* broadcaster = nullptr;
    juce::StringArray values;
};
} // namespace Orvane::Testing

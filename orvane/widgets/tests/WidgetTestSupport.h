#pragma once

#include "orvane/svg/SVGManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <ostream>

// Rectangles in test messages as text (one definition for every widget test: the tests are compiled in batches).
namespace juce
{
inline void PrintTo(const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

// Small helpers of the widget tests: placing elements written inline, property-change recording and mouse
// events made by hand.
namespace Orvane::Testing
{
inline std::unique_ptr<juce::XmlElement> parseElement(const juce::String& text)
{
    auto element = juce::XmlDocument::parse(text);
    jassert(element != nullptr);
    return element;
}

// A placing element of the given id whose "text" layer is a 120 x 20 area with a 14 px DejaVu Sans text in
// the given colour.
inline std::unique_ptr<juce::XmlElement> placingWithTextLayer(const juce::String& id,
                                                              const juce::String& colour = "#ff0000")
{
    return parseElement("<g id=\"" + id
                        + "\"><g id=\"text\"><rect x=\"0\" y=\"0\" width=\"120\" height=\"20\" fill=\"none\"/>"
                          "<text x=\"0\" y=\"14\" font-family=\"DejaVu Sans\" font-size=\"14\" fill=\""
                        + colour
                        + "\">T</text>"
                          "</g></g>");
}

// Records every property change of a tree (key and value), and the change messages sent without a change.
class ChangeRecorder : public juce::ValueTree::Listener
{
public:
    explicit ChangeRecorder(juce::ValueTree treeToWatch) : tree(std::move(treeToWatch)) { tree.addListener(this); }
    ~ChangeRecorder() override { tree.removeListener(this); }

    void valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& key) override
    {
        changes.add(key.toString() + "=" + changed[key].toString());
    }

    // Only the changes of the listed keys.
    juce::StringArray of(std::initializer_list<const char*> keys) const
    {
        juce::StringArray result;
        for (const auto& change : changes)
            for (const auto* key : keys)
                if (change.upToFirstOccurrenceOf("=", false, false) == key)
                    result.add(change);
        return result;
    }

    juce::ValueTree tree;
    juce::StringArray changes;
};

inline juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position,
                                   juce::Point<float> downPosition, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, downPosition, now, 1, dragged);
}
} // namespace Orvane::Testing

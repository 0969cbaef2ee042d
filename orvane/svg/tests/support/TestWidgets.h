#pragma once

#include "orvane/svg/SVGControl.h"
#include "orvane/svg/SVGManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Widget classes for tests and benchmarks of the SVG core: they follow the protocol of every widget (set-up from
// the template, shared keys applied in the property handler, alpha redone when enablement changes).
namespace Orvane::Testing
{
// Records the property names its handler sees. Its class default "label" is written without notification,
// as widget constructors do.
template <const char* Keyword>
class RecordingWidget : public juce::Component, public SVGControl
{
public:
    static constexpr const char* classKeyword = Keyword;

    RecordingWidget(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                    const juce::XmlElement* placingElement)
        : SVGControl(managerToUse),
          templateUsed(templateDocument)
    {
        SVGClass::properties.setPropertyExcludingListener(this, "label", "class default", nullptr);
        if (templateDocument != nullptr)
            initialise(*this, managerToUse, templateDocument, placingElement);
        else
            applyProperty(*this, {}, true);
    }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (tree != SVGClass::properties) // (juce::Component has a private member of the same name)
            return;
        seen.add(property.toString());
        applyProperty(*this, property, true);
    }

    void enablementChanged() override { updateDisabledAlpha(*this); }

    juce::var get(const juce::Identifier& key) const { return SVGClass::properties[key]; }

    std::shared_ptr<juce::XmlElement> templateUsed;
    juce::StringArray seen;
};

inline constexpr char buttonKeyword[] = "Button";
inline constexpr char panelKeyword[] = "Panel";
using TestButton = RecordingWidget<buttonKeyword>;

// A container: builds the component of every group of its template that places a genre.
class TestPanel : public RecordingWidget<panelKeyword>
{
public:
    TestPanel(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
              const juce::XmlElement* placingElement)
        : RecordingWidget(managerToUse, templateDocument, placingElement)
    {
        if (templateDocument == nullptr)
            return;
        for (const auto* child : templateDocument->getChildIterator())
            if (auto component = managerToUse.createComponent(*child))
                addAndMakeVisible(cells.add(component.release()));
    }

    juce::OwnedArray<juce::Component> cells;
};
} // namespace Orvane::Testing

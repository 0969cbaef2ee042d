/*
 * Fills a plain component from its template once, then applies each later change of its own
 * properties by key and follows its enabled state with its alpha.
 */
#include "orvane/svg/InstrumentWidgetStandIns.h"

namespace Orvane
{
InstrumentWidgetStandIn::InstrumentWidgetStandIn(const SVGManager& manager,
                                                 const std::shared_ptr<juce::XmlElement>& templateDocument,
                                                 const juce::XmlElement* placingElement)
    : SVGControl(manager)
{
    // Without a template the defaults are applied as they stand, and the placing element is not
    // read.
    if (templateDocument != nullptr)
        initialise(*this, manager, templateDocument, placingElement);
    else
        applyProperty(*this, {}, true);
}

void InstrumentWidgetStandIn::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == SVGClass::properties) // juce::Component has a private member of that name
        applyProperty(*this, property, true);
}

void InstrumentWidgetStandIn::enablementChanged()
{
    updateDisabledAlpha(*this);
}
} // namespace Orvane

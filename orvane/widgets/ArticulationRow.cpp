/*
 * Splits one SVG template into the layers of a list row: background, highlight, three named cells
 * and the remaining genre groups, added as children in that order, back to front. The constructor
 * ends by running the property handler, which copies property values into those children. A layer
 * the template does not yield stays null, and the handler checks for that.
 */
#include "orvane/widgets/ArticulationRow.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/SVGDynamicIcon.h"

namespace Orvane
{
namespace
{
const juce::Identifier genreIconKey("genreIcon");
const juce::Identifier instrumentTextKey("instrumentText");
const juce::Identifier articulationTextKey("articulationText");
const juce::Identifier valueKey("value");
const juce::Identifier iconKey("icon");

// A value that is not a string, such as a property never set, leaves the present text alone, while
// an empty string clears it. A null component or one that is no Label is ignored.
void setLabelText(juce::Component* component, const juce::var& value)
{
    if (!value.isString())
        return;
    if (auto* label = dynamic_cast<juce::Label*>(component))
        label->setText(value.toString(), juce::dontSendNotification);
}
} // namespace

ArticulationRow::ArticulationRow(const SVGManager& managerToUse,
                                 const std::shared_ptr<juce::XmlElement>& templateDocument,
                                 const juce::XmlElement* placingElement)
    : SVGControl(managerToUse)
{
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }
    initialise(*this, managerToUse, templateDocument, placingElement);
    const auto tag = templateDocument->getTagNameWithoutNamespace();
    if (tag != "svg" && tag != "g")
        return;

    const auto offset =
        takeWholeTemplateSize(*this, managerToUse, *templateDocument, SVGClass::properties, classKeyword);

    auto genreIDs = collectGenreIDs(*templateDocument, true);
    // Copied while the list still holds the cell names, so the background leaves out the cells'
    // artwork too; they are taken out of genreIDs only further down.
    auto dropped = genreIDs;
    dropped.add("highlight");
    if (auto plain = filterSVGLayers(*templateDocument, dropListedLayers, dropped, true, true))
        background = managerToUse.createDrawable(*plain);
    if (background != nullptr)
    {
        // Moves the picture into row coordinates: with an offset of (10, 5), a left edge at 12
        // lands at 2.
        background->setBounds(background->getBounds() - offset);
        addAndMakeVisible(*background);
    }

    highlight = managerToUse.createLayerDrawable(*templateDocument, "highlight");
    if (highlight != nullptr)
        addAndMakeVisible(*highlight);

    for (const auto* name : { "genreIcon", "instrument", "articulation" })
        genreIDs.removeString(name);
    createLayerComponent(*this, managerToUse, *templateDocument, "genreIcon", offset, genreIcon);
    createLayerComponent(*this, managerToUse, *templateDocument, "instrument", offset, instrumentLabel);
    createLayerComponent(*this, managerToUse, *templateDocument, "articulation", offset, articulationLabel);

    for (const auto& name : genreIDs)
    {
        // Each group is cut out alone so that the drawable's bounds measure just that group. If a
        // component is built for it, the drawable only lends those bounds and is then deleted.
        const auto reduced = filterSVGLayers(*templateDocument, keepListedLayers, juce::StringArray(name), true, true);
        auto drawable = managerToUse.createDrawable(*reduced);
        if (drawable == nullptr)
            continue;
        std::unique_ptr<juce::Component> component;
        if (const auto* element = findSVGElementByName(reduced.get(), name, true))
            component = managerToUse.createComponent(*element);
        if (component != nullptr)
        {
            component->setBounds(drawable->getBounds() - offset);
            extraComponents.add(component.release());
        }
        else
        {
            // addChildComponent below leaves visibility as it is, so a plain drawable is shown
            // here.
            drawable->setVisible(true);
            extraComponents.add(drawable.release());
        }
    }
    for (auto* extra : extraComponents)
        addChildComponent(extra);

    // Values set before the layers existed had no child to reach, so the handler runs again now,
    // with an empty name.
    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);
}

ArticulationRow::~ArticulationRow()
{
    // The same order as the members' own destruction, but while the row's members and overrides
    // still exist for callbacks that removing a child sets off.
    extraComponents.clear();
    highlight.reset();
    articulationLabel.reset();
    instrumentLabel.reset();
    background.reset();
    genreIcon.reset();
}

void ArticulationRow::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    // Listeners also hear of changes in subtrees; trees compare equal only when they share the
    // same node.
    if (tree != SVGClass::properties)
        return;
    if (isProperty(genreIconKey, name) && SVGClass::properties[genreIconKey].isString())
        if (auto* icon = dynamic_cast<SVGDynamicIcon*>(genreIcon.get()))
        {
            juce::NamedValueSet values;
            values.set(iconKey, SVGClass::properties[genreIconKey]);
            icon->setProperties(values, nullptr);
        }
    if (isProperty(instrumentTextKey, name))
        setLabelText(instrumentLabel.get(), SVGClass::properties[instrumentTextKey]);
    if (isProperty(articulationTextKey, name))
        setLabelText(articulationLabel.get(), SVGClass::properties[articulationTextKey]);
    if (isProperty(valueKey, name) && highlight != nullptr)
        highlight->setVisible(varToBool(SVGClass::properties[valueKey]));
    applyProperty(*this, name, true);
}

void ArticulationRow::mouseDown(const juce::MouseEvent&) { trigger(); }
} // namespace Orvane

/*
 * Builds a control out of the layers of an SVG template: a merged background, a component for each
 * genre layer, and a front drawing. Construction reads the properties first, because they decide
 * which layers are built or left out, and ends with a property pass under an empty name. After
 * that a property change is applied to the control and, with forwarding on, copied to the layers
 * that are controls. Mouse events show the highlight, pass on clicks outside the popup area and
 * hand wheel movement to slider children.
 */
#include "orvane/widgets/SVGGeneric.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGSliderBase.h"

namespace Orvane
{
namespace Names = SVGNames;

namespace
{
// Shown only while the mouse is over the control, and therefore kept out of the background.
const juce::String highlightLayerName{ "highlight" };
const juce::String mainPopupLayerName{ "mainPopup" };

// Keys that a forwarding container never copies to its children.
const juce::Array<juce::Identifier>& keysNotForwarded()
{
    // Bounds describe the container's own place, and copying them would move each child there.
    // Being local, the list is built at first use, after the names it refers to have been
    // initialised.
    static const juce::Array<juce::Identifier> keys{ Names::ObjectBase::bounds };
    return keys;
}
} // namespace

SVGGeneric::SVGGeneric(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                       const juce::XmlElement* placingElement)
    : SVGControl(managerToUse),
      ResizeToFitContent(this)
{
    // The object stays without layers or initialised properties, so there is nothing further to
    // apply.
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }
    initialise(*this, managerToUse, templateDocument, placingElement);
    // Only these elements are split into layers; with another tag just the property pass below
    // follows.
    if (templateDocument->hasTagName("svg") || templateDocument->hasTagName("g"))
    {
        buildLayers(templateDocument);
        createHitArea(templateDocument);
        forwardToChildren = static_cast<bool>(SVGClass::properties[Names::Generic::forward]);

        // Only the popup's bounds are kept for the test in mouseUp; this drawing is deleted again
        // right away.
        if (SVGClass::properties[Names::Generic::fwdClickAway].toString() == Names::Generic::full)
            if (auto popup = manager->createTemplateLayerDrawable(templateDocument, mainPopupLayerName))
                mainPopupBounds = popup->getBounds();
        // Decided once, at construction. If the property is switched on later there is no layer to
        // show, which is why the mouse handlers also test the pointer.
        if (highlightWanted())
            if (auto highlight = manager->createTemplateLayerDrawable(templateDocument, highlightLayerName))
            {
                highlightLayer = std::move(highlight);
                // Added after the other layers, so it lies above them, and hidden until the mouse
                // enters.
                addAndMakeVisible(*highlightLayer);
                highlightLayer->setVisible(false);
            }
    }
    // An empty name applies the settings to this control but is not forwarded to the layers.
    valueTreePropertyChanged(SVGClass::properties, {});
}

SVGGeneric::~SVGGeneric()
{
    highlightLayer.reset();
    layerComponents.clear();
}

// The order in which layers are appended is the painting order: background, genres, then front.
// Ignored names appear in none of the first two.
void SVGGeneric::buildLayers(const std::shared_ptr<juce::XmlElement>& templateDocument)
{
    auto genreNames = manager->getTemplateGenreIDs(templateDocument);
    const auto frontNames = getPropertyAsStringArray(Names::Generic::front);
    const auto ignoredNames = getPropertyAsStringArray(Names::Generic::ignore);
    for (const auto& name : ignoredNames)
        genreNames.removeString(name, false);

    // The background is whatever is left, so each name drawn separately or ignored has to be
    // listed here or it would be drawn there too.
    juce::StringArray excluded(frontNames);
    excluded.addArray(genreNames);
    excluded.addArray(ignoredNames);
    excluded.add(highlightLayerName);

    juce::Rectangle<float> viewBox;
    if (auto background = manager->getTemplateLayers(templateDocument, dropListedLayers, excluded))
        if (auto drawable = manager->createTemplateLayersDrawable(background, &viewBox))
        {
            drawable->setVisible(true);
            layerComponents.add(drawable.release());
        }
    // Without a background the view box stays empty and the control keeps the bounds it has.
    if (viewBox.getWidth() > 0 && viewBox.getHeight() > 0)
        setBounds(viewBox.toNearestInt());

    for (const auto& name : genreNames)
    {
        const auto layerDocument =
            manager->getTemplateLayers(templateDocument, keepListedLayers, juce::StringArray(name));
        if (layerDocument == nullptr)
            continue;
        auto drawable = manager->createTemplateLayersDrawable(layerDocument);
        if (drawable == nullptr)
            continue;
        // The drawing supplies the position and size even when a real component takes its place,
        // so the component sits where the template shows it.
        std::unique_ptr<juce::Component> component;
        if (const auto* element = findSVGElementByName(layerDocument.get(), name, true))
            component = manager->createComponent(*element);
        if (component != nullptr)
        {
            if (name.isNotEmpty())
                component->setComponentID(name);
            component->setBounds(drawable->getBounds());
            layerComponents.add(component.release());
        }
        else
        {
            layerComponents.add(drawable.release()); // a genre that cannot be built stays a hidden drawable
        }
    }

    if (auto frontDocument = manager->getTemplateLayers(templateDocument, keepListedLayers, frontNames))
        if (auto front = manager->createTemplateLayersDrawable(frontDocument))
        {
            front->setVisible(true);
            layerComponents.add(front.release());
        }

    for (auto* layer : layerComponents)
    {
        // Leaves each layer's visible flag alone: background and front were switched on above,
        // while a drawing standing in for a genre remains hidden.
        addChildComponent(layer);
        // With false, events come from the layer itself but not from components nested inside it.
        // They arrive in the mouse handlers of this class.
        if (static_cast<bool>(SVGClass::properties[Names::Generic::listenToChildren]))
            layer->addMouseListener(this, false);
    }
}

// Accepts one name or a list: "a" gives one entry, [1, "b"] gives "1" and "b", and a missing or
// empty value gives none.
juce::StringArray SVGGeneric::getPropertyAsStringArray(const juce::Identifier& key) const
{
    juce::StringArray result;
    const auto& value = SVGClass::properties[key];
    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            result.add(element.toString());
    }
    else if (value.toString().isNotEmpty())
    {
        result.add(value.toString());
    }
    return result;
}

void SVGGeneric::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree == SVGClass::properties)
        applyProperty(*this, name, true);
    // Updated before the forwarding below, so switching it on is itself copied to the children and
    // switching it off is not. Values set earlier are not copied afterwards.
    if (isProperty(Names::Generic::forward, name))
        forwardToChildren = static_cast<bool>(SVGClass::properties[Names::Generic::forward]);
    if (isProperty(Names::Addressing::targets, name))
        applyTargets(*this, SVGClass::properties[Names::Addressing::targets]);
    if (isContentFitProperty(name))
        refreshContentFit();
    if (forwardToChildren && !name.isNull() && !keysNotForwarded().contains(name))
        for (auto* layer : layerComponents)
            if (auto* control = dynamic_cast<SVGControl*>(layer))
                control->properties.setProperty(name, SVGClass::properties[name], nullptr);
}

bool SVGGeneric::highlightWanted() const
{
    return SVGClass::properties.hasProperty(Names::Generic::highlight)
           && varToBool(SVGClass::properties[Names::Generic::highlight]);
}

void SVGGeneric::mouseEnter(const juce::MouseEvent&)
{
    if (highlightWanted() && highlightLayer != nullptr)
        highlightLayer->setVisible(true);
}

void SVGGeneric::mouseExit(const juce::MouseEvent&)
{
    if (highlightWanted() && highlightLayer != nullptr)
        highlightLayer->setVisible(false);
}

void SVGGeneric::mouseUp(const juce::MouseEvent& event)
{
    // Applies only in the full mode and while the visible property is on.
    if (SVGClass::properties[Names::Generic::fwdClickAway].toString() != Names::Generic::full
        || !varToBool(SVGClass::properties[Names::ObjectBase::visible]))
        return;
    // Uses where the button went down, so a drag that starts in the popup and ends outside is not
    // a click away.
    const auto press = event.getMouseDownPosition();
    // The right and bottom edges are outside: a popup at X 10 and 100 wide covers 10 to 109. If no
    // popup layer was found the rectangle is empty and every press counts as outside.
    const bool inside = press.x >= mainPopupBounds.getX() && press.y >= mainPopupBounds.getY()
                        && press.x < mainPopupBounds.getRight() && press.y < mainPopupBounds.getBottom();
    if (!inside)
        forward();
}

void SVGGeneric::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // A disabled control stops the wheel here, before the base class or the sliders see it.
    if (!static_cast<bool>(SVGClass::properties[Names::ObjectBase::enable]))
        return;
    // The JUCE default hands the wheel on to the parent, so forwarding to sliders comes in
    // addition to that.
    juce::Component::mouseWheelMove(event, wheel);
    // Each slider that is a direct child gets the same event, wherever the mouse is.
    if (static_cast<bool>(SVGClass::properties[Names::Generic::forwardScrollToSliders]))
        for (auto* child : getChildren())
            if (auto* slider = dynamic_cast<SVGSliderBase*>(child))
                slider->mouseWheelMove(event, wheel);
}

void SVGGeneric::parentHierarchyChanged() { applyAutoArrange(); }

void SVGGeneric::resized()
{
    if (!static_cast<bool>(SVGClass::properties[Names::Generic::resizeToFitContent]))
        return;
    // Stretches each drawing to the whole area without keeping its proportions: one of 100 by 50
    // in a box of 200 by 200 is scaled by 2 across and 4 down. Other children are left as they
    // are.
    for (auto* child : getChildren())
        if (auto* drawable = dynamic_cast<juce::Drawable*>(child))
            drawable->setTransformToFit(getLocalBounds().toFloat(),
                                        juce::RectanglePlacement(juce::RectanglePlacement::stretchToFit));
}
} // namespace Orvane

/*
 * Builds a product tile from an SVG template and keeps its parts in step with the cell's property
 * tree. The constructor looks up the dial, the action button and the pack shot once; a part the
 * template lacks stays null, and later code skips it. From then on, property changes arrive in
 * valueTreePropertyChanged, which passes them to those parts. Input goes the other way: a mouse
 * release, or a screen reader press turned into one, becomes a short change of "clicked".
 */
#include "app/screens/ProductCell.h"

#include "orvane/svg/SVGManager.h"
#include "orvane/widgets/RotaryDial.h"
#include "orvane/widgets/SVGButton.h"

#include <chrono>
#include <thread>

namespace Orvane
{
namespace
{
// These strings are the contract with the code that sets the cell's properties; a name changed on
// one side only is silently ignored.
const juce::Identifier tintVisible{ "tintVisible" };
const juce::Identifier progressVisible{ "progressVisible" };
const juce::Identifier progressPercent{ "progressPercent" };
const juce::Identifier actionButtonText{ "actionButtonText" };
const juce::Identifier actionButtonVisible{ "actionButtonVisible" };

// A press from a screen reader becomes a real left click at the cell's centre, so it takes exactly the path a
// mouse click takes (down, then up through the peer).
void clickThroughPeer(juce::Component& component)
{
    // A component that is in no window has no peer, and the press is then dropped.
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;
    // The peer expects positions relative to its own component, not to the cell. A 200 by 120 cell
    // at (100, 40) in the window is clicked at (200, 100).
    const auto origin = peer->getComponent().getLocalPoint(&component, juce::Point<int>());
    const juce::Point<float> centre(static_cast<float>(origin.x + component.getWidth() / 2),
                                    static_cast<float>(origin.y + component.getHeight() / 2));
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    // The held button in the modifiers makes this event a press; the same call with empty
    // modifiers below is the release.
    peer->handleMouseEvent(mouse, centre, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
    // Blocks the calling thread for at least a millisecond, to set the release's time apart from
    // the press's.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    peer->handleMouseEvent(mouse, centre, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

class ProductCellAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit ProductCellAccessibilityHandler(ProductCell& cell)
        : juce::AccessibilityHandler(cell, juce::AccessibilityRole::button,
                                     juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press,
                                                                            [&cell] { clickThroughPeer(cell); }))
    {}
};
} // namespace

ProductCell::ProductCell(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                         const juce::XmlElement* placingElement)
    : SVGGeneric(managerToUse, templateDocument, placingElement)
{
    progressDial = dynamic_cast<RotaryDial*>(findChildWithID("progressDial"));
    if (progressDial != nullptr)
    {
        // The dial stays hidden until "progressVisible" says otherwise.
        progressDial->setVisible(false);
        progressDial->setAlwaysOnTop(true);
    }
    actionButton = dynamic_cast<SVGButton*>(findChildWithID("actionButton"));

    auto* image = findChildWithID("productImage");
    if (templateDocument != nullptr && image != nullptr)
        tint = managerToUse.createTemplateLayerDrawable(templateDocument, "tint");
    if (tint != nullptr)
    {
        // As a child of the image, the tint is placed in the image's coordinates and covers it
        // from its top left corner. It is visible until "tintVisible" is set to false.
        image->addAndMakeVisible(*tint);
        tint->setTopLeftPosition(0, 0);
        tint->setAlwaysOnTop(true);
        tint->setAccessible(false);
    }

    setTitle("Product Cell");
    if (image != nullptr)
        image->setAccessible(false);
    if (auto* name = findChildWithID("productName"))
        name->setAccessible(false);
}

// A JUCE component leaves its parent when destroyed, so the tint is taken out of the image before
// the base part of the cell goes.
ProductCell::~ProductCell() { tint.reset(); }

void ProductCell::mouseUp(const juce::MouseEvent&)
{
    // A pulse, not a state: the grid reacts to the change to true; the cell itself must not hear it.
    SVGClass::properties.setPropertyExcludingListener(this, "clicked", true, nullptr);
    // Without this reset the next click would write true over true, which a value tree does not
    // report as a change.
    SVGClass::properties.setPropertyExcludingListener(this, "clicked", false, nullptr);
}

std::unique_ptr<juce::AccessibilityHandler> ProductCell::createAccessibilityHandler()
{
    return std::make_unique<ProductCellAccessibilityHandler>(*this);
}

void ProductCell::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    SVGGeneric::valueTreePropertyChanged(tree, property);

    // An empty identifier stands for every property; only those the cell holds are applied then.
    const auto changed = [this, &property](const juce::Identifier& key) {
        // An unset property reads as false, zero or empty text, so without the second test a
        // change of everything would overwrite parts nobody has set.
        return isProperty(key, property) && SVGClass::properties.hasProperty(key);
    };
    if (changed(tintVisible) && tint != nullptr)
        tint->setVisible(static_cast<bool>(SVGClass::properties[tintVisible]));
    if (changed(progressVisible) && progressDial != nullptr)
    {
        const bool visible = SVGClass::properties[progressVisible];
        progressDial->setProperty("visible", visible);
        progressDial->setVisible(visible);
    }
    // Percent becomes a fraction, so 45 sets the dial to 0.45; nothing is clamped here.
    if (changed(progressPercent) && progressDial != nullptr)
        progressDial->setProperty("value", static_cast<double>(SVGClass::properties[progressPercent]) * 0.01);
    if (changed(actionButtonText) && actionButton != nullptr)
        actionButton->setProperty("label", SVGClass::properties[actionButtonText].toString());
    if (changed(actionButtonVisible) && actionButton != nullptr)
        actionButton->setProperty("visible", static_cast<bool>(SVGClass::properties[actionButtonVisible]));
}
} // namespace Orvane

/*
 * Implements a button whose look comes from template layers and whose state lives in its property
 * tree. Mouse, focus and click handlers write what happened into the tree, and
 * valueTreePropertyChanged() turns changed properties into toggle state, label text, colours,
 * highlights and commands, so a click and an outside write of the value take the same path. The
 * state layers supply the pictures and the label look for each state, and are created before
 * construct() because the property handler uses them. Handlers that write several properties test
 * after a write whether the button still exists before they touch it again.
 */
#include "orvane/widgets/SVGButton.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGDrawable.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGLabel.h"

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
namespace ButtonKeys = SVGNames::Button;
using Names::Addressing::absoluteURL;
using Names::Control::control;

const juce::String highlightLayer(Names::WidgetLayers::highlight);

SVGLabel* asLabel(const std::unique_ptr<juce::Component>& component)
{
    return dynamic_cast<SVGLabel*>(component.get());
}

// A floating-point value is split at the half: 0.49 is off and 0.5 is on.
bool valueIsOn(const juce::var& value)
{
    if (value.isDouble())
        return static_cast<double>(value) >= 0.5;
    return varToBool(value);
}

// The state's name for the per-state highlight overlays: "normal", "over" or "down", "On" added when on.
juce::String stateName(const juce::Button& button)
{
    static const juce::String names[] = { "normal", "over", "down" };
    const int state = static_cast<int>(button.getState());
    // Guards the index into the three names. A pressed button that is toggled on gives "downOn".
    if (state < 0 || state > 2)
        return {};
    return names[state] + (button.getToggleState() ? "On" : "");
}
} // namespace

SVGButton::SVGButton(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                     const juce::XmlElement* placingElement)
    : AccessibilityWrapper({}, DrawableButtonBase::fitted),
      SVGControl(managerToUse),
      ResizeToFitContent(this)
{
    if (templateDocument != nullptr)
        stateLayers = std::make_unique<StateLayers>(managerToUse, templateDocument);
    construct(nullptr, templateDocument, placingElement);
    if (templateDocument == nullptr)
        return;

    // Follows construct(), which has read the properties by now. The pictures must be built before
    // they can be shown, and one must be shown before the button can take its size from it.
    stateLayers->load();
    stateLayers->buildPictures();
    if (stateLayers->normal.layerDocument == nullptr)
        debugLog("Error: SVGButton: no valid 'normal' element found in " + stateLayers->name);

    stateLayers->showPictures(*this);
    showLabels();
    fitToShownPicture();

    // The pictures were built after construct() handled the properties, so the colour is put on
    // them here.
    if (tree().hasProperty(ButtonKeys::buttonColour))
        applyButtonColour();
}

// Builds a button from the template but takes pictures and label state from the prototype, without
// loading or building the layers again. Without a prototype, construct() is not run at all.
SVGButton::SVGButton(const SVGButton* prototype, const SVGManager& managerToUse,
                     const std::shared_ptr<juce::XmlElement>& templateDocument)
    : AccessibilityWrapper({}, DrawableButtonBase::fitted),
      SVGControl(managerToUse),
      ResizeToFitContent(this)
{
    if (templateDocument != nullptr)
        stateLayers = std::make_unique<StateLayers>(managerToUse, templateDocument);
    if (prototype == nullptr)
        return;
    construct(prototype, templateDocument, nullptr);
    if (templateDocument == nullptr)
        return;

    const auto& p = *prototype;
    // The pictures are taken over only as a full set of eight; if the prototype lacks one, none is
    // set here.
    if (p.normalImage && p.overImage && p.downImage && p.disabledImage && p.normalImageOn && p.overImageOn
        && p.downImageOn && p.disabledImageOn)
        setImages(p.normalImage.get(), p.overImage.get(), p.downImage.get(), p.disabledImage.get(),
                  p.normalImageOn.get(), p.overImageOn.get(), p.downImageOn.get(), p.disabledImageOn.get());

    if (label != nullptr && asLabel(label) != nullptr)
    {
        label->setAlwaysOnTop(true);
        label->setVisible(true);
        // Each state's label properties come from the matching entry of the prototype, so that
        // later state changes find them in this button's own layers.
        if (stateLayers != nullptr && p.stateLayers != nullptr)
            for (int i = 0; i < 8; ++i)
                stateLayers->entry(i)->properties = p.stateLayers->entry(i)->properties;
    }
    if (auto* second = asLabel(secondaryLabel))
    {
        second->setAlwaysOnTop(true);
        second->setVisible(true);
        if (p.stateLayers != nullptr)
            p.stateLayers->applyLabelState(p, *second);
    }
    if (getShownImage() != nullptr)
        fitToShownPicture();
}

// The part shared by both constructors. Order matters: initialise() sets up the control first, and
// the labels must exist before the property handler runs, because it writes their texts. Without a
// template it stops before any of this.
void SVGButton::construct(const SVGButton*, const std::shared_ptr<juce::XmlElement>& templateDocument,
                          const juce::XmlElement* placingElement)
{
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }

    // Zero alpha in both colours, so no background fill covers what lies behind the pictures.
    setColour(juce::DrawableButton::backgroundColourId, juce::Colour(0x00ffffff));
    setColour(juce::DrawableButton::backgroundOnColourId, juce::Colour(0x00ffffff));

    initialise(*this, *manager, templateDocument, placingElement);
    // Records the starting toggle state without calling this button's own handler, which is run
    // for all properties further down.
    tree().setPropertyExcludingListener(this, ButtonKeys::value, getToggleState(), nullptr);
    addListener(this);

    createLayerComponent(*this, *manager, *templateDocument, Names::StateLayers::label, getLocalBounds().getPosition(),
                         label);
    // Stays hidden until the constructor has applied the label's state.
    if (auto* first = asLabel(label))
        first->setVisible(false);
    if (varToBool(tree()[ButtonKeys::twoLabels]))
    {
        createLayerComponent(*this, *manager, *templateDocument, Names::StateLayers::secondaryLabel,
                             getLocalBounds().getPosition(), secondaryLabel);
        if (auto* second = asLabel(secondaryLabel))
            second->setVisible(false);
    }

    valueTreePropertyChanged(tree(), {});
    createHitArea(templateDocument);

    if (varToBool(tree()[ButtonKeys::hasHighlight]))
        buildHighlights(*templateDocument);
}

SVGButton::~SVGButton()
{
    // Stops listening to itself first, then releases overlays, layers and labels while the
    // button's other members still exist.
    removeListener(this);
    highlights.clear();
    highlight.reset();
    stateLayers.reset();
    secondaryLabel.reset();
    label.reset();
}

SVGLabel* SVGButton::getLabel() const { return asLabel(label); }

SVGLabel* SVGButton::getSecondaryLabel() const { return asLabel(secondaryLabel); }

bool SVGButton::isRegistered() const { return !tree()[control].isVoid(); }

// Shows the labels above the pictures in the look of the current state. The second one takes part
// only with two labels switched on. Needs stateLayers to be set.
void SVGButton::showLabels()
{
    for (auto* each : { getLabel(), varToBool(tree()[ButtonKeys::twoLabels]) ? getSecondaryLabel() : nullptr })
    {
        if (each == nullptr)
            continue;
        each->setAlwaysOnTop(true);
        each->setVisible(true);
        stateLayers->applyLabelState(*this, *each);
    }
}

void SVGButton::fitToShownPicture()
{
    // A size given from outside wins; only when the width or height is zero does the picture
    // decide. A picture of 23.6 by 10.4 gives 24 by 10.
    if ((getWidth() != 0 && getHeight() != 0) || getShownImage() == nullptr)
        return;
    const auto bounds = getShownImage()->getDrawableBounds();
    setSize(juce::roundToInt(bounds.getWidth()), juce::roundToInt(bounds.getHeight()));
}

// A single highlight layer takes precedence and ends the search. Otherwise overlays are collected
// by name, for showHighlight() to find.
void SVGButton::buildHighlights(const juce::XmlElement& document)
{
    if ((highlight = manager->createLayerDrawable(document, highlightLayer)) != nullptr)
    {
        addChildComponent(highlight.get());
        return;
    }

    auto addOverlay = [this, &document](const juce::String& layerName, const juce::String& key) {
        std::shared_ptr<juce::Drawable> overlay = manager->createLayerDrawable(document, layerName);
        if (overlay == nullptr)
            return;
        addChildComponent(overlay.get());
        overlay->setAlwaysOnTop(true);
        highlights.set(key, overlay);
    };

    // The layer name has an underscore before the state, the key has not, so that the key equals
    // what stateName() returns.
    for (const auto* state : { "normal", "normalOn", "over", "overOn", "down", "downOn" })
        addOverlay(highlightLayer + "_" + state, state);

    // Looks at the direct children of the template and files each under whatever follows the
    // prefix: the prefix plus "Glow" is found as "Glow". Such names can be reached through the
    // list form in showHighlight().
    for (const auto* child : document.getChildIterator())
    {
        const auto id = child->getStringAttribute(Names::Document::id);
        if (id.startsWith(highlightLayer))
            addOverlay(id, id.fromFirstOccurrenceOf(highlightLayer, false, false));
    }
}

// Accepts three forms: with a single overlay the value is its visibility; a list holds names and
// values in turn, such as "over", true, "down", false; any other value applies to the overlay of
// the current state.
void SVGButton::showHighlight(const juce::var& value)
{
    if (highlight != nullptr)
    {
        highlight->setVisible(varToBool(value));
        return;
    }

    if (const auto* pairs = value.getArray())
    {
        for (int i = 0; i < pairs->size(); i += 2)
        {
            const auto name = (*pairs)[i].toString();
            // Unknown names are skipped. The test also matters because the lookup is dereferenced
            // at once.
            if (highlights.contains(name))
                highlights[name]->setVisible(varToBool(i + 1 < pairs->size() ? (*pairs)[i + 1] : juce::var()));
        }
        return;
    }

    // Only this state's overlay changes; those of other states keep their visibility.
    const auto name = stateName(*this);
    if (highlights.contains(name))
        highlights[name]->setVisible(varToBool(value));
}

void SVGButton::applyButtonColour()
{
    if (stateLayers == nullptr || !tree().hasProperty(ButtonKeys::buttonColour))
        return;
    stateLayers->recolourPictures(manager->parseColour(tree()[ButtonKeys::buttonColour].toString()));
    stateLayers->showPictures(*this);
    repaint();
}

// Applies the three colour properties. In each case the text colour is set first, the pictures are
// rebuilt, and only then recoloured, so that a new colour starts from fresh pictures and not from
// the last result. Needs stateLayers, which the caller checks.
void SVGButton::applyColourProperties(const juce::Identifier& key)
{
    if (isProperty(ButtonKeys::buttonColour, key))
    {
        stateLayers->colourText = tree()[ButtonKeys::buttonColour].toString();
        stateLayers->buildPictures();
        applyButtonColour();
    }

    const auto* stateColours = tree()[ButtonKeys::buttonStateColours].getArray();
    // Takes exactly three colours, for normal, over and down; a list of another length is ignored.
    // The first also becomes the text colour.
    if (isProperty(ButtonKeys::buttonStateColours, key) && stateColours != nullptr && stateColours->size() == 3)
    {
        stateLayers->colourText = (*stateColours)[0].toString();
        stateLayers->buildPictures();
        StateLayer* targets[] = { &stateLayers->normal, &stateLayers->over, &stateLayers->down };
        for (int i = 0; i < 3; ++i)
        {
            const auto text = (*stateColours)[i].toString();
            auto& picture = targets[i]->picture;
            // An empty entry leaves that state's picture as it was built.
            if (text.isNotEmpty() && picture != nullptr && picture->drawable != nullptr)
                recolourDrawable(juce::Colour::fromString(text), *picture->drawable);
        }
        stateLayers->showPictures(*this);
        repaint();
    }

    const auto* replacement = tree()[Names::Addressing::replaceColour].getArray();
    // A pair of old and new colour; the new one is also used for the text.
    if (isProperty(Names::Addressing::replaceColour, key) && replacement != nullptr && replacement->size() == 2)
    {
        stateLayers->colourText = (*replacement)[1].toString();
        stateLayers->buildPictures();
        stateLayers->replaceColourInPictures(juce::Colour::fromString((*replacement)[0].toString()),
                                             juce::Colour::fromString((*replacement)[1].toString()));
        stateLayers->showPictures(*this);
        repaint();
    }
}

void SVGButton::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier& key)
{
    if (changed != tree())
        return;

    // Writes below run listeners of the tree, which may delete this button.
    juce::ValueTree props = tree();
    const juce::Component::SafePointer<juce::Component> alive(this);

    if (stateLayers != nullptr)
    {
        // Only switches toggling on; a false value changes nothing here.
        if (isProperty(ButtonKeys::toggle, key) && varToBool(props[ButtonKeys::toggle]))
            setClickingTogglesState(true);

        // A text that names none of the three styles keeps the current one.
        if (isProperty(ButtonKeys::scaling, key))
        {
            const auto text = props[ButtonKeys::scaling].toString();
            if (text == ButtonKeys::fitted)
                setButtonStyle(fitted);
            else if (text == ButtonKeys::raw)
                setButtonStyle(raw);
            else if (text == ButtonKeys::stretched)
                setButtonStyle(stretched);
        }

        if (isProperty(ButtonKeys::label, key))
        {
            const auto text = props[ButtonKeys::label].toString();
            setButtonText(text);
            // An empty text reaches the button's own text but leaves the label showing what it
            // had.
            if (auto* first = getLabel(); first != nullptr && text.isNotEmpty())
            {
                first->setProperty(Names::Control::value, text);
                stateLayers->applyLabelState(*this, *first);
            }
        }

        if (isProperty(ButtonKeys::secondaryLabel, key))
        {
            const auto text = props[ButtonKeys::secondaryLabel].toString();
            if (auto* second = getSecondaryLabel(); second != nullptr && text.isNotEmpty())
            {
                second->setProperty(Names::Control::value, text);
                stateLayers->applyLabelState(*this, *second);
            }
        }

        if (isProperty(Names::Control::listen, key))
            updatePropertyListeners();

        applyColourProperties(key);
    }

    if (isProperty(ButtonKeys::value, key))
    {
        // Sent without notification, because this change may itself come from buttonClicked() and
        // must not start another click.
        setToggleState(valueIsOn(props[ButtonKeys::value]), juce::dontSendNotification);
        // With cmdToggle the command goes out here, on a change of value from whatever source;
        // without it buttonClicked() sends it. The two tests exclude each other, so a click does
        // not send it from both places.
        if (props.hasProperty(Names::Control::cmd) && varToBool(props[Names::Control::cmdToggle]))
            sendCommand(getToggleState());
        if (alive == nullptr)
            return;
    }

    if (isProperty(ButtonKeys::triggerDown, key))
        setTriggeredOnMouseDown(varToBool(props[ButtonKeys::triggerDown]));

    // Lets a property write act as a click, running the same steps as a real one.
    if (isProperty(ButtonKeys::clickButton, key) && varToBool(props[ButtonKeys::clickButton]))
    {
        buttonClicked(this);
        if (alive == nullptr || props[control].isVoid())
            return;
        // Reset so that the next write of true is a change again; writing true over true would
        // notify nobody. This button's own handler is left out.
        props.setPropertyExcludingListener(this, ButtonKeys::clickButton, false, nullptr);
    }

    if (isProperty(ButtonKeys::showHighlight, key))
        showHighlight(props[ButtonKeys::showHighlight]);

    if (isProperty(Names::ComboBox::hAlignLabel, key) && props.hasProperty(Names::ComboBox::hAlignLabel))
        if (auto* first = getLabel())
            first->setProperty(Names::Label::hAlign, props[Names::ComboBox::hAlignLabel]);

    if (isProperty(Names::Addressing::targets, key))
        applyTargets(*this, props[Names::Addressing::targets]);
    // Applying the targets or the steps before may have removed the button, and what follows uses
    // its members.
    if (alive == nullptr)
        return;

    if (isContentFitProperty(key))
        refreshContentFit();

    applyProperty(*this, key, true);
}

// Publishes a click as a series of writes: clicked goes up, then state and value follow, then the
// command, forwarding and page step, and at last modifiers and clicked are cleared. Each step runs
// only if the button survived the one before; from the value on, it must also still be registered
// as a control.
void SVGButton::buttonClicked(juce::Button*)
{
    // The handling keeps its own reference to the property tree: listeners may delete the button.
    juce::ValueTree props = tree();
    const juce::Component::SafePointer<juce::Component> alive(this);

    if (isShowing() || isOnDesktop())
        grabKeyboardFocus();

    props.setProperty(ButtonKeys::clicked, true, nullptr);
    if (alive == nullptr)
        return;
    props.setProperty(ButtonKeys::buttonState, static_cast<int>(getState()), nullptr);
    if (alive == nullptr)
        return;
    // The toggle has already flipped when a click arrives, so this is the new state. The write
    // leads into valueTreePropertyChanged().
    props.setProperty(ButtonKeys::value, getToggleState(), nullptr);
    if (alive == nullptr || props[control].isVoid())
        return;

    if (props.hasProperty(Names::Control::cmd) && !varToBool(props[Names::Control::cmdToggle]))
        sendCommand(getToggleState());
    if (alive == nullptr || props[control].isVoid())
        return;

    if (varToBool(props[Names::Generic::fwdClick]) && props.hasProperty(Names::Generic::fwd))
        forward();
    if (alive == nullptr || props[control].isVoid())
        return;

    if (props.hasProperty(ButtonKeys::pageSwitcher))
        stepPageSwitcher();
    if (alive == nullptr || props[control].isVoid())
        return;

    // Cleared only now, so listeners reacting to the click could still read which modifier keys
    // were held.
    props.setProperty(ButtonKeys::modifiers, 0, nullptr);
    if (alive == nullptr)
        return;
    props.setProperty(ButtonKeys::clicked, false, nullptr);
}

// Moves the page selection of another control by one. The property holds a direction and the
// address of the switcher; the current page is the number at the end of the group's selected
// address, and only that part is replaced.
void SVGButton::stepPageSwitcher()
{
    const auto* entries = tree()[ButtonKeys::pageSwitcher].getArray();
    const auto controlTree = getControlTree();
    if (entries == nullptr || entries->size() < 2 || controlTree == nullptr)
        return;

    const auto target = resolveURL(tree()[absoluteURL].toString(), (*entries)[1].toString());
    const auto group = target + Names::Document::rootPageGroup;
    const auto switcher = controlTree->registry.getChildWithProperty(absoluteURL, target);
    auto groupTree = controlTree->registry.getChildWithProperty(absoluteURL, group);

    const auto selected = groupTree[Names::Control::selectedURL].toString();
    // Also catches a group that is not in the registry, since a property read from an invalid tree
    // is empty.
    if (selected.isEmpty())
        return;

    juce::StringArray parts;
    parts.addTokens(selected, "/", "\"");
    const int index = parts[parts.size() - 1].getIntValue();

    const auto direction = (*entries)[0].toString();
    // Any other direction gives a step of 0 and keeps the page.
    const int step = direction == ButtonKeys::up ? 1 : direction == ButtonKeys::down ? -1 : 0;
    const int count = static_cast<int>(switcher[Names::ListBox::externalCellCount]);
    const bool wrap = varToBool(switcher[Names::ListBox::pageWrap]);

    int next = index + step;
    // With 3 pages, up from page 2 gives 3, which wraps to 0, and down from 0 gives 2. Without
    // wrapping, both stay where they are.
    if (wrap)
    {
        if (count <= 0)
            next = index; // no pages to wrap over
        else if (next < 0)
            next = count - 1;
        else
            next %= count;
    }
    else if (next < 0 || next >= count)
    {
        next = index;
    }

    parts.set(parts.size() - 1, juce::String(next));
    // Writing back an unchanged address notifies nobody, so a step stopped at the end has no
    // effect.
    groupTree.setProperty(Names::Control::selectedURL, parts.joinIntoString("/"), nullptr);
}

void SVGButton::mouseDown(const juce::MouseEvent& event)
{
    juce::ValueTree props = tree();
    const juce::Component::SafePointer<juce::Component> alive(this);
    // Written before the base handler, so that anything it sets off already finds the modifier
    // keys and the running gesture in the tree.
    props.setProperty(ButtonKeys::modifiers,
                      event.mods.getRawFlags() | static_cast<int>(props[ButtonKeys::clickModifiers]), nullptr);
    props.setProperty(Names::Slider::gesture, true, nullptr);
    if (alive != nullptr)
        juce::Button::mouseDown(event);
}

void SVGButton::mouseUp(const juce::MouseEvent& event)
{
    juce::ValueTree props = tree();
    const juce::Component::SafePointer<juce::Component> alive(this);
    props.setProperty(ButtonKeys::modifiers,
                      event.mods.getRawFlags() | static_cast<int>(props[ButtonKeys::clickModifiers]), nullptr);
    if (alive == nullptr)
        return;
    // The click is raised inside this call, which is why the modifiers are refreshed before it and
    // the gesture ends only after it.
    juce::Button::mouseUp(event);
    if (alive == nullptr)
        return;
    props.setProperty(Names::Slider::gesture, false, nullptr);
    if (alive == nullptr)
        return;
    if (!props[control].isVoid() && varToBool(props[ButtonKeys::drag]))
    {
        // The next drag measures from zero again.
        lastDragDistanceX = 0;
        props.setProperty(ButtonKeys::dragDispX, 0, nullptr);
        if (alive == nullptr)
            return;
    }
    props.setProperty(ButtonKeys::modifiers, 0, nullptr);
}

void SVGButton::mouseDrag(const juce::MouseEvent& event)
{
    if (!isRegistered() || !varToBool(tree()[ButtonKeys::drag]))
        return;
    const int distance = event.getDistanceFromDragStartX();
    // Publishes the movement since the last event, not since the press: distances of 5, 12 and 9
    // give steps of 5, 7 and -3.
    const int step = distance - lastDragDistanceX;
    lastDragDistanceX = distance;
    tree().setProperty(ButtonKeys::dragDispX, step, nullptr);
}

void SVGButton::mouseDoubleClick(const juce::MouseEvent&)
{
    if (varToBool(tree()[Names::Generic::fwdDoubleClick]))
        forward();
}

// Inside the bounds, the hit area decides, moved and scaled by the shown picture's transform so
// that it follows what is drawn. Without a picture the whole rectangle counts.
bool SVGButton::hitTest(int x, int y)
{
    if (!juce::Component::hitTest(x, y))
        return false;
    if (getShownImage() == nullptr)
        return true;
    return hitTestHitArea(x, y, getShownImage()->getTransform()) != 0;
}

void SVGButton::enablementChanged() { updateDisabledAlpha(*this); }

bool SVGButton::keyPressed(const juce::KeyPress& key)
{
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return juce::Button::keyPressed(key);
    // Reported as not handled when running as a plug-in, so the key press is passed on instead of
    // triggering the button.
    return false;
}

void SVGButton::focusGained(FocusChangeType cause)
{
    juce::Button::focusGained(cause);
    // Setting a property to the value it already has notifies nobody, so in that case the message
    // is sent by hand.
    if (varToBool(tree()[ButtonKeys::focused]))
        tree().sendPropertyChangeMessage(ButtonKeys::focused);
    else
        tree().setProperty(ButtonKeys::focused, true, nullptr);
}

void SVGButton::focusLost(FocusChangeType cause)
{
    juce::Button::focusLost(cause);
    tree().setProperty(ButtonKeys::focused, false, nullptr);
}

// Fits a picture into the image area. With scaleFromNormal the normal picture is the measure for
// each state, so a larger picture for another state is not shrunk to fit. A picture of 20 by 10 in
// an area of 40 by 40 is doubled and centred, or filled to 40 by 40 when stretched. An empty area
// gives the identity.
juce::AffineTransform SVGButton::getPictureTransform() const
{
    const auto* reference = varToBool(tree()[ButtonKeys::scaleFromNormal]) ? getNormalImage() : getShownImage();
    const auto area = getImageBounds();
    if (reference == nullptr || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return {};
    const auto placement =
        style == stretched ? juce::RectanglePlacement::stretchToFit : juce::RectanglePlacement::centred;
    return juce::RectanglePlacement(placement).getTransformToFit(reference->getDrawableBounds(), area);
}

void SVGButton::resized()
{
    juce::Component::resized();
    auto* shown = getShownImage();
    if (shown == nullptr)
        return;
    if (style == raw)
    {
        // Raw pictures keep their own size and sit at the top left, so no transform is worked out.
        shown->setOriginWithOriginalSize({ 0.0f, 0.0f });
        return;
    }

    const auto transform = getPictureTransform();
    shown->setTransform(transform);

    if (varToBool(tree()[Names::Generic::resizeToFitContent]))
    {
        if (label == nullptr)
            return;
        // Here the label sets the measure: the other children take its size, and the label itself
        // is left out so that it keeps its own.
        for (auto* child : getChildren())
            if (child != label.get())
                child->setSize(juce::jmax(0, label->getWidth()), juce::jmax(0, label->getHeight()));
        return;
    }
    // The labels get the same transform as the picture, so they keep their place on it at any
    // size.
    for (auto* each : { label.get(), secondaryLabel.get() })
        if (each != nullptr)
            each->setTransform(transform);
}

void SVGButton::buttonStateChanged()
{
    const juce::Component::SafePointer<juce::Component> alive(this);
    DrawableButtonBase::buttonStateChanged();
    // May run listeners that delete the button, hence the test that follows. The layers can also
    // be absent, when there was no template.
    tree().setProperty(ButtonKeys::buttonState, static_cast<int>(getState()), nullptr);
    if (alive == nullptr || stateLayers == nullptr)
        return;
    // The label look depends on the button state, so both labels are brought up to date after each
    // change.
    if (auto* first = getLabel())
        stateLayers->applyLabelState(*this, *first);
    if (varToBool(tree()[ButtonKeys::twoLabels]))
        if (auto* second = getSecondaryLabel())
            stateLayers->applyLabelState(*this, *second);
}
} // namespace Orvane

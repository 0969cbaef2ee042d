/*
 * Keeps a JUCE slider and a property tree in step. A property change reaches the slider through
 * valueTreePropertyChanged, and a move of the slider goes back through sliderValueChanged; an
 * inverted slider is mirrored on both ways. The mouse handlers record modifiers, hover and drag
 * gestures as properties around their calls into juce::Slider. tickValuePopup measures hovering by
 * counting its own calls, so it relies on being called at regular intervals. A derived slider can
 * call beginWholeTemplate once the base is built, to bring back values that the constructor's
 * defaults replaced.
 */
#include "orvane/widgets/SVGSliderBase.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/ValueHelpers.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGDrawable.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGLabel.h"

#include <limits>

namespace Orvane
{
namespace
{
namespace Names = SVGNames;
namespace SliderKeys = SVGNames::Slider;
using Names::Control::value;

const juce::Identifier sliderEnableKey(Names::ObjectBase::enable);
const juce::Identifier transparentKey(Names::ObjectBase::transparent);
const juce::Identifier sliderModifiersKey(Names::Button::modifiers);
const juce::Identifier sliderStyleKey(Names::PathSlider::style);
const juce::Identifier partnerKey(Names::PathSlider::partner);
const juce::Identifier hidePopupsKey(SliderKeys::hidePopups);
const juce::Identifier deepEnableKey(SliderKeys::deepEnable);
const juce::Identifier convertKey(Names::Label::convert);
const juce::Identifier omitSuffixKey(Names::Label::omitSuffix);
const juce::Identifier forceUpdateKey("forceUpdate");
const juce::Identifier targetsKey(Names::Addressing::targets);

// Not 0, so that a first setting of 0 is a change.
constexpr double initialValue = std::numeric_limits<double>::epsilon();

juce::var sliderPair(const juce::var& first, const juce::var& second)
{
    return juce::Array<juce::var>{ first, second };
}
} // namespace

SVGSliderBase::SVGSliderBase(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& templateDocument,
                             const juce::XmlElement* placingElement)
    : SVGControl(managerToUse)
{
    setDoubleClickReturnValue(false, 0.0, juce::ModifierKeys::commandModifier);
    // The three getters hand the present settings back, so what changes is the swap keys: holding
    // shift or command switches between absolute and velocity dragging.
    setVelocityModeParameters(getVelocitySensitivity(), getVelocityThreshold(), getVelocityOffset(), true,
                              static_cast<juce::ModifierKeys::Flags>(juce::ModifierKeys::shiftModifier
                                                                     | juce::ModifierKeys::commandModifier));

    props().setPropertyExcludingListener(this, Names::Control::midi, true, nullptr);
    initialise(*this, managerToUse, templateDocument, placingElement);

    // These defaults overwrite whatever initialise left under the same names. Excluding this
    // slider as a listener keeps each write from being applied singly; the call with an empty name
    // further down applies them together.
    props().setPropertyExcludingListener(this, value, initialValue, nullptr);
    props().setPropertyExcludingListener(this, SliderKeys::min, 0.0, nullptr);
    props().setPropertyExcludingListener(this, SliderKeys::max, 1.0, nullptr);
    props().setPropertyExcludingListener(this, SliderKeys::skew, 1.0, nullptr);
    props().setPropertyExcludingListener(this, SliderKeys::symmetricSkew, false, nullptr);
    props().setPropertyExcludingListener(this, SliderKeys::scrollable, true, nullptr);

    setScrollWheelEnabled(true);
    // This interval is the one restoreFineInterval returns to after a coarse step, and the one a
    // change of min or max passes to setRange.
    fineInterval = getInterval();

    // With hidePopups set, or when the layer cannot be extracted, popupButton stays null, which is
    // why the code below tests it before use.
    if (templateDocument != nullptr && !static_cast<bool>(props()[hidePopupsKey]))
    {
        const auto layerName = props()[Keys::popupPos].toString() == SliderKeys::left
                                   ? Names::StateLayers::valuePopupLeft
                                   : Names::StateLayers::valuePopup;
        if (extractSVGLayer(popupDocument, *templateDocument, layerName))
            popupButton = std::make_unique<SVGButton>(managerToUse, popupDocument, nullptr);
    }

    // An empty name asks for everything to be applied in one pass. Inside this constructor the
    // virtual call runs the version of this class, not the override of a derived slider.
    valueTreePropertyChanged(props(), {});
    createHitArea(templateDocument);
    addListener(this);
}

SVGSliderBase::~SVGSliderBase()
{
    removeListener(this);
    // The tree can outlive the slider, so a drag cut short by destruction must not leave the
    // gesture property true in it.
    if (props().isValid())
        props().setProperty(SliderKeys::gesture, false, nullptr);
    // The button was built from popupDocument, so it is released before the slider gives up its
    // hold on the document.
    popupButton.reset();
    popupDocument.reset();
}

void SVGSliderBase::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    if (tree != props())
        return;
    // A null name means a full pass, in which the branches below run on instead of returning. For
    // a single name, the branches that return also skip the style lookup and applyProperty at the
    // end.
    const bool all = name.isNull();

    if (isProperty(value, name))
    {
        const auto v = static_cast<double>(props()[value]);
        // Mirroring is 1 - v, so it fits a range of 0 to 1: a stored 0.2 puts an inverted slider
        // at 0.8. The notification makes the slider call its listeners later on the message
        // thread, not inside setValue.
        setValue(static_cast<bool>(props()[SliderKeys::inverted]) ? 1.0 - v : v, juce::sendNotification);
        if (!all)
            return;
    }
    if (isProperty(SliderKeys::skew, name) || isProperty(SliderKeys::symmetricSkew, name))
    {
        setSkewFactor(static_cast<double>(props()[SliderKeys::skew]),
                      static_cast<bool>(props()[SliderKeys::symmetricSkew]));
        if (!all)
            return;
    }
    if (isProperty(Names::Control::listen, name))
    {
        updatePropertyListeners();
        if (!all)
            return;
    }
    if (isProperty(transparentKey, name))
    {
        setAlpha(static_cast<bool>(props()[transparentKey]) ? 0.4f : 1.0f);
        // A disabled parent dims the slider even when its own transparent property is off.
        if (auto* parent = getParentComponent(); parent != nullptr && !parent->isEnabled())
            setAlpha(0.4f);
        if (!all)
            return;
    }
    if (isProperty(sliderEnableKey, name))
    {
        // A missing property counts as enabled. This only changes the look: the component still
        // receives mouse events, and so the wheel or a drag can switch the property back on.
        setAlpha(static_cast<bool>(props().getProperty(sliderEnableKey, true)) ? 1.0f : 0.4f);
        if (!all)
            return;
    }
    if (all || name == SliderKeys::reset || name == SliderKeys::defaultValue)
    {
        // The modifier argument also lets a single click with command held reset the slider. It
        // replaces JUCE's default of alt, a key that mouseDoubleClick uses for sendToPartner.
        // Without a default value the slider resets to its minimum.
        if (static_cast<bool>(props()[SliderKeys::reset]))
            setDoubleClickReturnValue(true,
                                      static_cast<double>(props().getProperty(SliderKeys::defaultValue, getMinimum())),
                                      juce::ModifierKeys::commandModifier);
        else
            setDoubleClickReturnValue(false, 0.0, juce::ModifierKeys::commandModifier);
        if (!all)
            return;
    }
    if (isProperty(SliderKeys::scrollable, name))
    {
        setScrollWheelEnabled(static_cast<bool>(props()[SliderKeys::scrollable]));
        if (!all)
            return;
    }
    if (isProperty(SliderKeys::min, name) || isProperty(SliderKeys::max, name))
    {
        const auto newMin = static_cast<double>(props().getProperty(SliderKeys::min, getMinimum()));
        const auto newMax = static_cast<double>(props().getProperty(SliderKeys::max, getMaximum()));
        // Waiting for max above min lets the two properties arrive one after the other. Going from
        // 0..1 to 2..3, a min of 2 alone is held back because 1 is not above 2; the max of 3 then
        // applies both.
        if ((newMin != getMinimum() || newMax != getMaximum()) && newMax > newMin)
            setRange(newMin, newMax, fineInterval);
    }
    if (isProperty(convertKey, name) && popupButton != nullptr)
    {
        const auto convert = props()[convertKey];
        // Both changes travel in one write of targets, so the popup's label takes the same value
        // for convert and for omitSuffix.
        popupButton->setProperty(
            targetsKey, sliderPair(makePropertyChange(Keys::label.toString(), convertKey.toString(), convert),
                                   makePropertyChange(Keys::label.toString(), omitSuffixKey.toString(), convert)));
    }
    if (isProperty(forceUpdateKey, name) && popupButton != nullptr)
    {
        popupButton->setProperty(
            targetsKey, sliderPair(makePropertyChange(Keys::label.toString(), forceUpdateKey.toString(), true),
                                   makePropertyChange(Names::Button::secondaryLabel, forceUpdateKey.toString(), true)));
        // The property works as a trigger. A value tree reports only changes, so it must fall back
        // to false here for the next true to be noticed, and this slider is excluded so that the
        // reset does not come back to it.
        props().setPropertyExcludingListener(this, forceUpdateKey, false, nullptr);
    }
    // Compared by name alone, so a full pass does not touch it; there a missing property would
    // read as false and disable the slider. Unlike the enable property, this one disables the
    // component itself.
    if (name == deepEnableKey)
    {
        const bool enabled = static_cast<bool>(props()[deepEnableKey]);
        setEnabled(enabled);
        setAlpha(enabled ? 1.0f : 0.4f);
    }

    static const std::pair<const juce::String*, SliderStyle> styles[] = {
        { &SliderKeys::hlin, LinearHorizontal },
        { &SliderKeys::vlin, LinearVertical },
        { &SliderKeys::hbar, LinearBar },
        { &SliderKeys::vbar, LinearBarVertical },
        { &SliderKeys::dial, Rotary },
        { &SliderKeys::hdial, RotaryHorizontalDrag },
        { &SliderKeys::vdial, RotaryVerticalDrag },
    };
    // Runs for a full pass and for each name that did not return earlier. Text that matches no
    // entry leaves the present style in place.
    const auto style = props()[sliderStyleKey].toString();
    for (const auto& [text, sliderStyle] : styles)
        if (style == *text)
            setSliderStyle(sliderStyle);

    applyProperty(*this, name, false);
}

void SVGSliderBase::sliderValueChanged(juce::Slider*)
{
    auto v = getValue();
    if (static_cast<bool>(props().getProperty(SliderKeys::inverted, false)))
        v = 1.0 - v;
    props().setProperty(value, v, nullptr);

    // A change made while the button is held on the slider counts as use, so it also enables a
    // slider that was switched off by property.
    if (isMouseButtonDownOnSlider())
        props().setProperty(sliderEnableKey, true, nullptr);

    if (static_cast<bool>(props()[Names::LedSlider::isOver]))
    {
        // The flag keeps the next tickValuePopup from hiding the popup that is shown here.
        popupShownByValueChange = true;
        showValuePopup();
    }
}

void SVGSliderBase::sliderDragStarted(juce::Slider*) { props().setProperty(SliderKeys::gesture, true, nullptr); }

void SVGSliderBase::sliderDragEnded(juce::Slider*)
{
    // The jump back to the default is written before gesture turns false, so listeners see it as
    // part of the same drag.
    if (static_cast<bool>(props()[SliderKeys::snapToDefault]))
        props().setProperty(value, static_cast<double>(props().getProperty(SliderKeys::defaultValue, getMinimum())),
                            nullptr);
    props().setProperty(SliderKeys::gesture, false, nullptr);
}

void SVGSliderBase::mouseEnter(const juce::MouseEvent& event)
{
    juce::Slider::mouseEnter(event);
    // Hover is kept in the tree because drawTrackFill, sliderValueChanged and tickValuePopup read
    // it from there.
    props().setProperty(Names::LedSlider::isOver, true, nullptr);
}

void SVGSliderBase::mouseExit(const juce::MouseEvent& event)
{
    juce::Slider::mouseExit(event);
    props().setProperty(Names::LedSlider::isOver, false, nullptr);
}

void SVGSliderBase::mouseDown(const juce::MouseEvent& event)
{
    // Stored before the base call, which may start the drag and set gesture at once; listeners
    // then already find the modifiers of this click.
    props().setProperty(sliderModifiersKey, event.mods.getRawFlags(), nullptr);
    // Right and control clicks belong to the control tree's MIDI pop-up.
    if (!event.mods.isRightButtonDown() && !event.mods.isCtrlDown())
        juce::Slider::mouseDown(event);
}

void SVGSliderBase::mouseDrag(const juce::MouseEvent& event)
{
    const bool coarse = !event.mods.isShiftDown();
    // The step applies only during the base call. With a range of 0 to 1 and a step of 0.1, a drag
    // to 0.37 lands on 0.4, while holding shift keeps the fine interval. Left in place, the step
    // would also round values that come from the tree.
    if (coarse)
        applyCoarseStep();
    props().setProperty(sliderModifiersKey, event.mods.getRawFlags(), nullptr);
    juce::Slider::mouseDrag(event);
    if (coarse)
        restoreFineInterval();
}

void SVGSliderBase::mouseUp(const juce::MouseEvent& event)
{
    props().setProperty(sliderModifiersKey, event.mods.getRawFlags(), nullptr);
    juce::Slider::mouseUp(event);
    // Cleared only after the base call, so whatever reacts to the end of the drag can still read
    // the modifiers of the release.
    props().setProperty(sliderModifiersKey, 0, nullptr);
}

void SVGSliderBase::enablementChanged() { updateDisabledAlpha(*this); }

void SVGSliderBase::mouseDoubleClick(const juce::MouseEvent& event)
{
    // Shift with a double click opens the value for typing and does not reach the base class, so
    // it never resets the slider. Under a disabled ancestor the click is dropped.
    if (event.mods.isShiftDown())
    {
        if (!isDisabledByAncestor(*this))
            editValueInPopup();
        return;
    }

    juce::Slider::mouseDoubleClick(event);
    // The base call has already reset the slider if reset is on, so the partner then receives the
    // default value.
    if (event.mods.isAltDown())
        sendToPartner();
}

void SVGSliderBase::sendToPartner()
{
    if (!props().hasProperty(partnerKey))
        return;
    const auto tree = getControlTree();
    if (tree == nullptr)
        return;
    // The partner is looked up by its absolute URL among the direct children of the registry. If
    // the tree or the entry is absent, nothing is sent.
    auto partner = tree->registry.getChildWithProperty(Names::Addressing::absoluteURL, props()[partnerKey].toString());
    if (!partner.isValid())
        return;
    const auto v = getValue();
    // The value is wrapped in a gesture, as a drag by the user would be, so listeners on the
    // partner see a complete start, change and end.
    partner.setProperty(SliderKeys::gesture, true, nullptr);
    partner.setProperty(value, v, nullptr);
    partner.setProperty(SliderKeys::gesture, false, nullptr);
}

void SVGSliderBase::editValueInPopup()
{
    showValuePopup();
    // Tells takeOverPopupEdit that a typed value is to be fetched once the label's editor has
    // closed.
    popupEditPending = true;
    if (auto* label = getPopupLabel())
    {
        label->showEditor();
        label->prepareEditor();
    }
}

void SVGSliderBase::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto eventTime = event.eventTime.toMilliseconds();
    const auto elapsed = eventTime - lastWheelTime;

    // A vertical slider resting at its minimum leaves upward scrolling to the view around it.
    if (props()[sliderStyleKey].toString() == SliderKeys::vlin && getValue() == getMinimum())
    {
        auto d = wheel.deltaY;
        if (wheel.isReversed)
            d = -d;
        // Each reversal flips the sign, so two of them cancel out: a deltaY of 0.2 with both set
        // is 0.2 again.
        if (static_cast<bool>(props()[Keys::reversed]))
            d = -d;
        if (d > 0.0f || wheel.deltaY == 0.0f)
            return;
    }

    // Events that returned above do not reach this line, so they do not count when the next pause
    // is measured.
    lastWheelTime = eventTime;
    auto details = wheel;
    if (static_cast<bool>(props()[SliderKeys::inverted]))
        details.deltaY = -details.deltaY;

    const bool coarse = !event.mods.isShiftDown();
    if (coarse)
        applyCoarseStep();

    // Lets a scroll that merely passes over a disabled slider go on to the parent, which is where
    // juce::Component sends it. After a pause of 300 ms or more, event 1 sets the count to 0,
    // events 2 to 7 raise it to 6, and event 8 enables the slider and moves it. Once at 6 the
    // count stays there until a disabled slider sees such a pause again.
    if (!static_cast<bool>(props().getProperty(sliderEnableKey, true)) && elapsed > 299)
    {
        wheelEventCount = 0;
        juce::Component::mouseWheelMove(event, details);
    }
    else if (wheelEventCount < 6)
    {
        ++wheelEventCount;
        juce::Component::mouseWheelMove(event, details);
    }
    else
    {
        props().setProperty(sliderEnableKey, true, nullptr);
        juce::Slider::mouseWheelMove(event, details);
    }

    if (coarse)
        restoreFineInterval();
}

void SVGSliderBase::hideValuePopup()
{
    if (popupButton != nullptr)
        popupButton->setVisible(false);
}

float SVGSliderBase::getMirroredValue(bool mirrored)
{
    const auto v = getValue();
    if (!mirrored)
        return static_cast<float>(v);
    // Mirrors the position along the track, not the number, so skew is respected. With a range of
    // 0 to 1, 0.2 becomes 0.8 at skew 1, but at skew 0.5 the value 0.25 sits halfway and mirrors
    // to itself.
    return static_cast<float>(proportionOfLengthToValue(1.0 - valueToProportionOfLength(v)));
}

juce::String SVGSliderBase::getValuePopupText(bool mirrored)
{
    const auto v = getMirroredValue(mirrored);
    // Without a conversion the text is a rounded percentage: 0.376 gives 37.6, plus 0.5 is 38.1,
    // cut to 38. With one set, the plain number is returned.
    if (props()[convertKey].toString().isEmpty())
        return juce::String(static_cast<int>(v * 100.0f + 0.5f));
    return juce::String(v);
}

void SVGSliderBase::applyCoarseStep()
{
    // A missing or negative step leaves the interval alone. A step of 0 is accepted and means no
    // snapping.
    if (props().hasProperty(SliderKeys::step) && static_cast<double>(props()[SliderKeys::step]) >= 0.0)
        setRange(getMinimum(), getMaximum(), static_cast<double>(props()[SliderKeys::step]));
}

void SVGSliderBase::restoreFineInterval()
{
    // Tests only that the property exists; after a negative step the interval is still the fine
    // one, so setting it again changes nothing.
    if (props().hasProperty(SliderKeys::step))
        setRange(getMinimum(), getMaximum(), fineInterval);
}

void SVGSliderBase::enableOnClick()
{
    auto* parent = getParentComponent();
    if (parent != nullptr && parent->isEnabled() && props().hasProperty(SliderKeys::clickEnable)
        && static_cast<bool>(props()[SliderKeys::clickEnable])
        && !static_cast<bool>(props().getProperty(sliderEnableKey, false)))
        props().setProperty(sliderEnableKey, true, nullptr);
}

void SVGSliderBase::labelMouseEvent(MouseAction action, const juce::MouseEvent& event)
{
    // The handlers work in the slider's own coordinates, so the label's position has to be
    // converted before the event is passed on.
    const auto local = event.getEventRelativeTo(this);
    switch (action)
    {
    case MouseAction::down: mouseDown(local); break;
    case MouseAction::drag: mouseDrag(local); break;
    case MouseAction::up: mouseUp(local); break;
    case MouseAction::enter: mouseEnter(local); break;
    case MouseAction::exit: mouseExit(local); break;
    }
}

bool SVGSliderBase::isMouseButtonDownOnSlider() const { return isMouseButtonDown(false); }

SVGLabel* SVGSliderBase::getPopupLabel() const { return popupButton != nullptr ? popupButton->getLabel() : nullptr; }

bool SVGSliderBase::isPopupBeingEdited() const
{
    const auto* label = getPopupLabel();
    return label != nullptr && label->isBeingEdited();
}

bool SVGSliderBase::takeOverPopupEdit()
{
    auto* label = getPopupLabel();
    if (!popupEditPending || label == nullptr)
        return false;
    // Cleared before the write, so one edit is taken over once. The write then moves the slider
    // through valueTreePropertyChanged. Callers should wait until the editor has closed, as
    // tickValuePopup does.
    popupEditPending = false;
    props().setProperty(value, label->SVGClass::properties[value], nullptr);
    return true;
}

StandardSlider::StandardSlider(const SVGManager& managerToUse,
                               const std::shared_ptr<juce::XmlElement>& templateDocument,
                               const juce::XmlElement* placingElement)
    : SVGSliderBase(managerToUse, templateDocument, placingElement)
{
    createHitArea(templateDocument);
}

void StandardSlider::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    SVGSliderBase::valueTreePropertyChanged(tree, name);
}
bool SVGSliderBase::beginTemplate(const std::shared_ptr<juce::XmlElement>& templateDocument)
{
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return false;
    }
    setTextBoxStyle(NoTextBox, false, 0, 0);
    return true;
}

// Gives no size when the template is null or its root is neither svg nor g. In the second case the
// properties have already been initialised again by then.
std::optional<juce::Point<int>>
SVGSliderBase::beginWholeTemplate(const std::shared_ptr<juce::XmlElement>& templateDocument,
                                  const juce::XmlElement* placingElement, const juce::String& keyword)
{
    if (!beginTemplate(templateDocument))
        return std::nullopt;
    // The construction defaults of the base ("value", "min", ...) gave way to its own; the ids' values come back.
    initialise(*this, *manager, templateDocument, placingElement);
    const auto tag = templateDocument->getTagNameWithoutNamespace();
    if (tag != "svg" && tag != "g")
        return std::nullopt;
    return takeWholeTemplateSize(*this, *manager, *templateDocument, props(), keyword);
}

void SVGSliderBase::tickValuePopup(bool isOverKeepsPopup)
{
    const bool mouseOver = isMouseOver(false);
    const bool hovered = mouseOver || varToBool(props()[Names::LedSlider::isOver]);
    if (hovered)
    {
        // Equality makes this fire once per hover, on the fifth call in a row. The count keeps
        // rising after that, so a popup hidden meanwhile is not reopened by hovering until the
        // pointer has left and come back.
        if (++hoverTicks == 5)
            showValuePopup();
    }
    else
    {
        hoverTicks = 0;
    }

    // An open editor keeps the popup as it is. On the first call after it closes, the typed value
    // is taken over and the popup is shown again with it.
    if (popupButton != nullptr && !isPopupBeingEdited())
    {
        if (takeOverPopupEdit())
            showValuePopup();
        // The isOver property can be true without the pointer being on this component, so the
        // caller chooses whether that alone keeps the popup open.
        const bool keptByHover = isOverKeepsPopup ? hovered : mouseOver;
        if (!popupShownByValueChange && !keptByHover && !isMouseButtonDownOnSlider())
            hideValuePopup();
    }
    // A value change therefore protects the popup for one call only; after that, hover or a held
    // button has to keep it.
    popupShownByValueChange = false;
}

bool SVGSliderBase::applyTrackColourKeys(const juce::Identifier& name, juce::Drawable* activeTrack,
                                         juce::Drawable* maskedTrack, juce::Drawable* thumb, juce::Drawable* background)
{
    using namespace Names::Addressing;
    bool matched = false;
    juce::Colour first, second;
    // Here the first colour of the pair is replaced by the second. The keys in the table below use
    // only the second colour and paint the whole drawable with it.
    if (isProperty(replaceColour, name) && colourPair(props()[replaceColour], first, second))
    {
        replaceDrawableColour(first, second, activeTrack);
        matched = true;
    }
    const std::pair<const juce::Identifier*, juce::Drawable*> recoloured[] = {
        { &replaceSliderMaskColour, maskedTrack },
        { &replaceSliderThumbColour, thumb },
        { &replaceSliderBackgroundColour, background },
    };
    for (const auto& [key, drawable] : recoloured)
        if (isProperty(*key, name) && colourPair(props()[*key], first, second))
        {
            if (drawable != nullptr)
                recolourDrawable(second, *drawable);
            // Set even when the drawable is null, since the key was recognised and its pair was
            // well formed.
            matched = true;
        }
    return matched;
}

void SVGSliderBase::drawTrackFill(juce::Graphics& g, juce::Drawable* activeTrack, juce::Drawable& maskedTrack) const
{
    // The active track needs hover and an enabled slider; in other cases, or when there is no such
    // drawable, the masked track is drawn.
    const bool active = activeTrack != nullptr && varToBool(props()[Names::LedSlider::isOver]) && isEnabled();
    (active ? *activeTrack : maskedTrack).drawAt(g, 0.0f, 0.0f, 1.0f);
}

bool SVGSliderBase::colourPair(const juce::var& value, juce::Colour& first, juce::Colour& second)
{
    const auto* array = value.getArray();
    // On anything but an array of two, both output colours keep their old values.
    if (array == nullptr || array->size() != 2)
        return false;
    // The text is read as hexadecimal with alpha first, so ff00ff00 is opaque green.
    first = juce::Colour::fromString(array->getReference(0).toString());
    second = juce::Colour::fromString(array->getReference(1).toString());
    return true;
}
} // namespace Orvane

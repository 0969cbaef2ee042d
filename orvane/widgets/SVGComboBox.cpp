/*
 * A drop-down box made of a button that shows the current choice and a popup that covers the whole
 * view root and holds the item list. Properties drive it: updateItems turns them into item
 * buttons, and the choice is kept as selectedIndex and selectedItem. Clicking the button opens or
 * closes the popup; clicking an item records it in pressedItem, and hidePopup later writes it to
 * the properties, which updates the button's label. Listeners may delete the box while it works,
 * so several methods hold a SafePointer to it and stop once it is gone.
 */
#include "orvane/widgets/SVGComboBox.h"

#include "orvane/foundation/DebugLog.h"
#include "orvane/foundation/NoteNames.h"
#include "orvane/svg/SVGControlTree.h"
#include "orvane/svg/SVGDocument.h"
#include "orvane/svg/SVGManager.h"
#include "orvane/svg/SVGNames.h"
#include "orvane/widgets/SVGLabel.h"

namespace Orvane
{
namespace
{
namespace ComboKeys = SVGNames::ComboBox;
namespace Layers = SVGNames::StateLayers;

const juce::Identifier comboClickKey{ "click" };
const juce::Identifier comboLabelKey{ "label" };
const juce::Identifier enableKey{ "enable" };
const juce::Identifier radioKey{ "radio" };
const juce::Identifier comboInfoKey{ "info" };
const juce::Identifier listenKey{ "listen" };
const juce::Identifier vScrollKey{ "vScroll" };
const juce::Identifier comboReplaceColourKey{ "replaceColour" };
const juce::Identifier textColourKey{ "textColour" };
const juce::Identifier visibleKey{ "visible" };
const juce::Identifier midiSourceKey{ "midiSource" };
const juce::Identifier midiValueKey{ "midiValue" };
const juce::Identifier absoluteURLKey{ "absoluteURL" };
const juce::Identifier cmdKey{ "cmd" };
const juce::Identifier modifiersKey{ "modifiers" };
const juce::Identifier toggleKey{ "toggle" };
const juce::Identifier spacingKey{ "spacing" };
const juce::Identifier horizontalKey{ "horizontal" };
const juce::Identifier hBarsKey{ "hBars" };
const juce::Identifier showUnderlayKey{ "showUnderlay" };

// Makes a new array on each call, so the box and its list do not share one.
juce::var twoTrues() { return juce::Array<juce::var>{ true, true }; }

int defaultScrollBarWidth(const juce::Component& component)
{
    return component.getLookAndFeel().getDefaultScrollbarWidth();
}
} // namespace

// Searches depth first: a child is compared before its own descendants, and the first match wins.
// A null component gives null.
juce::Component* findChildByComponentID(juce::Component* component, const juce::String& componentID)
{
    if (component == nullptr)
        return nullptr;
    for (auto* child : component->getChildren())
    {
        if (child->getComponentID() == componentID)
            return child;
        if (auto* found = findChildByComponentID(child, componentID))
            return found;
    }
    return nullptr;
}

SVGComboBox::FullScreenPopUp::FullScreenPopUp(const SVGManager& manager,
                                              const std::shared_ptr<juce::XmlElement>& templateDocument,
                                              const juce::XmlElement* placingElement, SVGComboBox* owner)
    : ownerBox(owner),
      itemList(manager, templateDocument, placingElement)
{
    itemList.setProperty(comboClickKey, twoTrues());
    itemList.setProperty(horizontalKey, false);
    itemList.setProperty(hBarsKey, false);
    itemList.setProperty(showUnderlayKey, true);
    addAndMakeVisible(itemList);
}

// Reached by clicks on the popup outside the list. The change message arrives later, after this
// mouse event, and changeListenerCallback then closes the popup.
void SVGComboBox::FullScreenPopUp::mouseDown(const juce::MouseEvent&) { sendChangeMessage(); }

SVGComboBox::SVGComboBox(const SVGManager& managerToUse, const std::shared_ptr<juce::XmlElement>& document,
                         const juce::XmlElement* placingElement)
    : SVGControl(managerToUse),
      templateDocument(document)
{
    // Without a document neither popup nor buttons are made, which is why methods such as resized
    // ask isUsable first.
    if (templateDocument == nullptr)
    {
        debugLog("Error: svgClassElement is required and must not be nullptr in this case");
        return;
    }

    initialise(*this, managerToUse, templateDocument, placingElement);

    popup = new FullScreenPopUp(managerToUse, templateDocument, placingElement, this);
    popup->addChangeListener(this);

    // Set without notifying this box, whose buttons do not exist yet; the valueTreePropertyChanged
    // call below applies the properties together.
    SVGClass::properties.setPropertyExcludingListener(this, comboClickKey, twoTrues(), nullptr);
    SVGClass::properties.setPropertyExcludingListener(this, ComboKeys::delay, 0.05, nullptr);
    SVGClass::properties.setPropertyExcludingListener(this, ComboKeys::forceUpdate, false, nullptr);
    SVGClass::properties.setPropertyExcludingListener(this, ComboKeys::forceSelectUpdate, false, nullptr);
    SVGClass::properties.setPropertyExcludingListener(this, ComboKeys::selectedIndex, 0, nullptr);

    // The buttons have to exist before the handler is called, since it puts texts and labels on
    // them.
    createItemButtons();
    attachSelectedItemButton();

    valueTreePropertyChanged(SVGClass::properties, {});
    createHitArea(templateDocument);
}

SVGComboBox::~SVGComboBox()
{
    // The popup becomes a child of the view root once opened, so it may already have been deleted
    // with it; the pointer is then null.
    if (auto* shown = popup.getComponent())
    {
        shown->removeChangeListener(this);
        delete shown;
    }
}

// Stops at the first missing item layer, leaving the remaining parts unmade. Missing frame layers
// are tolerated.
void SVGComboBox::createItemButtons()
{
    if (!extractSVGLayer(listItemDocument, *templateDocument, Layers::listItem))
    {
        debugLog("Error: 'item' is required and must not be nullptr in this case");
        return;
    }
    adoptLayerID(*listItemDocument, Layers::listItem);
    // Never shown itself: updateItems makes the list's buttons from it, and resized takes the row
    // size from it.
    listItemPrototype = std::make_unique<SVGButton>(*manager, listItemDocument, nullptr);

    if (!extractSVGLayer(selectedItemDocument, *templateDocument, Layers::selectedItem))
    {
        debugLog("Error: 'selectedItem' is required and must not be nullptr in this case");
        return;
    }
    adoptLayerID(*selectedItemDocument, Layers::selectedItem);
    selectedItemButton = std::make_unique<SVGButton>(*manager, selectedItemDocument, nullptr);

    const juce::String frameNames[] = { Layers::leftBorder,       Layers::rightBorder,      Layers::topBorder,
                                        Layers::bottomBorder,     Layers::topLeftCorner,    Layers::topRightCorner,
                                        Layers::bottomLeftCorner, Layers::bottomRightCorner };
    for (size_t i = 0; i < frameDrawables.size(); ++i)
    {
        auto drawable = manager->createLayerDrawable(*templateDocument, frameNames[i]);
        if (drawable == nullptr)
        {
            debugLog("Error: '" + frameNames[i] + "' is required and must not be nullptr in this case");
            drawable = std::make_unique<juce::DrawableRectangle>();
        }
        // Plain pointers are kept for measuring; attachSelectedItemButton hands the drawables to
        // the item list.
        frameDrawables[i] = drawable.release();
    }
}

void SVGComboBox::attachSelectedItemButton()
{
    if (!isUsable())
        return;

    addAndMakeVisible(*selectedItemButton);
    selectedItemButton->addListener(this);
    // The button's toggle state stands for "list open", and buttonClicked reads it to choose
    // between opening and closing.
    selectedItemButton->setClickingTogglesState(true);
    selectedItemButton->setToggleState(false, juce::dontSendNotification);
    // The box's own accessibility handler speaks for this button and includes its text.
    selectedItemButton->setAccessible(false);

    // left, right, top, bottom, top-left, top-right, bottom-left, bottom-right -> corners first, then edges
    const auto& f = frameDrawables;
    // The edges go in as top, left, right and bottom, which is not their order in the array.
    popup->itemList.setBorderComponents({ f[4], f[5], f[6], f[7], f[2], f[0], f[1], f[3] });
    resized();
}

// The text is kept because updateItems needs it again for buttons it creates later.
void SVGComboBox::setAccessibleDescription(const juce::String& description)
{
    accessibleDescription = description;
    for (auto* button : itemButtons)
        button->setDescription(description + " " + button->getButtonText());
}

void SVGComboBox::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& name)
{
    if (!isUsable())
        return;

    // Setting a property on a child can run listeners that delete this box, so it is tested before
    // the general handling below.
    const juce::Component::SafePointer<SVGComboBox> alive(this);
    if (tree == SVGClass::properties)
    {
        // Handled apart from the other keys: it makes a choice and is not passed on to
        // applyProperty.
        if (name == midiValueKey)
        {
            applyMidiValue();
            return;
        }
        // These keys rebuild the buttons; a new suffix only changes the texts of the buttons
        // already there.
        if (name.isNull() || name == ComboKeys::items || name == ComboKeys::itemsEnabled
            || name == ComboKeys::cellSpacing || name == ComboKeys::popupHOffset || name == ComboKeys::hAlign
            || name == ComboKeys::vAlign)
            updateItems(true);
        if (name == ComboKeys::suffix)
            updateItems(false);

        if (isProperty(ComboKeys::selectedItem, name))
            selectedItemButton->setProperty(comboLabelKey, SVGClass::properties[ComboKeys::selectedItem]);
        if (isProperty(ComboKeys::forceUpdate, name))
        {
            // A change there and back, so that the label's listeners hear the text again.
            const auto text = selectedItemButton->getButtonText();
            selectedItemButton->setProperty(comboLabelKey, text + ".");
            selectedItemButton->setProperty(comboLabelKey, text);
        }
        if (isProperty(listenKey, name))
            updatePropertyListeners();
        // This and the next copies happen only when the box has the property, so that otherwise
        // the value of the part itself stays.
        if (isProperty(vScrollKey, name) && SVGClass::properties.hasProperty(vScrollKey))
            popup->itemList.setProperty(vScrollKey, SVGClass::properties[vScrollKey]);
        if (isProperty(ComboKeys::hAlignLabel, name) && SVGClass::properties.hasProperty(ComboKeys::hAlignLabel))
            selectedItemButton->setProperty(ComboKeys::hAlignLabel, SVGClass::properties[ComboKeys::hAlignLabel]);
        if (isProperty(comboReplaceColourKey, name) && SVGClass::properties.hasProperty(comboReplaceColourKey))
            selectedItemButton->setProperty(comboReplaceColourKey, SVGClass::properties[comboReplaceColourKey]);
        if (isProperty(textColourKey, name) && SVGClass::properties.hasProperty(textColourKey))
            if (auto* label = selectedItemButton->getLabel())
                label->setProperty(textColourKey, SVGClass::properties[textColourKey]);

        if (alive == nullptr)
            return;
        applyProperty(*this, name, true);
    }

    if (varToBool(SVGClass::properties[ComboKeys::autoFit]))
        placeArrows();

    if ((name.isNull() || name == visibleKey) && varToBool(SVGClass::properties.getProperty(visibleKey, true)))
    {
        // Repaint the selected-item button in its current state once it shows again.
        juce::Component::SafePointer<SVGButton> button(selectedItemButton.get());
        // Runs later from the message loop, when the button may be gone. JUCE ignores a state
        // equal to the current one, hence the detour through another state.
        juce::MessageManager::callAsync([button] {
            if (button == nullptr)
                return;
            const auto state = button->getState();
            button->setState(juce::Button::buttonOver);
            button->setState(state);
        });
    }
}

// With rebuild, all item buttons are deleted and made anew; without it, the existing ones get new
// texts. Both ways read the placement settings, which resized uses when the list is next placed.
void SVGComboBox::updateItems(bool rebuild)
{
    popup->itemList.setProperty(spacingKey, SVGClass::properties.getProperty(ComboKeys::cellSpacing, 0));
    // The current values serve as defaults, so a property that is absent leaves its setting alone.
    popupHOffset = SVGClass::properties.getProperty(ComboKeys::popupHOffset, popupHOffset);
    popupHAlign = SVGClass::properties.getProperty(ComboKeys::hAlign, popupHAlign).toString();
    popupVAlign = SVGClass::properties.getProperty(ComboKeys::vAlign, popupVAlign).toString();
    popupPadding = SVGClass::properties.getProperty(ComboKeys::popupPadding, popupPadding);
    const auto suffix = SVGClass::properties[ComboKeys::suffix].toString();

    if (rebuild)
        itemButtons.clear();

    juce::StringArray texts;
    // An array gives one item per element; any other value that is present becomes a single item.
    const auto& items = SVGClass::properties[ComboKeys::items];
    if (auto* array = items.getArray())
        for (const auto& item : *array)
            texts.add(item.toString());
    else if (SVGClass::properties.hasProperty(ComboKeys::items))
        texts.add(items.toString());

    juce::Array<bool> enabledFlags;
    const auto& enabled = SVGClass::properties[ComboKeys::itemsEnabled];
    if (enabled.isBool())
        enabledFlags.add(static_cast<bool>(enabled));
    else if (auto* array = enabled.getArray())
        for (const auto& flag : *array)
            enabledFlags.add(varToBool(flag));

    // Appends numbered items after the listed ones: a count of 3 with an offset of 10 adds "11",
    // "12" and "13".
    if (SVGClass::properties.hasProperty(ComboKeys::autoFill))
    {
        const int count = SVGClass::properties[ComboKeys::autoFill];
        const int offset = SVGClass::properties.getProperty(ComboKeys::autoFillOffset, 0);
        for (int i = 1; i <= count; ++i)
            texts.add(juce::String(offset + i));
    }

    int n = texts.size();
    // Without a rebuild there may be more texts than buttons, and only existing buttons can be
    // relabelled.
    if (!rebuild)
        n = juce::jmin(n, itemButtons.size());
    // Also the smallest width an automatically sized list can get.
    widestItemWidth = 60;
    const bool autoResize = varToBool(SVGClass::properties[ComboKeys::autoResize]);

    for (int i = 0; i < n; ++i)
    {
        const auto label = texts[i] + suffix;
        SVGButton* button =
            rebuild ? new SVGButton(listItemPrototype.get(), *manager, listItemDocument) : itemButtons[i];
        button->setProperty(comboLabelKey, label);
        // Items beyond the end of the flags keep the enabled state they have.
        if (i < enabledFlags.size())
            button->setProperty(enableKey, enabledFlags[i]);
        if (rebuild)
        {
            // hidePopup reads this number back to fill selectedIndex.
            button->setProperty(ComboKeys::index, i);
            button->setProperty(radioKey, Layers::parentItemId);
            if (varToBool(SVGClass::properties[ComboKeys::useTextForInfo]))
                button->setProperty(comboInfoKey, texts[i]);
            button->setClickingTogglesState(true);
            button->addListener(this);
            itemButtons.add(button);
        }
        if (auto* itemLabel = button->getLabel(); autoResize && itemLabel != nullptr)
        {
            // Measured once, from the first button: a button 200 wide with a label of 150 and a
            // scroll bar of 8 gives 58. A text 120 wide then asks for an item width of 178.
            if (itemLabelPadding == 0)
                itemLabelPadding = button->getWidth() + defaultScrollBarWidth(*this) - itemLabel->getWidth();
            widestItemWidth = juce::jmax(
                widestItemWidth, juce::roundToInt(itemLabel->getFont().getStringWidthFloat(label)) + itemLabelPadding);
        }
    }

    if (rebuild)
    {
        juce::Array<juce::Component*> cells;
        for (auto* button : itemButtons)
        {
            // Done after the loop above because the description includes the button's text.
            button->setDescription(accessibleDescription + " " + button->getButtonText());
            cells.add(button);
        }
        popup->itemList.setCellComponents(cells);
    }

    // With fewer than two choices there is nothing to open, so the arrow is hidden.
    if (auto* arrow = findChildByComponentID(selectedItemButton.get(), Layers::normalArrow))
        arrow->setVisible(texts.size() >= 2);
}

// Finds the nearest SVG view above the box and remembers it. This can fail as long as the box has
// not been placed in one, so it is tried again at each opening.
bool SVGComboBox::findViewRoot()
{
    if (viewRoot != nullptr)
        return true;
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (isSVGBaseComponent(parent))
        {
            viewRoot = parent;
            measureBoundsInRoot();
            return true;
        }
    return false;
}

// The popup covers the root from its origin, so the list is placed in root coordinates and not in
// those of the box's parent.
void SVGComboBox::measureBoundsInRoot()
{
    const auto position = getPositionInSVGBase(*this);
    boundsInRoot = { position.x, position.y, getWidth(), getHeight() };
}

// Opens the list in a fixed order: find the root, announce the opening, attach the popup, place
// the list, then mark and scroll to the choice.
void SVGComboBox::showPopup()
{
    if (!isUsable())
        return;
    // Has to be read before findViewRoot, which sets viewRoot.
    const bool firstOpening = viewRoot == nullptr;
    if (!findViewRoot())
    {
        debugLog("Error: a ComboBox needs an SVG view root above it to open its list");
        // The click has already switched the button on; this takes it back, since no list opened.
        selectedItemButton->setToggleState(false, juce::dontSendNotification);
        return;
    }

    const juce::Component::SafePointer<SVGComboBox> alive(this);
    // Whoever receives the command may delete the box, so it is checked before going on.
    sendToggleCommand(true);
    if (alive == nullptr)
        return;

    auto tree = getControlTree();
    // The popup is attached once and afterwards only shown and hidden.
    if (firstOpening)
    {
        viewRoot->addAndMakeVisible(*popup);
        popup->setBounds(0, 0, viewRoot->getWidth(), viewRoot->getHeight());
        if (tree != nullptr)
            tree->registerComponentTree(&popup->itemList);
    }

    // Places the list, which resized can do only once the root is known.
    resized();
    popup->setVisible(true);
    popup->toFront(false);

    auto& list = popup->itemList;
    if (SVGClass::properties.hasProperty(ComboKeys::scrollColour))
    {
        const auto colour = manager->parseColour(SVGClass::properties[ComboKeys::scrollColour].toString());
        list.setColour(juce::ScrollBar::backgroundColourId, colour);
        popup->setColour(juce::ScrollBar::backgroundColourId, colour);
        popup->setColour(juce::ScrollBar::thumbColourId, colour.darker(0.4f));
    }
    if (SVGClass::properties.hasProperty(ComboKeys::scrollThumbColour))
        list.setColour(juce::ScrollBar::thumbColourId,
                       manager->parseColour(SVGClass::properties[ComboKeys::scrollThumbColour].toString()));

    updateItemToggles();

    if (tree != nullptr)
    {
        const auto source = SVGClass::properties[midiSourceKey].toString();
        if (source.isNotEmpty())
        {
            // The mode tells applyMidiValue how to read the number; any other source gives -1 and
            // takes no MIDI focus.
            midiSourceMode = source == "note" ? 0 : source == "ccNumber" ? 1 : source == "ccValue" ? 2 : -1;
            // Resetting to -1 makes the next incoming value count as a change even if it equals
            // the previous one. applyMidiValue ignores negative values.
            setProperty(midiValueKey, -1);
            if (alive == nullptr)
                return;
            if (midiSourceMode != -1)
                tree->setMidiFocusURL(SVGClass::properties[absoluteURLKey].toString());
        }
    }

    if (SVGClass::properties.hasProperty(ComboKeys::selectedIndex))
        list.scrollToCell(SVGClass::properties[ComboKeys::selectedIndex], 0.0f);
}

// Marks items by comparing texts, so items with the same text are marked together.
void SVGComboBox::updateItemToggles()
{
    const auto selected = SVGClass::properties[ComboKeys::selectedItem].toString();
    for (auto* button : itemButtons)
        button->setToggleState(button->getButtonText() == selected, juce::dontSendNotification);
}

void SVGComboBox::buttonClicked(juce::Button* button)
{
    if (!isUsable())
        return;
    if (button == selectedItemButton.get())
    {
        // The click has already flipped the toggle state, so "on" means the list should open now.
        if (button->getToggleState())
            showPopup();
        else
            hidePopup();
        return;
    }

    auto* item = dynamic_cast<SVGButton*>(button);
    if (item == nullptr || !itemButtons.contains(item))
        return;

    // Remembered for hidePopup, which takes the text and index of the choice from it.
    pressedItem = item;
    pressedItemState = item->getState();
    const auto text = item->getButtonText();
    for (auto* each : itemButtons)
        each->setToggleState(each->getButtonText() == text, juce::dontSendNotification);
    // While this is set, releasing the button does not close the list; the delayed call below
    // does.
    choicePending = true;

    const double delaySeconds = SVGClass::properties[ComboKeys::delay];
    const juce::Component::SafePointer<SVGComboBox> box(this);
    const juce::Component::SafePointer<juce::Button> pressed(item);
    // The delay of 0.05 s becomes 50 ms, the added 0.5 rounding to the nearest millisecond. Box
    // and item may both be deleted meanwhile, so they are held through safe pointers. If the item
    // is still held down, the list stays open and buttonStateChanged closes it on release.
    manager->callAfterDelay(static_cast<int>(delaySeconds * 1000.0 + 0.5), [box, pressed] {
        if (box == nullptr)
            return;
        box->choicePending = false;
        if (pressed != nullptr && pressed->getState() != juce::Button::buttonDown)
            box->hidePopup();
    });

    if (SVGClass::properties.hasProperty(cmdKey))
        sendCommand(text);
}

// Follows the pressed item from down to its next state. Once the delay has passed, the release
// decides whether the choice is taken or cancelled.
void SVGComboBox::buttonStateChanged(juce::Button* button)
{
    if (button != nullptr && button == pressedItem.get())
    {
        const int previous = pressedItemState;
        const int state = button->getState();
        pressedItemState = state;
        if (previous == juce::Button::buttonDown && state != juce::Button::buttonDown && !choicePending)
        {
            if (state == juce::Button::buttonOver)
                hidePopup(); // released on the item
            else
            {
                // Released elsewhere: the choice is cancelled and the list stays open.
                updateItemToggles();
                // Forgotten, so that a later hidePopup does not write the cancelled choice.
                pressedItem = nullptr;
            }
        }
    }
    if (varToBool(SVGClass::properties[ComboKeys::autoFit]))
        placeArrows();
}

// Writes the pressed item, if there is one, to the properties and then closes the list. Without a
// pressed item the selection stays as it was.
void SVGComboBox::hidePopup()
{
    if (!isUsable())
        return;

    juce::String text;
    int index = 0;
    if (auto* item = dynamic_cast<SVGButton*>(pressedItem.get()))
    {
        text = item->SVGClass::properties[comboLabelKey].toString();
        index = item->SVGClass::properties[ComboKeys::index];
    }
    // Cleared before any listener runs, so a nested call from one of them does not write the
    // choice again.
    pressedItem = nullptr;

    const juce::Component::SafePointer<SVGComboBox> alive(this);
    if (text.isNotEmpty())
    {
        // A listener of these keys may delete the combo box.
        auto tree = SVGClass::properties;
        // Compared before writing, because a ValueTree does not notify when the value stays the
        // same; forceSelectUpdate then sends the message by hand. The index is written first, so a
        // listener of selectedItem already finds the matching index.
        const bool same = tree[ComboKeys::selectedItem].toString() == text;
        tree.setProperty(ComboKeys::selectedIndex, index, nullptr);
        if (alive == nullptr)
            return;
        tree.setProperty(ComboKeys::selectedItem, text, nullptr);
        if (alive == nullptr)
            return;
        if (same && varToBool(tree[ComboKeys::forceSelectUpdate]))
            tree.sendPropertyChangeMessage(ComboKeys::selectedItem);
        if (alive == nullptr)
            return;
    }

    popup->setVisible(false);
    selectedItemButton->setToggleState(false, juce::dontSendNotification);
    if (auto tree = getControlTree())
        tree->setMidiFocusURL({});
    if (varToBool(SVGClass::properties[ComboKeys::autoFit]))
        placeArrows();
    // Sent last, as its receiver may delete the box and no step follows that would use it.
    sendToggleCommand(false);
}

void SVGComboBox::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (!isUsable() || source != popup.getComponent())
        return;
    selectedItemButton->setToggleState(false, juce::dontSendNotification);
    hidePopup();
}

// Tells the command's receiver whether the list opens or closes, along with the button's
// modifiers. Does nothing for a box without a command. The var keeps the object alive by reference
// counting.
void SVGComboBox::sendToggleCommand(bool toggle)
{
    if (!SVGClass::properties.hasProperty(cmdKey))
        return;
    auto* object = new juce::DynamicObject();
    object->setProperty(modifiersKey, selectedItemButton->SVGClass::properties[modifiersKey]);
    object->setProperty(toggleKey, toggle);
    sendCommand(juce::var(object));
}

// Turns an incoming MIDI number into a choice and closes the list. In modes 1 and 2 the number
// itself is the item text, so 64 selects "64"; in mode 0 it is turned into a note name, which
// depends on the tree's middleCIsC4.
void SVGComboBox::applyMidiValue()
{
    const int value = SVGClass::properties[midiValueKey];
    auto tree = getControlTree();
    if (value < 0 || tree == nullptr)
        return;
    if (midiSourceMode == 1 || midiSourceMode == 2)
        setProperty(ComboKeys::selectedItem, value);
    else if (midiSourceMode == 0)
        setProperty(ComboKeys::selectedItem, noteNumberToName(value, tree->middleCIsC4));
    updateItemToggles();
    hidePopup();
}

void SVGComboBox::placeArrows()
{
    if (!isUsable() || !varToBool(SVGClass::properties[ComboKeys::autoFit]))
        return;
    auto* label = selectedItemButton->getLabel();
    if (label == nullptr)
        return;
    // Continuing the widths 178, 58 and 8 from updateItems, the label becomes 128 wide, the text
    // plus a scroll bar, and the arrow goes to x 158.
    label->setSize(widestItemWidth - itemLabelPadding + defaultScrollBarWidth(*this), label->getHeight());
    int arrowX = label->getWidth() + 30;
    // One particular box measures its arrow from the button's right edge instead: a button 400
    // wide puts it at 105.
    if (varToBool(SVGClass::properties[ComboKeys::fixedArrow]) && getComponentID() == "productModeComboBox")
        arrowX = selectedItemButton->getWidth() - 295;
    // The arrows of all three states get the same x, so the arrow does not jump when the state
    // changes.
    for (const auto& name : { Layers::normalArrow, Layers::overArrow, Layers::downArrow })
        if (auto* arrow = findChildByComponentID(selectedItemButton.get(), name))
            arrow->setTopLeftPosition(arrowX, arrow->getY());
}

// Only the stored position is refreshed here; the list itself is placed by resized, which
// showPopup calls at each opening.
void SVGComboBox::moved()
{
    if (viewRoot != nullptr)
        measureBoundsInRoot();
}

// Places the button inside the box and, once the box has been opened, the list inside the root. An
// alignment that is none of the known words leaves the position unchanged.
void SVGComboBox::resized()
{
    if (!isUsable())
        return;
    if (viewRoot != nullptr)
        measureBoundsInRoot();

    auto& s = *selectedItemButton;
    const int width = getWidth();
    if (popupHAlign == "left")
        s.setTopLeftPosition(0, 0);
    else if (popupHAlign == "centre")
        s.setTopLeftPosition(width / 2 - s.getWidth() / 2, 0);
    else if (popupHAlign == "right")
        s.setTopLeftPosition(width - s.getWidth(), 0);

    if (viewRoot != nullptr)
    {
        auto& list = popup->itemList;
        const auto& frame = frameDrawables;
        const int rootWidth = viewRoot->getWidth();
        const int rootHeight = viewRoot->getHeight();
        const int x0 = boundsInRoot.getX();
        const int y0 = boundsInRoot.getY();
        const int w0 = boundsInRoot.getWidth();

        int w = listItemPrototype->getWidth();
        if (varToBool(SVGClass::properties[ComboKeys::autoResize]))
            w = widestItemWidth;
        // An item 200 wide with two borders of 8 gives 226, limited to the width of the root.
        const int listWidth = juce::jmin(w + frame[0]->getWidth() + frame[1]->getWidth() + 10, rootWidth);
        // Ten rows of 24 with borders of 6 above and below give 252.
        int listHeight =
            listItemPrototype->getHeight() * itemButtons.size() + frame[2]->getHeight() + frame[3]->getHeight();

        // Stays -1 for an unknown alignment, meaning no height limit.
        int available = -1;
        if (popupVAlign == "top")
            available = rootHeight;
        else if (popupVAlign == "bottom")
            available = s.getHeight() + y0;
        else if (popupVAlign == "middle")
        {
            const int m = s.getHeight() / 2 + y0;
            // A centred list can extend only as far as the nearer edge allows on both sides. In a
            // root 600 high, a button 40 high at y 500 has its middle at 520, so 80 is left below
            // and the list may be 160 high, less the padding.
            available = 2 * juce::jmin(rootHeight - m, m);
        }
        if (available >= 0)
            listHeight = juce::jmin(listHeight, available - popupPadding);
        list.setSize(listWidth, listHeight);

        int x = 0;
        if (popupHAlign == "left")
            x = popupHOffset + x0;
        else if (popupHAlign == "centre")
            x = x0 + w0 / 2 - listWidth / 2 + popupHOffset;
        else if (popupHAlign == "right")
            x = x0 - listWidth + w0 + popupHOffset;
        // The right limit is applied second and wins when a wide list cannot keep the padding on
        // both sides.
        x = juce::jmax(x, popupPadding);
        x = juce::jmin(x, rootWidth - listWidth - popupPadding);

        int y = list.getY();
        if (popupVAlign == "middle")
            y = y0 + s.getHeight() / 2 - listHeight / 2;
        else if (popupVAlign == "bottom")
            y = y0 - listHeight + s.getHeight();
        else if (popupVAlign == "top")
            y = y0 + listHeight <= rootHeight ? y0 : rootHeight - listHeight;
        list.setTopLeftPosition(x, y);
    }

    // A box without a size takes over the button's bounds, which runs this method again with the
    // new size.
    if (getWidth() == 0 || getHeight() == 0)
        setBounds(s.getBounds());
}

std::unique_ptr<juce::AccessibilityHandler> SVGComboBox::createAccessibilityHandler()
{
    return std::make_unique<SVGComboBoxAccessibilityHandler>(*this);
}

namespace
{
juce::AccessibilityActions comboBoxActions(SVGComboBox& box)
{
    // The actions may be called after the box is deleted, so they hold a safe pointer.
    juce::Component::SafePointer<SVGComboBox> safe(&box);
    auto open = [safe] {
        if (safe != nullptr)
            safe->showPopup();
    };
    return juce::AccessibilityActions()
        .addAction(juce::AccessibilityActionType::press, open)
        .addAction(juce::AccessibilityActionType::showMenu, open);
}
} // namespace

SVGComboBoxAccessibilityHandler::SVGComboBoxAccessibilityHandler(SVGComboBox& box)
    : juce::AccessibilityHandler(box, juce::AccessibilityRole::comboBox, comboBoxActions(box)),
      comboBox(box)
{}

juce::String SVGComboBoxAccessibilityHandler::getTitle() const
{
    auto title = comboBox.getTitle();
    // A title of "Filter" with "Low" chosen reads "Filter selected Low". The button is missing if
    // the box could not be set up.
    if (comboBox.selectedItemButton != nullptr)
        title << " selected " << comboBox.selectedItemButton->getButtonText();
    return title;
}

juce::AccessibleState SVGComboBoxAccessibilityHandler::getCurrentState() const
{
    // Marked expandable in both cases, so a screen reader can tell a closed list from a control
    // that has none.
    auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
    return comboBox.isPopupShowing() ? state.withExpanded() : state.withCollapsed();
}
} // namespace Orvane

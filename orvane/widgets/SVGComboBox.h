#pragma once

#include "orvane/svg/SVGControl.h"
#include "orvane/widgets/SVGButton.h"
#include "orvane/widgets/SVGFlexBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Orvane
{
// The first descendant of the component (depth first, in child order) whose component ID is the text; null
// when there is none.
juce::Component* findChildByComponentID(juce::Component* component, const juce::String& componentID);

// The drop-down chooser: the template's "selectedItem" layer is the button that shows the current choice,
// "listItem" the prototype of one button per item, and eight frame layers border the list. Clicking the
// selected-item button opens a transparent pop-up over the whole view holding the item list; choosing an item
// writes "selectedIndex" and then "selectedItem" after the "delay", or at once when the press is released on
// the item. A combo box without both button layers stays inert; its list opens only inside a view root.
class SVGComboBox : public SVGControl,
                    public juce::Component,
                    public juce::ChangeListener,
                    public juce::Button::Listener
{
public:
    static constexpr const char* classKeyword = "ComboBox";

    // Covers the whole view root; a mouse-down that misses the list sends a change message.
    class FullScreenPopUp : public juce::Component, public juce::ChangeBroadcaster
    {
    public:
        FullScreenPopUp(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                        const juce::XmlElement* placingElement, SVGComboBox* owner);

        void mouseDown(const juce::MouseEvent& event) override;

        juce::Component::SafePointer<SVGComboBox> ownerBox;
        SVGFlexBox itemList;
    };

    SVGComboBox(const SVGManager& manager, const std::shared_ptr<juce::XmlElement>& templateDocument,
                const juce::XmlElement* placingElement);
    ~SVGComboBox() override;

    // Every item button (also those built later) is described by the text, a space and its own text.
    void setAccessibleDescription(const juce::String& description);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void moved() override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void showPopup();
    void hidePopup();
    bool isPopupShowing() const { return popup != nullptr && popup->isVisible(); }

    juce::Component::SafePointer<FullScreenPopUp> popup;
    int popupHOffset = 0;
    juce::String popupHAlign{ "left" };
    juce::String popupVAlign{ "top" };
    int popupPadding = 0;
    int widestItemWidth = 60;
    int itemLabelPadding = 0;
    juce::Component* viewRoot = nullptr;
    juce::Rectangle<int> boundsInRoot;
    std::shared_ptr<juce::XmlElement> templateDocument;
    std::shared_ptr<juce::XmlElement> listItemDocument;
    std::shared_ptr<juce::XmlElement> selectedItemDocument;
    std::unique_ptr<SVGButton> listItemPrototype;
    std::unique_ptr<SVGButton> selectedItemButton;
    // leftBorder, rightBorder, topBorder, bottomBorder, topLeftCorner, topRightCorner, bottomLeftCorner,
    // bottomRightCorner; handed over to the list, which owns them.
    std::array<juce::Component*, 8> frameDrawables{};
    juce::Array<SVGButton*> itemButtons;
    juce::WeakReference<juce::Component> pressedItem;
    int pressedItemState = juce::Button::buttonNormal;
    bool choicePending = false;
    juce::String accessibleDescription;
    int midiSourceMode = -1;

private:
    bool isUsable() const { return listItemPrototype != nullptr && selectedItemButton != nullptr; }
    void createItemButtons();
    void attachSelectedItemButton();
    void updateItems(bool rebuild);
    void updateItemToggles();
    void placeArrows();
    void applyMidiValue();
    void sendToggleCommand(bool toggle);
    void measureBoundsInRoot();
    bool findViewRoot();
};

class SVGComboBoxAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit SVGComboBoxAccessibilityHandler(SVGComboBox& box);

    juce::String getTitle() const override;
    juce::AccessibleState getCurrentState() const override;

private:
    SVGComboBox& comboBox;
};
} // namespace Orvane

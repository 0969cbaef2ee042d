/*
 * Lets assistive technology and the keyboard open a label's editor by sending the label a
 * synthetic mouse click. The handler registers itself as a key listener for its whole lifetime,
 * offers a press action when the label is editable, and turns space and return into the same click
 * through simulateClick.
 */
#include "app/screens/CustomLabelAccessibilityHandler.h"

#include <chrono>
#include <thread>

namespace Accessibility
{
void simulateClick(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;

    // The peer takes positions relative to its own component, hence the conversion. An origin of
    // (100, 50) and a size of 80 by 21 give the centre (140, 60), since the halves are whole
    // numbers.
    const auto origin = peer->getComponent().getLocalPoint(&component, juce::Point<int>());
    const juce::Point<int> centre(origin.x + component.getWidth() / 2, origin.y + component.getHeight() / 2);
    const auto position = centre.toFloat();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;

    peer->handleMouseEvent(mouse, position, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
    // The release must not carry the press's time stamp, or the pair is not seen as a click.
    std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000));
    // Empty modifiers mean that no button is held any more, which makes this event the release.
    peer->handleMouseEvent(mouse, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

// The base class is built before the label member, so the actions come from a static method given
// the parameter. They are worked out once here, while keyPressed checks editability anew for each
// key.
CustomLabelAccessibilityHandler::CustomLabelAccessibilityHandler(juce::Label& labelToUse, const juce::String& titleText)
    : juce::AccessibilityHandler(labelToUse, juce::AccessibilityRole::staticText, getAccessibilityActions(labelToUse)),
      label(labelToUse),
      title(titleText)
{
    label.addKeyListener(this);
}

CustomLabelAccessibilityHandler::~CustomLabelAccessibilityHandler()
{
    // The label owns its handler and still holds its listener list while it deletes it.
    label.removeKeyListener(this);
}

juce::String CustomLabelAccessibilityHandler::getDescription() const { return label.getDescription(); }

juce::String CustomLabelAccessibilityHandler::getHelp() const { return label.getHelpText(); }

bool CustomLabelAccessibilityHandler::isEditable(const juce::Label& label)
{
    return label.isEditableOnSingleClick() || label.isEditableOnDoubleClick();
}

juce::AccessibilityActions CustomLabelAccessibilityHandler::getAccessibilityActions(juce::Label& label)
{
    if (!isEditable(label))
        return {};
    // The action keeps a reference to the label, so it must not outlive it.
    return juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [&label] {
        label.showEditor();
        simulateClick(label);
    });
}

bool CustomLabelAccessibilityHandler::keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent)
{
    const int code = key.getKeyCode();
    if (originatingComponent == &label && isEditable(label) && hasFocus(true)
        && (code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey))
        simulateClick(label);
    // The label still gets the key.
    return false;
}
} // namespace Accessibility

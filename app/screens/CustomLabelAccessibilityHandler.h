#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Accessibility
{
// Presses the component as a pointer would: a left-button press and, a millisecond later, its release, both at
// the component's centre and sent through its window, so the component reacts exactly as to a real click.
// Nothing happens for a component that is not on screen.
void simulateClick(juce::Component& component);

// The accessibility handler of an editable text field: a fixed title in place of the field's text (so a
// password field never speaks what was typed, and an empty field still says what it is for) and a press action
// that opens the editor. It also listens to the label's keys, so that space or return on the focused field opens
// the editor as well, as a screen-reader user expects of a text field.
class CustomLabelAccessibilityHandler : public juce::AccessibilityHandler, public juce::KeyListener
{
public:
    CustomLabelAccessibilityHandler(juce::Label& label, const juce::String& title);
    ~CustomLabelAccessibilityHandler() override;

    juce::String getTitle() const override { return title; }
    juce::String getDescription() const override;
    juce::String getHelp() const override;

    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

    // A press for an editable label, nothing for one that is not.
    static juce::AccessibilityActions getAccessibilityActions(juce::Label& label);

private:
    static bool isEditable(const juce::Label& label);

    juce::Label& label;
    const juce::String title;
};
} // namespace Accessibility

/*
 * Gives a label its accessibility handler: the role, the actions and the text value are set up
 * once in the constructor, while text and state are read from the label at each query.
 */
#include "orvane/widgets/LabelAccessibilityWrapper.h"

namespace Orvane
{
namespace
{
class LabelText : public juce::AccessibilityTextValueInterface
{
public:
    explicit LabelText(juce::Label& labelToRead) : label(labelToRead) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return label.getText(); }
    // Does nothing, in keeping with isReadOnly.
    void setValueAsString(const juce::String&) override {}

private:
    juce::Label& label;
};

juce::AccessibilityActions actionsFor(juce::Label& label)
{
    // Checked when the handler is built, so a label made editable later has no press action until
    // it gets a new handler.
    if (!label.isEditable())
        return {};
    return juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press,
                                                  [&label] { label.showEditor(); });
}
} // namespace

LabelAccessibilityHandler::LabelAccessibilityHandler(juce::Label& labelToWrap)
    : juce::AccessibilityHandler(
        labelToWrap, labelToWrap.isEditable() ? juce::AccessibilityRole::editableText : juce::AccessibilityRole::label,
        actionsFor(labelToWrap), { std::make_unique<LabelText>(labelToWrap) }),
      label(labelToWrap)
{}

juce::AccessibleState LabelAccessibilityHandler::getCurrentState() const
{
    if (label.isBeingEdited())
        return {}; // the focus goes on to the editor
    return juce::AccessibilityHandler::getCurrentState();
}
} // namespace Orvane

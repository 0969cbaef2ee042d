/*
 * Stateless helpers that turn paths, amounts and percentages into what an admin screen shows, and
 * recolour an editor used as a log.
 */
#include "app/admin/AdminOutput.h"

#include "orvane/widgets/SVGCodeEditor.h"

namespace AdminOutput
{
juce::String folderCaption(const juce::String& path, const juce::String& placeholder)
{
    if (path.isEmpty())
        return placeholder;
    // "/a/b/" loses its last slash and gives "b". A lone "/" is kept whole; nothing follows its
    // slash, so the fallback below returns "/" itself.
    const auto trimmed = path.length() > 1 && path.endsWithChar('/') ? path.dropLastCharacters(1) : path;
    const auto name = trimmed.fromLastOccurrenceOf("/", false, false);
    return name.isNotEmpty() ? name : trimmed;
}

double fraction(double done, double total)
{
    // Negated so that a NaN total also takes this branch, as a negative one does; fraction(1, 4)
    // goes on to give 0.25.
    if (!(total > 0.0))
        return 1.0;
    return done / total;
}

juce::String percentText(double percent) { return juce::String(percent, 2); }
void darkenLogPane(Orvane::SVGCodeEditor* pane)
{
    if (pane == nullptr || pane->editor == nullptr)
        return;
    auto& editor = *pane->editor;
    editor.setColour(juce::CodeEditorComponent::backgroundColourId, juce::Colour(0xff121212));
    editor.setColour(juce::CodeEditorComponent::defaultTextColourId, juce::Colour(0xffe6e6e6));
    editor.setColour(juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour(0xff1a1a1a));
    editor.setColour(juce::CodeEditorComponent::lineNumberTextId, juce::Colour(0xff9a9a9a));
    editor.setColour(juce::CodeEditorComponent::highlightColourId, juce::Colour(0xff3a5a80));
    editor.setColour(juce::CaretComponent::caretColourId, juce::Colour(0xffe6e6e6));
    editor.setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff6b6b6b));
}
} // namespace AdminOutput

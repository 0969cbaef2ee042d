#pragma once

#include <juce_core/juce_core.h>

// The HTML that the dialogues and the consent screen show in their message controls.
namespace DialogueText
{
// One paragraph per line of the text ("\n" separates lines; empty lines are kept), each wrapped in a link to the
// target when one is given. The text is taken as HTML: the application's own texts carry "<br>" and links.
juce::String messageHtml(const juce::String& text, const juce::String& link = {});

// The text with &, <, > and " written as entities, so that text from outside the application (store replies,
// exception texts, paths) shows literally and cannot add markup or break the document.
juce::String escapeHtml(const juce::String& text);

// messageHtml of the escaped text and link.
juce::String plainMessageHtml(const juce::String& text, const juce::String& link = {});
} // namespace DialogueText

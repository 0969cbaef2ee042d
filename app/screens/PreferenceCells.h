#pragma once

#include <juce_core/juce_core.h>

// The cell-data objects of the settings pages: each names the row document to build ("genre"), the row id the
// page area gives the cell ("componentID") and the property changes for the row's controls ("targets"). Texts
// arrive already localised.
namespace PreferenceCells
{
// A row with a title, a subtitle and a toggle switch in the given state.
juce::var makeToggleCell(const juce::String& id, const juce::String& title, const juce::String& subtitle, bool state);
// A row that only shows a title and a text.
juce::var makeInfoCell(const juce::String& id, const juce::String& title, const juce::String& text);
// A row with a title, a subtitle and a text button; the subtitle becomes editable on a single click when asked.
juce::var makeButtonCell(const juce::String& id, const juce::String& title, const juce::String& subtitle,
                         const juce::String& buttonText, bool editableSubtitle);
// A folder row: a folder chooser with a DEFAULT button when browsable; otherwise the chooser is disabled and the
// DEFAULT button hidden.
juce::var makePathCell(const juce::String& id, const juce::String& title, const juce::String& subtitle,
                       const juce::String& path, bool browsable);
// One button of the section column; the buttons share one radio group, so one of them is on.
juce::var makeSectionButtonCell(const juce::String& title, int tag);
// The about text: the embedded "AboutText_html" headed by the product name and version. Without the document
// the cell carries no targets.
juce::var makeAboutCell();
// The same over the given document (null or a size of 0 or less: no document).
juce::var makeAboutCell(const char* document, int size);

// Every "<html>" of the document becomes "<html>", the product name, " version ", the version and two line
// breaks; empty when there is no document.
juce::String makeAboutHtml(const char* document, int size);
} // namespace PreferenceCells

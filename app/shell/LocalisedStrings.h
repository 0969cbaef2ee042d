#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The table of every visible text, by key, read from the embedded "QWLocalStrings.csv". Each line that holds a
// comma is an entry: the key is the text before the first comma, the text everything after it, untrimmed and
// unquoted; other lines (the section banners, blank lines) are ignored, and a key given twice keeps its last
// text. A lookup of a missing key gives the key itself, so a screen never shows an empty text because of a
// missing entry. Texts may hold the placeholders "{{0}}", "{{1}}", ... that the caller fills.
// Built once with the application context; read-only afterwards (message thread).
class LocalisedStrings
{
public:
    // The embedded table.
    LocalisedStrings();
    // A table read from the given bytes instead of the embedded one.
    LocalisedStrings(const char* data, size_t size);

    // Reads the embedded table into this one.
    void load();

    // The text of the key (also when that text is empty); the key itself when the table has none.
    juce::String getString(const juce::String& key) const;
    // The text of the key (or the key) with "{{i}}" replaced by arguments[i] for i = 0 .. count - 1 in turn, so
    // an argument that holds a later placeholder is filled too. A missing or empty text gives the key. Counts
    // beyond the arguments given are cut to them.
    juce::String getString(const juce::String& key, const juce::StringArray& arguments, int count) const;

private:
    void load(const char* data, size_t size);
    void addLine(const char* line, size_t length, int lineNumber);

    juce::HashMap<juce::String, juce::String> strings{ 101 };
};

#include "app/shell/LocalisedStrings.h"

#include "BinaryData.h"

#include <spdlog/spdlog.h>

#include <cstring>

LocalisedStrings::LocalisedStrings() { load(); }

LocalisedStrings::LocalisedStrings(const char* data, size_t size) { load(data, size); }

void LocalisedStrings::load()
{
    load(BinaryData::QWLocalStrings_csv, static_cast<size_t>(BinaryData::QWLocalStrings_csvSize));
}

// Lines end at a line feed, a carriage return and line feed, or a lone carriage return; a zero byte ends the
// text, as it ends a framework string.
void LocalisedStrings::load(const char* data, size_t size)
{
    if (data == nullptr)
        return;
    const char* end = data + size;
    if (const void* zero = std::memchr(data, 0, size))
        end = static_cast<const char*>(zero);

    int lineNumber = 0;
    for (const char* line = data; line < end;)
    {
        const char* lineEnd = line;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        addLine(line, static_cast<size_t>(lineEnd - line), ++lineNumber);
        line = lineEnd;
        if (line < end && *line == '\r' && line + 1 < end && line[1] == '\n')
            line += 2;
        else if (line < end)
            ++line;
    }
}

void LocalisedStrings::addLine(const char* line, size_t length, int lineNumber)
{
    // A line that is not UTF-8 would make the framework read past its end; it is left out, not guessed at.
    if (!juce::CharPointer_UTF8::isValidString(line, static_cast<int>(length)))
    {
        spdlog::error("String table line {} is not valid UTF-8; skipped", lineNumber);
        return;
    }
    const auto text = juce::String::fromUTF8(line, static_cast<int>(length));
    const int comma = text.indexOfChar(',');
    if (comma >= 0)
        strings.set(text.substring(0, comma), text.substring(comma + 1));
}

juce::String LocalisedStrings::getString(const juce::String& key) const
{
    return strings.contains(key) ? strings[key] : key;
}

juce::String LocalisedStrings::getString(const juce::String& key, const juce::StringArray& arguments, int count) const
{
    auto text = getString(key);
    if (text.isEmpty())
        return key;
    const int used = juce::jlimit(0, arguments.size(), count);
    for (int i = 0; i < used; ++i)
        text = text.replace("{{" + juce::String(i) + "}}", arguments[i]);
    return text;
}

#include "app/admin/AdminOutput.h"

namespace AdminOutput
{
juce::String folderCaption(const juce::String& path, const juce::String& placeholder)
{
    if (path.isEmpty())
        return placeholder;
    const auto trimmed = path.length() > 1 && path.endsWithChar('/') ? path.dropLastCharacters(1) : path;
    const auto name = trimmed.fromLastOccurrenceOf("/", false, false);
    return name.isNotEmpty() ? name : trimmed;
}

double fraction(double done, double total)
{
    if (!(total > 0.0))
        return 1.0;
    return done / total;
}

juce::String percentText(double percent)
{
    return juce::String(percent, 2);
}
} // namespace AdminOutput

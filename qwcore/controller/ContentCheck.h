#pragma once

#include <juce_core/juce_core.h>

namespace qwcore
{
// Whether one content file of a library ("*.z*", "*.upreset") can still be read: a readable archive, a
// JSON document, an XML document or a tree in the framework's binary ValueTree form. The check is lenient on
// purpose: a repair trashes the folders in which no file passes, and user presets kept in any of these forms
// must survive it.
bool isReadableContentFile(const juce::File& file);
} // namespace qwcore

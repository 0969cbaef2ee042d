#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>

namespace qwcore
{
// Every read-change-write cycle of the catalogue's files (the properties file and the product manifest)
// holds this lock from its read to its write, so that two cycles in one process never lose each other's
// change. Recursive: a cycle may call an operation that runs a cycle of its own.
std::recursive_mutex& catalogueFilesMutex();

// Creates the file's folder when it is missing and replaces the file's whole text (every line break stored
// as CR LF, no byte-order mark) through a new file renamed over it. A failure is logged at error level and
// gives false; the file is then unchanged.
bool createParentFolder(const juce::File& file, const std::string& text);
} // namespace qwcore

#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace qwcore
{
// Names and relative paths that the store gives (library folders, file names, installation and
// registration paths) must stay inside the folder they are joined to.
//
// A name is one non-empty component: not "." or "..", no "/" and no NUL, and no leading "~" (the
// framework's child-file rule reads "~..." as a path in a home folder).
bool isSafeStoreName(std::string_view name);

// A relative path may be empty (the folder itself); it has no leading "/" or "~", no ".." component and
// no NUL.
bool isSafeStoreRelativePath(std::string_view path);

// The folder joined with a store-given name; an empty file when the folder is empty or the name is not
// safe, so that nothing outside the folder is ever reached.
juce::File joinStoreName(const juce::File& folder, const juce::String& name);
} // namespace qwcore

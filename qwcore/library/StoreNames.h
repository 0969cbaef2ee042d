#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace qwcore
{
// The store's names and relative paths (library folders, file names, installation and registration
// paths) follow the checked-join rules of VACore::Filesystem, and may not start with "~" either: the
// records hand them on as juce::File children, and the framework's child-file rule reads "~..." as a
// path in a home folder.
bool isSafeStoreName(std::string_view name);

// A relative path may be empty (the folder itself).
bool isSafeStoreRelativePath(std::string_view path);

// The folder joined with a store-given name; an empty file when the folder is empty or the name is not
// safe, so that nothing outside the folder is ever reached.
juce::File joinStoreName(const juce::File& folder, const juce::String& name);
} // namespace qwcore

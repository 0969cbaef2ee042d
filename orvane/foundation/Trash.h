#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// The user's trash folder of the freedesktop layout: $XDG_DATA_HOME/Trash, default ~/.local/share/Trash.
juce::File getTrashFolder();

// Moves a file or folder into the user's trash ("files/" with its ".trashinfo" record in "info/", both
// made when missing), under a free name. False when nothing was moved, including for a file on another
// file system than the trash.
bool moveToTrash(const juce::File& file);

// Renames the file in place to "<name>{<uuid>}<extension>", then moves it to the trash.
bool moveToTrashWithUniqueName(const juce::File& file);
} // namespace Orvane

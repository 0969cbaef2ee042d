#pragma once

#include <juce_core/juce_core.h>

namespace Orvane
{
// The user's trash folder of the freedesktop layout: $XDG_DATA_HOME/Trash, default ~/.local/share/Trash.
juce::File getTrashFolder();

// Moves a file or folder into the trash ("files/" with its ".trashinfo" record in "info/", both made when
// missing), under a free name. A file on another volume than the user's trash goes to that volume's trash
// ("<top>/.Trash/<uid>" when "<top>/.Trash" is a sticky folder, else "<top>/.Trash-<uid>"), recorded by
// its path inside the volume. False when nothing was moved.
bool moveToTrash(const juce::File& file);

// Renames the file in place to "<name>{<uuid>}<extension>", then moves it to the trash. When no trash can
// take it, the file keeps its name.
bool moveToTrashWithUniqueName(const juce::File& file);
} // namespace Orvane

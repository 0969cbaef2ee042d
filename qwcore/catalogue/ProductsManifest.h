#pragma once

#include "qwcore/library/OwnedLibrary.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <array>

// "Products.manifest" in the settings folder: for each installed product by name, the eleven places its
// parts were put. Free functions without state; each reads the whole file, and each change runs under the
// catalogue files' lock and writes the whole file through a rename.
namespace ProductsManifest
{
// The slots of a product's paths, in the order the operations take them.
enum Slot
{
    content,
    patches,
    presets,
    documents,
    settings,
    auComponent,
    aaxComponent,
    vst64,
    vst3_64,
    vst32,
    vst3_32,
    slotCount
};
using Paths = std::array<juce::String, slotCount>;

bool exists();

// The first entry of "Products" named `name` or "Empty" (the placeholder of a new file); void when none.
juce::var findProduct(const juce::var& document, const juce::String& name);
// One product entry as JSON text; every value is escaped as the content of a JSON string.
juce::String makeEntryText(const juce::String& name, const Paths& paths);
// The product's new entry, taking each empty path from the stored entry (made absolute); the stored entry
// itself when its "Paths" is not an object.
juce::var mergeEntry(const juce::String& name, const Paths& paths, const juce::var& stored);

// Adds the product's entry or updates it in place (taking over an "Empty" placeholder); creates the file
// with the placeholder first when it is missing. A file that does not parse is left alone. False when
// nothing could be written.
bool registerProduct(const juce::String& name, const Paths& paths);
// Removes the product's entry (or the first placeholder) and writes the file; a missing or unparsable
// file is left alone. False when the file could not be written.
bool removeProduct(const juce::String& name);
bool isProductListed(const juce::String& name);
// For every entry named exactly `name`: Content, Patches and Presets, and with `full` then Settings,
// Documents and the six plug-in paths; missing members give empty texts, which are kept.
juce::StringArray getProductPaths(const juce::String& name, bool full);
// Entries whose "Paths" has a "VST" member holding "KILN".
int countKilnProducts();

// Deletes the product's registered paths and, when all of them went and the product's shared parts go too
// (always, except for a Kiln library that another Kiln product still uses), its manifest entry and its
// settings key in the properties file. Only paths strictly inside `installLocation` or a plug-in folder are
// deleted, never the root, the home folder or a top-level folder (the file is the user's to edit, so its
// paths are not trusted); any other is refused and counts as a failure. The privileged helper is asked
// only for paths inside the machine-wide plug-in folders. True when the full removal succeeded.
bool uninstallProduct(const qwcore::OwnedLibrary& library, const juce::File& installLocation);
// Asks the privileged helper to remove the path ("removeAll", no time limit).
bool removeWithHelper(const VACore::Filesystem::Path& path);
} // namespace ProductsManifest

#pragma once

#include "qwcore/api/ClientInterface.h"
#include "qwcore/library/OwnedLibrary.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

namespace qwcore
{
// Points a library's registrations in the properties file at the folder the library now lies in. Moves no
// files. Used by one thread at a time.
class LibraryRelocator
{
public:
    LibraryRelocator(Api::ClientInterface& client, juce::String logPrefix);

    // Asks the store for the library's default folders and rewrites its registrations under the
    // properties file's lock. A library without a settings key, or one the store lists no folders for, is
    // left alone. Throws std::runtime_error "LibraryRelocate: <store's message>" when the store refuses,
    // and "LibraryRelocate: Unable to save <file>" when the file cannot be written; the file is then
    // unchanged. The library's old folder is its install path, or, when no install location is known, the
    // folder its registrations were made under (as its files name them). With `contentMustExist` (the
    // library's content already lies there), a rewritten registration that points at no folder refuses the
    // relocation with a sentence for the customer naming the key and `newFolder` (shown as it is, so without the
    // "LibraryRelocate: " of the failures above), and the file is left unchanged.
    void relocate(OwnedLibrary library, const VACore::Filesystem::Path& newFolder, bool contentMustExist = false);

private:
    void log(const juce::String& message) const;

    Api::ClientInterface& client;
    juce::String logPrefix;
};
} // namespace qwcore

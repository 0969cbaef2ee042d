#pragma once

#include "vacore/Filesystem/Path.h"
#include "vacore/Zip/Archive.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace VACore::Zip
{
// Writes a zip archive of files and folders. The file is complete only once the writer is destroyed (the
// close writes the central directory); a writer whose write() never ran writes the archive then.
class WriteArchive : public Archive
{
public:
    explicit WriteArchive(const VACore::Filesystem::Path& target);
    ~WriteArchive() override;

    // A file source becomes "<name>/<file name>" in the archive, a folder source "<name>/<folder name>/..."
    // for each regular file below it; without a name the "<name>/" in front is left out.
    void add(const VACore::Filesystem::Path& source, const juce::String& name);

    // Ok at once with no items (no file is made); otherwise replaces the target and writes every item.
    // The first libarchive or read failure ends the write with its text.
    juce::Result write();

    // Whether the target looked writable when the writer was made.
    juce::Result getStatus() const { return status; }

private:
    juce::Result addItem(const VACore::Filesystem::Path& source, const juce::String& name);
    juce::Result check(int result, archive* handle);
    juce::Result fail(const std::string& text);

    std::vector<std::pair<VACore::Filesystem::Path, juce::String>> items;
    VACore::Filesystem::Path target;
    juce::Result status = juce::Result::ok();
    bool written = false;   // write() completed for the current items
    bool attempted = false; // write() ran for the current items, with or without success
    bool opened = false;    // the handle has been opened on the target once
};
} // namespace VACore::Zip

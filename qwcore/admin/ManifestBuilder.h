#pragma once

#include "qwcore/api/ManifestFile.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace qwcore
{
// The files of a library version to publish: every file below the library folder's "Content" and
// "OrvanePlugins" folders with its MD5 digest and sizes. The walk runs as one task while worker threads hash
// the files. Folders that must not be published fail the build: a file name with a reserved character, a
// file over 2 GiB, a development build of a plug-in, a file that cannot be read.
class ManifestBuilder
{
public:
    // `stop` (may be null) ends the build early when it turns true: the walk checks it at every entry and
    // the hashing between blocks, so that a large library does not hold its owner up.
    explicit ManifestBuilder(const VACore::Filesystem::Path& libraryFolder, const std::atomic<bool>* stop = nullptr);

    // Scans, hashes and sorts, on `threads` worker threads (0 counts as 1); blocks until all work has ended.
    // True when the manifest is complete; false as well when it was stopped.
    bool build(unsigned threads);
    // Sorted by path (code-point order); valid after a successful build. Paths are full paths.
    const std::vector<ManifestFile>& getFiles() const { return files; }

    // Called from the walk and the workers at once: it must take concurrent calls. May stay empty.
    std::function<void(const juce::String& line)> logCallback;

private:
    enum class Kind
    {
        ignored,
        folder,
        file
    };

    Kind classifyEntry(const VACore::Filesystem::Path& entry) const;
    void scanFolder(const VACore::Filesystem::Path& folder, const std::function<void(VACore::Filesystem::Path)>& post);
    void addFile(const VACore::Filesystem::Path& file);
    void log(const juce::String& line) const;

    std::vector<ManifestFile> files;
    std::mutex mutex;
    VACore::Filesystem::Path libraryFolder;
    VACore::Filesystem::Path contentFolder;
    VACore::Filesystem::Path pluginsFolder;
    const std::atomic<bool>* stop;
    std::atomic<bool> aborted{ false };
};

// Any of < > : " / \ | ? * in the text.
bool hasInvalidCharacters(const juce::String& name);

// Thrown by the hashing when its stop flag turned true.
struct HashingStopped
{};

// MD5 of the file's content as 32 lower-case hexadecimal digits. Throws std::runtime_error
// "Unable to read <path>" when the file cannot be opened or a read fails, so a file is never published with
// the digest of what could be read. `stop` (may be null) is checked between blocks: HashingStopped.
std::string hashFile(const VACore::Filesystem::Path& file, const std::atomic<bool>* stop = nullptr);
} // namespace qwcore

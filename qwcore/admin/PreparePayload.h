#pragma once

#include "qwcore/api/ClientInterface.h"
#include "qwcore/api/ManifestFile.h"
#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qwcore
{
// Publishes a new version of a sample library from a folder on the staff member's disk: asks the store for
// the library's record, sends the folder's manifest as a staged version, copies what changed into a delta
// folder beside the library folder (for a library that already has a version), lists the deleted files and
// writes the upload scripts. Every step reports through `logCallback`. Calls are made one after another:
// fetchLibraryDetails first, then stage.
class PreparePayload
{
public:
    // Uploads the staged files: the storage location (bucket and key prefix) and the manifest with paths
    // relative to the library folder. True when the upload succeeded.
    using UploadCallback = std::function<bool(const juce::String& location, const std::vector<ManifestFile>& files)>;

    PreparePayload(Api::ClientInterface& client, std::uint64_t libraryId, juce::String versionNumber,
                   VACore::Filesystem::Path libraryFolder, bool ignoreDeleted);

    // Checks the library folder and reads the store's record of the library. After it, a library whose next
    // internal version is 2 or more counts as having a version, and deleted files are then ignored.
    bool fetchLibraryDetails();
    // The whole staging; the callback may be empty. False on any failure, else the callback's answer (true
    // without one).
    bool stage(const UploadCallback& upload);
    // Appends the manifest of the folder, with paths relative to it, to `files`.
    bool prepareManifest(const VACore::Filesystem::Path& folder, std::vector<ManifestFile>& files);

    // Any thread: the staging ends early (the manifest hashing and the delta copy notice it between blocks),
    // reports "Staging stopped", removes a half-made delta folder and returns false.
    void requestStop() { stopRequested->store(true); }

    const std::string& libraryTitle() const { return title; }
    int nextInternalVersionNumber() const { return nextVersion; }

    // Also called from the manifest builder's worker threads: it must take concurrent calls. May be empty.
    std::function<void(const juce::String& line)> logCallback;

private:
    void log(const juce::String& line) const;
    bool copyIntoDelta(const std::vector<Api::DiffEntry>& entries, const VACore::Filesystem::Path& delta);
    bool stopped() const { return stopRequested->load(); }
    // Logs the end of a stopped staging; false, for the caller to return.
    bool endStopped(const VACore::Filesystem::Path* halfMadeDelta);

    Api::ClientInterface& client;
    std::uint64_t libraryId;
    juce::String versionNumber;
    VACore::Filesystem::Path libraryFolder;
    bool ignoreDeleted;
    bool hasExistingVersion = false;
    int nextVersion = 0;
    std::string title;
    std::unique_ptr<std::atomic<bool>> stopRequested = std::make_unique<std::atomic<bool>>(false); // movable
};
} // namespace qwcore

#pragma once

#include "qwcore/api/DownloadType.h"
#include "qwcore/core/AppData.h"
#include "qwcore/core/PrivilegedClientHolder.h"
#include "qwcore/library/LibraryFile.h"
#include "qwcore/library/OwnedLibrary.h"
#include "qwcore/tasks/InstallProgress.h"
#include "qwcore/tasks/TaskOutcome.h"
#include "qwcore/tasks/Unzip.h"
#include "vacore/Zip/ManifestItem.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace qwcore::Tasks
{
// Turns the downloaded files of one library (lying in its install folder under their temporary names) into
// an installed library: extracts the archives, moves the plain files, finishes the plug-ins, registers the
// content folders and removes the downloads. Owned by the download-and-install task and reused for every
// run; stop and getInstallProgress may come from other threads while install runs.
class InstallFiles
{
public:
    enum class Stage : std::int32_t
    {
        starting,
        unzipping,
        unzippingWithHelper,
        movingContent,
        installingPlugins,
        registeringSettings,
        cleaningUp,
        finished,
    };

    // Whether the current user may write a folder; archives for folders the user may not write go to the
    // privileged helper.
    using WriteAccess = std::function<bool(const juce::File& folder)>;

    explicit InstallFiles(AppData& settings);
    // With the helper client given and the write check replaced (for tests that feign a folder the user
    // may not write while running as root).
    InstallFiles(AppData& settings, std::unique_ptr<VACore::PrivilegedHelper::Client> helperClient,
                 WriteAccess userMayWrite);

    OutcomeType install(const OwnedLibrary& library, DownloadType type);
    void stop();
    // A new run of the owning task: a stop of an earlier run no longer holds.
    void clearStop();
    InstallProgress getInstallProgress();

private:
    using StepResult = std::tuple<TaskOutcome, std::string, VACore::Filesystem::Path>;
    using Manifest = std::vector<VACore::Zip::ManifestItem>;

    OutcomeType runSteps(const OwnedLibrary& library, DownloadType type);
    bool checkStoreNames(const OwnedLibrary& library);
    OutcomeType unzipFiles();
    void makeManifests(Manifest& inProcess, Manifest& withHelper) const;
    StepResult runUnzipStep(const Manifest& manifest, bool withHelper);
    StepResult unzipInProcess(const Manifest& manifest);
    StepResult unzipWithHelper(const Manifest& manifest);
    bool archivesStillMatch(const Manifest& manifest);
    const LibraryFile* findDownload(const VACore::Filesystem::Path& archive) const;
    std::uint64_t checkDiskSpace(const Manifest& manifest) const;
    OutcomeType moveContent();
    bool moveFile(const VACore::Filesystem::Path& source, const VACore::Filesystem::Path& target);
    void installPlugin(const LibraryFile& file);
    std::string determinePluginFileName(const LibraryFile& file) const;
    bool isInPlace();
    OutcomeType registerSettings();
    void removeFiles();

    VACore::Filesystem::Path downloadOf(const LibraryFile& file) const;
    OutcomeType fail(std::string text);
    void log(const std::string& message) const;

    AppData& settings;
    WriteAccess userMayWrite;
    std::uint64_t mapId = 0;
    juce::String settingsKey;
    juce::File installPath;
    std::vector<LibraryFile> files;
    CurrentUserClientHolder unzipClient;
    PrivilegedClientHolder privilegedClient;
    std::unique_ptr<InstallProgress> progress;
    std::atomic<std::uint64_t> bytesToUnzip{ 0 };
    std::atomic<Stage> stage{ Stage::starting };
    std::atomic<bool> stopRequested{ false };
    std::atomic<OutcomeType> outcome{ OutcomeType::none };
    std::string errorText;
};

// The volume a path lies on: "/Volumes/<name>" for a path through "/Volumes/", else the root.
juce::File getVolume(const VACore::Filesystem::Path& path);
} // namespace qwcore::Tasks

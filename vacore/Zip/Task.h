#pragma once

#include "vacore/Filesystem/Path.h"
#include "vacore/PrivilegedHelper/SafeFiles.h"
#include "vacore/Zip/ManifestItem.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace VACore::Zip
{
// One extraction job: a list of archives, each extracted into its own folder, in order. Its progress is
// read by other threads while it runs.
class Task
{
public:
    enum StatusCode : int32_t
    {
        running = 1,
        done = 2,
        failed = 3,
    };

    static constexpr uint32_t notEnded = 0xFFFFFFFF;

    // Keeps two tasks from extracting into the same target at once. Entries live as long as the map.
    struct LockMap
    {
        // Locks the target's mutex and returns it; the caller unlocks it. The map's mutex is held only to
        // find the entry, so a task waiting for a busy target does not hold up tasks with other targets.
        std::mutex& acquire(const VACore::Filesystem::Path& target);

        std::mutex mutex;
        std::unordered_map<VACore::Filesystem::Path, std::mutex> locks;
    };

    // An archive opened for one item (by whoever may read it), or why it could not be.
    struct OpenedArchive
    {
        PrivilegedHelper::SafeFiles::Fd fd;
        int error = 0; // errno of the failed opening; ENOENT: the archive is not there
    };
    // Opens the item's archive with the confined user's rights, without following links.
    static OpenedArchive openArchive(const ManifestItem& item,
                                     const PrivilegedHelper::SafeFiles::Confinement& confinement);

    // Archives are opened by path when the task runs, destinations reached as this process's own user.
    Task(LockMap& lockMap, const std::vector<ManifestItem>& items);
    // Each archive opened (with openArchive) only when its item starts, so that a long manifest holds one
    // descriptor at a time; destinations confined for the requesting user.
    Task(LockMap& lockMap, const std::vector<ManifestItem>& items,
         PrivilegedHelper::SafeFiles::Confinement confinement);

    // The first archive's file name; empty without items.
    std::string getFilename() const;

    // Runs the extraction on the calling thread; ok when every item was handled.
    juce::Result unzip();
    // Runs the items from where the last turn ended. Between items, once at least one was handled in this
    // turn, it gives its thread away (nothing is returned) when giveWay says so. Nothing is thrown: an
    // exception ends the task as failed.
    std::optional<juce::Result> unzipTurn(const std::function<bool()>& giveWay);

    const std::vector<ManifestItem>& getItems() const { return items; }
    int32_t getStatus() const { return status.load(); }
    long long getBytesUnzipped() const { return bytesUnzipped.load(); }
    juce::String getErrorMessage() const;
    void setErrorMessage(const juce::String& text);
    juce::String getFailedFile() const;
    uint32_t getLastActivity() const { return lastActivity.load(); }
    void setLastActivity(uint32_t millisecondCounter) { lastActivity = millisecondCounter; }
    void requestStop() { stopRequested = true; }
    bool isStopRequested() const { return stopRequested.load(); }
    void setDeleteExisting(bool shouldDelete) { deleteExisting = shouldDelete; }
    bool getDeleteExisting() const { return deleteExisting; }

private:
    juce::Result fail(const ManifestItem& item, const juce::String& text);

    std::atomic<uint32_t> lastActivity{ notEnded };
    std::vector<ManifestItem> items;
    std::size_t nextItem = 0; // where the next turn starts
    bool openConfined = false;
    PrivilegedHelper::SafeFiles::Confinement confinement = PrivilegedHelper::SafeFiles::Confinement::self();
    juce::String errorMessage;
    juce::String failedFile;
    std::atomic<int32_t> status{ running };
    std::atomic<long long> bytesUnzipped{ 0 };
    std::atomic<bool> stopRequested{ false };
    bool deleteExisting = false;
    LockMap& lockMap;
    mutable std::mutex textLock;
};
} // namespace VACore::Zip

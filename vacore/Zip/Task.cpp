#include "vacore/Zip/Task.h"

#include "vacore/Log.h"
#include "vacore/Zip/ContainedPath.h"
#include "vacore/Zip/ReadArchive.h"

namespace VACore::Zip
{
using VACore::Filesystem::Path;

std::mutex& Task::LockMap::acquire(const Path& target)
{
    std::mutex* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        entry = &locks.try_emplace(target).first->second;
    }
    entry->lock();
    return *entry;
}

Task::Task(LockMap& map, const std::vector<ManifestItem>& manifestItems) : items(manifestItems), lockMap(map) {}

std::string Task::getFilename() const
{
    if (items.empty())
        return {};
    return items.front().src.getFileName().toStdString();
}

juce::String Task::getErrorMessage() const
{
    std::lock_guard<std::mutex> lock(textLock);
    return errorMessage;
}

void Task::setErrorMessage(const juce::String& text)
{
    std::lock_guard<std::mutex> lock(textLock);
    errorMessage = text;
}

juce::String Task::getFailedFile() const
{
    std::lock_guard<std::mutex> lock(textLock);
    return failedFile;
}

juce::Result Task::fail(const ManifestItem& item, const juce::String& text)
{
    {
        std::lock_guard<std::mutex> lock(textLock);
        errorMessage = text;
        failedFile = item.src.getFullPathName();
    }
    status = failed;
    return juce::Result::fail(text);
}

namespace
{
// The folder or file inside the destination that holds everything the archive writes; the destination
// itself when the archive has no common root or its root would leave the destination.
Path findTarget(const Path& destination, const juce::String& root)
{
    if (root.isEmpty())
        return destination;
    const auto target = resolveContained(destination.fsPath(), root.toStdString());
    return target ? Path(target->string()) : destination;
}

void removeExisting(const Path& destination, const Path& target)
{
    spdlog::info("\tRemoving existing {} {}", target.isDirectory() ? "folder" : "file", target.getFullPathName());
    if (!target->hasWriteAccess() || !destination->hasWriteAccess())
    {
        makeOwnerWritable(destination.fsPath());
        makeOwnerWritable(target.fsPath());
    }
    target.deleteRecursively();
}
} // namespace

juce::Result Task::unzip()
{
    status = running;
    for (const auto& item : items)
    {
        if (stopRequested)
            return fail(item, "Unzipping stopped");
        if (!item.src.existsAsFile())
            continue;

        spdlog::info("Unzipping {} to {}", item.src.getFullPathName(), item.dst.getFullPathName());
        ReadArchive archive(item.src);
        const Path target = findTarget(item.dst, archive.getUnzipFolderRoot());

        juce::Result result = juce::Result::ok();
        {
            std::unique_lock<std::mutex> targetLock(lockMap.acquire(target), std::adopt_lock);
            // A stop asked for while waiting leaves the existing copy in place.
            if (stopRequested)
                return fail(item, "Unzipping stopped");
            if (deleteExisting && !target.getFullPathName().equalsIgnoreCase(item.dst.getFullPathName()))
                removeExisting(item.dst, target);

            result = archive.unzip(item.dst, &bytesUnzipped, false, &stopRequested);
            if (result.failed() && !stopRequested)
                result = archive.unzip(item.dst, &bytesUnzipped, true, &stopRequested);
        }

        if (result.failed())
            return fail(item, result.getErrorMessage());
        item.dst->setLastModificationTime(juce::Time::getCurrentTime());
    }
    status = done;
    return juce::Result::ok();
}
} // namespace VACore::Zip

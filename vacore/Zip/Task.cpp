/*
 * Extracts a list of archives in order on the calling thread, each into its own destination
 * folder. unzipTurn does the work: it resumes at nextItem, opens the archive by path or through
 * openArchive, finds the target inside the destination and holds that target's mutex from the
 * shared LockMap while it removes the old copy and extracts. unzip is one such turn without a
 * reason to give way. Other threads follow the job through atomics and through two texts guarded
 * by textLock. Errors and stops leave through fail.
 */
#include "vacore/Zip/Task.h"

#include "vacore/Log.h"
#include "vacore/Zip/ContainedPath.h"
#include "vacore/Zip/ReadArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace VACore::Zip
{
using VACore::Filesystem::Path;

std::mutex& Task::LockMap::acquire(const Path& target)
{
    std::mutex* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An unordered_map keeps its elements at the same address when it grows, so this pointer
        // stays valid after the map's mutex is released. try_emplace builds a mutex only for a new
        // target; two tasks with the same path get the same one.
        entry = &locks.try_emplace(target).first->second;
    }
    entry->lock();
    return *entry;
}

Task::Task(LockMap& map, const std::vector<ManifestItem>& manifestItems) : items(manifestItems), lockMap(map) {}

Task::Task(LockMap& map, const std::vector<ManifestItem>& manifestItems, PrivilegedHelper::SafeFiles::Confinement rules)
    : items(manifestItems),
      openConfined(true),
      confinement(std::move(rules)),
      lockMap(map)
{}

Task::OpenedArchive Task::openArchive(const ManifestItem& item,
                                      const PrivilegedHelper::SafeFiles::Confinement& confinement)
{
    namespace SafeFiles = PrivilegedHelper::SafeFiles;
    // Stays in scope over the lookup and the opening below. If it is not ok, EPERM is returned
    // before the archive is even looked for.
    const SafeFiles::AsUser user(confinement);
    OpenedArchive archive;
    if (!user.ok())
    {
        archive.error = EPERM;
        return archive;
    }
    SafeFiles::LocateError error{};
    auto location = SafeFiles::locate(item.src.fsPath(), confinement, SafeFiles::Use::read, false, &error);
    // O_NONBLOCK keeps the opening of a named pipe from waiting for a writer; the S_ISREG check
    // below then turns such a path into ENOENT.
    SafeFiles::Fd fd(location ? SafeFiles::openBeneath(location->parent.get(), location->name, O_RDONLY | O_NONBLOCK)
                              : -1);
    struct stat st = {};
    if (!location)
        archive.error = error == SafeFiles::LocateError::missing
                            ? ENOENT
                            : (error == SafeFiles::LocateError::refused ? ELOOP : EACCES);
    else if (!fd)
        archive.error = errno;
    else if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        archive.error = ENOENT; // not a file: skipped like a missing one
    else
        archive.fd = std::move(fd);
    return archive;
}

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
    // Set after the texts, so a thread that sees failed finds the message and the file name
    // already stored.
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
    // A root "Piano" under /lib gives /lib/Piano, while one that leaves /lib gives /lib itself,
    // which unzipTurn then does not delete.
    const auto target = resolveContained(destination.fsPath(), root.toStdString());
    return target ? Path(target->string()) : destination;
}

void removeExisting(const Path& destination, const Path& target,
                    const PrivilegedHelper::SafeFiles::Confinement& confinement)
{
    spdlog::info("\tRemoving existing {} {}", target.isDirectory() ? "folder" : "file", target.getFullPathName());
    if (!confinement.isActive() && (!target->hasWriteAccess() || !destination->hasWriteAccess()))
    {
        makeOwnerWritable(destination.fsPath());
        makeOwnerWritable(target.fsPath());
    }
    PrivilegedHelper::SafeFiles::LocateError error{};
    // A failed removal is logged but not returned: the extraction goes on over what is left.
    if (!PrivilegedHelper::SafeFiles::removeAll(target.fsPath(), confinement, &error)
        && error != PrivilegedHelper::SafeFiles::LocateError::none)
        spdlog::error("{}", PrivilegedHelper::SafeFiles::describe(error, target.fsPath()));
}
} // namespace

// Without giveWay the turn cannot return nullopt, so the result can be dereferenced unchecked.
juce::Result Task::unzip() { return *unzipTurn({}); }

std::optional<juce::Result> Task::unzipTurn(const std::function<bool()>& giveWay)
{
    status = running;
    bool handledOne = false;
    try
    {
        // nextItem is a member and moves on only after an item is finished or skipped: with three
        // items, a turn that gives way after the first leaves it at 1.
        for (; nextItem < items.size(); ++nextItem)
        {
            const auto& item = items[nextItem];
            if (stopRequested)
                return fail(item, "Unzipping stopped");
            if (handledOne && giveWay && giveWay())
                return std::nullopt;
            handledOne = true;
            std::unique_ptr<ReadArchive> opened;
            if (openConfined)
            {
                auto archive = openArchive(item, confinement);
                if (archive.error == ENOENT)
                    continue;
                if (!archive.fd || archive.error != 0)
                    return fail(item, "Unable to read " + item.src.getFullPathName() + ": "
                                          + std::error_code(archive.error, std::generic_category()).message());
                opened = std::make_unique<ReadArchive>(item.src, std::move(archive.fd));
            }
            else
            {
                if (!item.src.existsAsFile())
                    continue;
                opened = std::make_unique<ReadArchive>(item.src);
            }
            auto& archive = *opened;

            spdlog::info("Unzipping {} to {}", item.src.getFullPathName(), item.dst.getFullPathName());
            const Path target = findTarget(item.dst, archive.getUnzipFolderRoot());

            juce::Result result = juce::Result::ok();
            {
                // acquire returns the mutex already locked; adopt_lock takes over only the
                // unlocking, which also covers the early return and an exception.
                std::unique_lock<std::mutex> targetLock(lockMap.acquire(target), std::adopt_lock);
                // A stop asked for while waiting leaves the existing copy in place.
                if (stopRequested)
                    return fail(item, "Unzipping stopped");
                // When target and destination are the same folder, deleting it would also take
                // whatever else lies there, so the archive is extracted over the existing content.
                if (deleteExisting && !target.getFullPathName().equalsIgnoreCase(item.dst.getFullPathName()))
                    removeExisting(item.dst, target, confinement);

                result = archive.unzip(item.dst, &bytesUnzipped, &stopRequested, &confinement);
            }

            if (result.failed())
                return fail(item, result.getErrorMessage());
            // The folder's own time, set through its descriptor (never through a link).
            if (PrivilegedHelper::SafeFiles::Fd folder =
                    PrivilegedHelper::SafeFiles::openFolder(item.dst.fsPath(), confinement, false))
                ::futimens(folder.get(), nullptr);
        }
    }
    catch (const std::exception& e)
    {
        // nextItem has not moved on when something throws, so the failure names the archive being
        // handled.
        return fail(items[std::min(nextItem, items.size() - 1)], juce::String("Unzipping failed: ") + e.what());
    }
    catch (...)
    {
        return fail(items[std::min(nextItem, items.size() - 1)], "Unzipping failed");
    }
    status = done;
    return juce::Result::ok();
}
} // namespace VACore::Zip

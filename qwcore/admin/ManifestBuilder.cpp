/*
 * Walks a library folder, decides for each entry whether it is skipped, entered or published, and
 * hashes the published files on worker threads. The walk posts one task per file to an asio queue
 * while the workers are already draining it, and each finished record goes into `files` under the
 * mutex. Failure has two routes: an exception from the walk reaches `build` through the future,
 * while one from a worker is logged there and raises `aborted`. The records are sorted only after
 * all threads have joined.
 */
#include "qwcore/admin/ManifestBuilder.h"

#include "platform/FileDescriptor.h"
#include "qwcore/core/Md5Checksum.h"
#include "qwcore/tasks/Unzip.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

namespace qwcore
{
namespace
{
constexpr std::uint64_t largestFile = 2147483648ull; // 2 GiB is still taken
constexpr std::size_t hashBlock = 131072;

// Follows links, and gives 0 when stat fails. Such a file passes the size limit, but `hashFile`
// then throws if it cannot be opened.
std::uint64_t posixSize(const VACore::Filesystem::Path& file)
{
    struct stat info = {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::runtime_error unreadable(const VACore::Filesystem::Path& file)
{
    return std::runtime_error("Unable to read " + file.text());
}
} // namespace

bool hasInvalidCharacters(const juce::String& name) { return name.containsAnyOf("<>:\"/\\|?*"); }

std::string hashFile(const VACore::Filesystem::Path& file, const std::atomic<bool>* stop)
{
    platform::FileDescriptor fd(::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw unreadable(file);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Md5Checksum digest;
    std::vector<char> block(hashBlock);
    for (;;)
    {
        // Checked before each read, so at most one more block of 131072 bytes is read after a stop
        // request.
        if (stop != nullptr && stop->load())
            throw HashingStopped{};
        const auto got = ::read(fd.get(), block.data(), block.size());
        // A read interrupted by a signal has transferred nothing, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw unreadable(file);
        if (got == 0)
            break;
        digest.update(block.data(), static_cast<std::size_t>(got));
    }
    return digest.getHex();
}

// Only the pointer to the flag is kept, so the flag must outlive the build.
ManifestBuilder::ManifestBuilder(const VACore::Filesystem::Path& libraryFolder, const std::atomic<bool>* stopFlag)
    : libraryFolder(libraryFolder),
      contentFolder(libraryFolder.getChildFile("Content")),
      pluginsFolder(libraryFolder.getChildFile("OrvanePlugins")),
      stop(stopFlag)
{}

void ManifestBuilder::log(const juce::String& line) const
{
    if (logCallback)
        logCallback(line);
}

// Throws for an entry that must fail the build. The name and size checks come before the test for
// hidden files and for the two published folders, so a file lying directly in the library folder
// can fail the build too, although it would otherwise be ignored.
ManifestBuilder::Kind ManifestBuilder::classifyEntry(const VACore::Filesystem::Path& entry) const
{
    const auto name = entry.getFileName();
    const auto& path = entry.getFullPathName();
    std::error_code ec;
    const auto status = std::filesystem::status(entry.fsPath(), ec);
    if (!ec && std::filesystem::is_directory(status))
    {
        // A link to a folder is never walked: it could lead back up into the library (a loop) or publish
        // files that lie outside it.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(entry.fsPath(), ec)))
        {
            log("--> Not following the folder link " + path);
            return Kind::ignored;
        }
        return name.startsWith(".") && name != ".previews" ? Kind::ignored : Kind::folder;
    }

    if (hasInvalidCharacters(name))
        throw std::runtime_error("This path contains invalid characters: " + path.toStdString());
    if (posixSize(entry) > largestFile)
        throw std::runtime_error(path.toStdString() + " is greater than 2 GiB.");
    const bool inPlugins = path.startsWith(pluginsFolder.getFullPathName());
    const bool inContent = path.startsWith(contentFolder.getFullPathName());
    if (inPlugins && (name.contains("nonencrypted") || name.contains("unsigned")))
        throw std::runtime_error("Trying to upload a dev plugin - " + path.toStdString());
    if (name.startsWith(".") || !(inPlugins || inContent))
        return Kind::ignored;
    return Kind::file;
}

// Goes depth first, and an exception from `classifyEntry` unwinds the whole recursion. A stop
// returns normally instead, which is why `build` has to look at the flag again.
void ManifestBuilder::scanFolder(const VACore::Filesystem::Path& folder,
                                 const std::function<void(VACore::Filesystem::Path)>& post)
{
    log("Scanning " + folder.getFullPathName());
    for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
    {
        if (stop != nullptr && stop->load())
            return;
        switch (classifyEntry(child))
        {
        case Kind::ignored: log("--> Ignoring  " + child.getFullPathName()); break;
        case Kind::folder: scanFolder(child, post); break;
        case Kind::file: post(child); break;
        }
    }
}

void ManifestBuilder::addFile(const VACore::Filesystem::Path& file)
{
    // After a failure the remaining queued files pass through here without being hashed, so the
    // queue empties quickly.
    if (aborted)
        return;
    ManifestFile record;
    record.path = file.getFullPathName();
    try
    {
        record.checksum = hashFile(file, stop);
    }
    catch (const HashingStopped&)
    {
        // HashingStopped does not derive from std::exception, so the handler in the worker would
        // miss it and the process would terminate; it has to be caught here.
        aborted = true;
        return;
    }
    if (file->hasFileExtension("zip"))
    {
        const Tasks::UnzipInfo info(file);
        record.sizeCompressed = posixSize(file);
        // A negative size is raised to 0 first, since -1 cast to unsigned would become
        // 18446744073709551615.
        record.sizeUncompressed = static_cast<std::uint64_t>(std::max<std::int64_t>(0, info.uncompressedSize));
        record.isCompressed = true;
    }
    else
        record.sizeCompressed = record.sizeUncompressed = posixSize(file);
    // Held only for the append, so that hashing itself runs in parallel.
    const std::lock_guard lock(mutex);
    files.push_back(std::move(record));
}

bool ManifestBuilder::build(unsigned threads)
{
    asio::io_context queue;
    // Without the guard, `run` would return in a worker that finds the queue empty while the walk
    // is still looking for files.
    auto guard = asio::make_work_guard(queue);
    const auto post = [this, &queue](VACore::Filesystem::Path file) {
        asio::post(queue, [this, file = std::move(file)] { addFile(file); });
    };
    // The default launch policy: when no thread can be started, the walk runs here when its result is awaited.
    auto walk = std::async([this, &post] { scanFolder(libraryFolder, post); });

    std::vector<std::thread> workers;
    for (unsigned i = 0; i < std::max(1u, threads); ++i)
        workers.emplace_back([this, &queue] {
            try
            {
                queue.run();
            }
            catch (const std::exception& e)
            {
                log("Exception: " + juce::String::fromUTF8(e.what()));
                aborted = true;
            }
        });

    bool walked = true;
    try
    {
        // Has to come before the joins: the workers cannot finish until the guard is released or
        // the queue is stopped, and both depend on how the walk ended.
        walk.get();
    }
    catch (const std::exception& e)
    {
        log("Exception: " + juce::String::fromUTF8(e.what()));
        walked = false;
    }
    // A failed walk drops the tasks not yet started. After a good one, releasing the guard lets
    // the workers finish what is queued and then return.
    if (!walked)
    {
        aborted = true;
        queue.stop();
    }
    else
        guard.reset();
    for (auto& worker : workers)
        worker.join();
    if (!walked || aborted || (stop != nullptr && stop->load()))
        return false;

    const std::lock_guard lock(mutex);
    // Workers append in the order they finish, which differs from run to run; sorting makes the
    // manifest repeatable.
    std::sort(files.begin(), files.end(),
              [](const ManifestFile& a, const ManifestFile& b) { return a.path.compare(b.path) < 0; });
    return true;
}
} // namespace qwcore

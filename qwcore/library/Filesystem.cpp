/*
 * Reads, writes, measures and deletes whole files on the local disk. Text is written in two ways:
 * writeText hands it to JUCE, while writePrivateText and replaceFileAtomically share
 * replaceAtomically, which fills a temporary file and renames it over the target. That inner
 * routine returns a failure record or nothing, and its two callers turn the record into an
 * exception or into false with an optional message. The class keeps no state between calls.
 */
#include "qwcore/library/Filesystem.h"

#include "platform/FileDescriptor.h"
#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qwcore
{
namespace
{
// A folder that cannot be made is not reported here; the write that follows fails instead, and
// that is where the exception comes from.
void ensureParent(const VACore::Filesystem::Path& path)
{
    const auto parent = path.fsPath().parent_path();
    std::error_code ec;
    if (!std::filesystem::exists(parent, ec))
        juce::File(parent.string()).createDirectory();
}

[[noreturn]] void couldNotWrite(const VACore::Filesystem::Path& path)
{
    throw std::runtime_error("Could not write to " + path.text());
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        // The system may accept fewer bytes than offered, so each round offers only the rest: if 4
        // of 10 bytes were taken, the next call starts at offset 4 with 6 left.
        const auto n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0)
        {
            // A signal interrupted the call before anything was written, so the same range is
            // offered again. Other errors end the loop with errno intact for the caller to read.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

std::string toCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The test looks at the input, not at the output, so an existing pair stays as it is:
        // "a\nb\r\n" becomes "a\r\nb\r\n". The check for i == 0 keeps text[i - 1] from reaching
        // before the start.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

bool LocalFilesystem::createDirectory(const VACore::Filesystem::Path& path)
{
    path->createDirectory();
    return path.isDirectory();
}

bool LocalFilesystem::exists(const VACore::Filesystem::Path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path.fsPath(), ec) && !ec;
}

std::string LocalFilesystem::readText(const VACore::Filesystem::Path& path)
{
    return path->loadFileAsString().toStdString();
}

std::shared_ptr<std::ifstream> LocalFilesystem::openInput(const VACore::Filesystem::Path& path,
                                                          std::ios_base::openmode mode)
{
    return std::make_shared<std::ifstream>(path.text(), mode);
}

bool LocalFilesystem::remove(const VACore::Filesystem::Path& path) { return path.deleteRecursively(); }

std::uint64_t LocalFilesystem::fileSize(const VACore::Filesystem::Path& path)
{
    // stat follows symbolic links, so a link reports the size of the file it points to.
    struct stat st = {};
    if (::stat(path.text().c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void LocalFilesystem::writeText(const VACore::Filesystem::Path& path, const std::string& text)
{
    ensureParent(path);
    // The two false arguments choose UTF-8 without a byte-order mark; JUCE itself converts the
    // line breaks to the last argument, so toCrLf is not needed here.
    if (!path->replaceWithText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), false, false,
                               "\r\n"))
        couldNotWrite(path);
}

std::shared_ptr<std::ofstream> LocalFilesystem::openOutput(const VACore::Filesystem::Path& path,
                                                           std::ios_base::openmode mode)
{
    return std::make_shared<std::ofstream>(path.text(), mode);
}

namespace
{
// Why an atomic replacement failed: the step, naming its file, and the system's reason alone.
struct ReplaceFailure
{
    std::string step;
    std::string reason;
};

std::optional<ReplaceFailure> replaceAtomically(const std::filesystem::path& target, const std::string& bytes,
                                                std::optional<mode_t> mode)
{
    std::error_code ec;
    const auto parent = target.parent_path();
    // create_directories also returns false for a folder that already exists, so the folder is
    // looked for first; otherwise that case would count as a failure.
    if (!std::filesystem::is_directory(parent, ec) && !std::filesystem::create_directories(parent, ec))
        return ReplaceFailure{ "cannot create " + parent.string(), ec.message() };
    if (!mode)
    {
        struct stat st = {};
        // The mask drops the file-type bits and keeps the permissions: 0100644 becomes 0644.
        mode = ::stat(target.c_str(), &st) == 0 ? static_cast<mode_t>(st.st_mode & 07777) : mode_t(0644);
    }
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // For "store.json" the pattern is ".store.json.XXXXXX"; mkstemp overwrites the X's in this
    // string, which then holds the real name for rename and unlink.
    std::string temporary = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file with mode 0600 and a name nobody else holds; the mode is set before any byte
    // is written.
    platform::FileDescriptor fd(mkstemp(temporary.data()));
    if (!fd)
        return ReplaceFailure{ "cannot create a file beside " + target.string(), platform::errnoText(errno) };
    std::string why;
    // The chain stops at the first failing step, so errno belongs to that step. fsync comes before
    // the rename so that a crash cannot leave the target's name on content that never reached the
    // disk.
    if (::fchmod(fd.get(), *mode) != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        why = platform::errnoText(errno);
    // The close runs even after a failure, but its own error counts only when no earlier reason
    // was recorded.
    if (!fd.close() && why.empty())
        why = platform::errnoText(errno);
    // The target is first touched here, once every earlier step has succeeded.
    if (why.empty() && ::rename(temporary.c_str(), target.c_str()) != 0)
        why = platform::errnoText(errno);
    if (!why.empty())
    {
        ::unlink(temporary.c_str());
        return ReplaceFailure{ "cannot write " + target.string(), why };
    }
    return std::nullopt;
}
} // namespace

// The mode is fixed at 0600 rather than left open, so an existing target with wider permissions
// does not pass them on to its replacement.
void LocalFilesystem::writePrivateText(const VACore::Filesystem::Path& path, const std::string& text)
{
    // The system's reason stays in the text ("Read-only file system"): without it the user cannot tell what
    // to mend.
    if (const auto failure = replaceAtomically(path.fsPath(), toCrLf(text), 0600))
        throw std::runtime_error("Could not write to " + path.text() + ": " + failure->reason);
}

bool replaceFileAtomically(const std::filesystem::path& target, const std::string& bytes, std::optional<mode_t> mode,
                           std::string* error)
{
    const auto failure = replaceAtomically(target, bytes, mode);
    if (failure && error != nullptr)
        *error = failure->step + ": " + failure->reason;
    return !failure;
}
} // namespace qwcore

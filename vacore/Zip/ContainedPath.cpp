/*
 * Checks archive entry names as text and against the folders on disk, so that the resulting path
 * stays below a base folder, and can make an existing item writable for its owner.
 */
#include "vacore/Zip/ContainedPath.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace VACore::Zip
{
namespace fs = std::filesystem;

namespace
{
bool isSymlink(const fs::path& p, bool& exists)
{
    // lstat describes the link itself, where stat would describe its target.
    struct stat st = {};
    if (::lstat(p.c_str(), &st) != 0)
    {
        exists = false;
        return false;
    }
    exists = true;
    return S_ISLNK(st.st_mode);
}
} // namespace

std::optional<std::vector<std::string>> containedParts(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // "<=" also admits an empty last part, which is dropped: "a//./b/" gives "a" and "b", and an
    // empty name gives an empty list.
    while (start <= name.size())
    {
        const size_t end = std::min(name.find('/', start), name.size());
        std::string part = name.substr(start, end - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

std::optional<fs::path> resolveContained(const fs::path& base, const std::string& name)
{
    const auto contained = containedParts(name);
    if (!contained)
        return std::nullopt;
    const auto& parts = *contained;

    fs::path result = base;
    bool checking = true;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        result /= parts[i];
        // Every folder on the way must be a real folder (or not exist yet); only the last part may be a link.
        if (checking && i + 1 < parts.size())
        {
            bool exists = false;
            if (isSymlink(result, exists))
                return std::nullopt;
            // Below a folder that does not exist there can be no links, so the remaining parts are
            // appended unchecked.
            checking = exists;
        }
    }
    return result;
}

void makeOwnerWritable(const fs::path& p)
{
    // O_NOFOLLOW makes opening a link fail, and O_NONBLOCK keeps a FIFO from blocking the call.
    // Checking and changing through one descriptor keeps both on the same item; 0444 becomes 0644.
    const platform::FileDescriptor fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return;
    struct stat st = {};
    if (::fstat(fd.get(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        ::fchmod(fd.get(), (st.st_mode & 07777) | S_IWUSR);
}
} // namespace VACore::Zip

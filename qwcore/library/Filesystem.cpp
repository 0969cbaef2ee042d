#include "qwcore/library/Filesystem.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qwcore
{
namespace
{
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
        const auto n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0)
        {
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

bool LocalFilesystem::remove(const VACore::Filesystem::Path& path)
{
    return path.deleteRecursively();
}

std::uint64_t LocalFilesystem::fileSize(const VACore::Filesystem::Path& path)
{
    struct stat st{};
    if (::stat(path.text().c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void LocalFilesystem::writeText(const VACore::Filesystem::Path& path, const std::string& text)
{
    ensureParent(path);
    if (!path->replaceWithText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), false, false,
                               "\r\n"))
        couldNotWrite(path);
}

std::shared_ptr<std::ofstream> LocalFilesystem::openOutput(const VACore::Filesystem::Path& path,
                                                           std::ios_base::openmode mode)
{
    return std::make_shared<std::ofstream>(path.text(), mode);
}

void LocalFilesystem::writePrivateText(const VACore::Filesystem::Path& path, const std::string& text)
{
    ensureParent(path);
    const auto target = path.fsPath();
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file with mode 0600 and a name nobody else holds.
    platform::FileDescriptor fd(mkstemp(temporary.data()));
    if (!fd)
        couldNotWrite(path);
    const bool written = writeAll(fd.get(), toCrLf(text)) && fsync(fd.get()) == 0;
    const bool closed = fd.close();
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        couldNotWrite(path);
    }
}
} // namespace qwcore

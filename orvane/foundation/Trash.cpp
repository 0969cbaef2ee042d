#include "orvane/foundation/Trash.h"

#include "platform/FileDescriptor.h"
#include "platform/SystemPlaces.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane
{
namespace
{
bool makeFolder(const std::string& path, mode_t mode)
{
    if (mkdir(path.c_str(), mode) == 0)
        return true;
    struct stat info{};
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A path in a ".trashinfo" record is escaped as in a URI: bytes other than unreserved ones and "/".
std::string escapePath(const std::string& path)
{
    std::string out;
    for (unsigned char c : path)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~' || c == '/')
            out.push_back(static_cast<char>(c));
        else
        {
            out += '%' + platform::hexEncode(&c, 1, true);
        }
    }
    return out;
}

std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

juce::File getTrashFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Relative values are ignored, as the XDG rules ask.
    const std::string base = dataHome != nullptr && dataHome[0] == '/'
                                 ? std::string(dataHome)
                                 : (platform::places::homeDir() / ".local/share").string();
    return juce::File(juce::String::fromUTF8(base.c_str())).getChildFile("Trash");
}

bool moveToTrash(const juce::File& file)
{
    const std::string source = file.getFullPathName().toStdString();
    struct stat sourceInfo{};
    if (lstat(source.c_str(), &sourceInfo) != 0)
        return false;

    const juce::File trash = getTrashFolder();
    const std::string trashPath = trash.getFullPathName().toStdString();
    const std::string filesPath = trashPath + "/files";
    const std::string infoPath = trashPath + "/info";
    if (!trash.getParentDirectory().createDirectory() || !makeFolder(trashPath, 0700) || !makeFolder(filesPath, 0700)
        || !makeFolder(infoPath, 0700))
        return false;

    const std::string record = "[Trash Info]\nPath=" + escapePath(source) + "\nDeletionDate=" + deletionDate() + "\n";
    const std::string stem = file.getFileNameWithoutExtension().toStdString();
    const std::string extension = file.getFileExtension().toStdString();

    // The ".trashinfo" record is created exclusively first: it reserves the name against other programs
    // trashing at the same time.
    for (int attempt = 1; attempt <= 10000; ++attempt)
    {
        const std::string name = attempt == 1 ? file.getFileName().toStdString()
                                              : stem + " " + std::to_string(attempt) + extension;
        const std::string infoFile = infoPath + "/" + name + ".trashinfo";
        const std::string target = filesPath + "/" + name;

        platform::FileDescriptor fd(open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = writeAll(fd.get(), record);
        fd.close();
        if (!written)
        {
            unlink(infoFile.c_str());
            return false;
        }
        struct stat existing{};
        if (lstat(target.c_str(), &existing) == 0)
        {
            unlink(infoFile.c_str());
            continue;
        }
        if (rename(source.c_str(), target.c_str()) == 0)
            return true;
        unlink(infoFile.c_str());
        return false;
    }
    return false;
}

bool moveToTrashWithUniqueName(const juce::File& file)
{
    const auto renamed = file.getSiblingFile(file.getFileNameWithoutExtension() + "{" + juce::Uuid().toDashedString()
                                             + "}" + file.getFileExtension());
    if (!file.moveFileTo(renamed))
        return false;
    return moveToTrash(renamed);
}
} // namespace Orvane

#include "orvane/foundation/Trash.h"

#include "platform/FileDescriptor.h"
#include "platform/SystemPlaces.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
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
    struct stat info = {};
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

namespace
{
// Where a file goes: the trash folder and the text its records give as the file's path.
struct TrashPlace
{
    std::string folder;
    std::string recordedPath;
};

bool isFolderNotLink(const std::string& path, struct stat& info)
{
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The top folder of the volume holding the path: the highest folder above it on the same device.
std::string topFolderOf(const std::string& path, dev_t device)
{
    std::string top = path;
    while (top != "/")
    {
        const auto slash = top.find_last_of('/');
        const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        struct stat info = {};
        if (stat(parent.c_str(), &info) != 0 || info.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// The volume's own trash: "$top/.Trash/$uid" when "$top/.Trash" is a sticky folder and not a link, else
// "$top/.Trash-$uid", made 0700 when missing and used only when it is the user's own folder.
std::optional<std::string> volumeTrash(const std::string& top)
{
    const auto uid = getuid();
    const std::string base = top == "/" ? std::string() : top;
    struct stat info = {};

    const std::string shared = base + "/.Trash";
    if (isFolderNotLink(shared, info) && (info.st_mode & S_ISVTX) != 0)
    {
        const std::string own = shared + "/" + std::to_string(uid);
        if (makeFolder(own, 0700) && isFolderNotLink(own, info) && info.st_uid == uid)
            return own;
    }

    const std::string own = base + "/.Trash-" + std::to_string(uid);
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (isFolderNotLink(own, info) && info.st_uid == uid && (info.st_mode & 0077) == 0)
        return own;
    return std::nullopt;
}

// The trash a file goes to: the user's own when it lies on the same volume, else its volume's trash, whose
// records give paths relative to the volume's top folder. Nothing when the file has no usable trash.
std::optional<TrashPlace> trashPlaceFor(const std::string& source, const struct stat& sourceInfo)
{
    const juce::File home = getTrashFolder();
    const std::string homeTrash = home.getFullPathName().toStdString();
    if (!home.getParentDirectory().createDirectory() || !makeFolder(homeTrash, 0700))
        return std::nullopt;

    struct stat homeInfo = {};
    if (stat(homeTrash.c_str(), &homeInfo) != 0)
        return std::nullopt;
    if (homeInfo.st_dev == sourceInfo.st_dev)
        return TrashPlace{ homeTrash, source };

    const auto parent = source.substr(0, std::max<size_t>(source.find_last_of('/'), 1));
    const auto top = topFolderOf(parent, sourceInfo.st_dev);
    const auto folder = volumeTrash(top);
    if (!folder)
        return std::nullopt;
    const auto relative = top == "/" ? source.substr(1) : source.substr(top.size() + 1);
    return TrashPlace{ *folder, relative };
}

bool moveInto(const TrashPlace& place, const std::string& source, const juce::File& file)
{
    const std::string filesPath = place.folder + "/files";
    const std::string infoPath = place.folder + "/info";
    if (!makeFolder(filesPath, 0700) || !makeFolder(infoPath, 0700))
        return false;

    const std::string record =
        "[Trash Info]\nPath=" + escapePath(place.recordedPath) + "\nDeletionDate=" + deletionDate() + "\n";
    const std::string stem = file.getFileNameWithoutExtension().toStdString();
    const std::string extension = file.getFileExtension().toStdString();

    // The ".trashinfo" record is created exclusively first: it reserves the name against other programs
    // trashing at the same time.
    for (int attempt = 1; attempt <= 10000; ++attempt)
    {
        const std::string name =
            attempt == 1 ? file.getFileName().toStdString() : stem + " " + std::to_string(attempt) + extension;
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
        struct stat existing = {};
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
} // namespace

bool moveToTrash(const juce::File& file)
{
    const std::string source = file.getFullPathName().toStdString();
    struct stat sourceInfo = {};
    if (lstat(source.c_str(), &sourceInfo) != 0)
        return false;
    const auto place = trashPlaceFor(source, sourceInfo);
    return place && moveInto(*place, source, file);
}

bool moveToTrashWithUniqueName(const juce::File& file)
{
    const std::string source = file.getFullPathName().toStdString();
    struct stat sourceInfo = {};
    // Without a trash to take it, the file is not renamed either.
    if (lstat(source.c_str(), &sourceInfo) != 0 || !trashPlaceFor(source, sourceInfo))
        return false;

    const auto renamed = file.getSiblingFile(file.getFileNameWithoutExtension() + "{" + juce::Uuid().toDashedString()
                                             + "}" + file.getFileExtension());
    if (!file.moveFileTo(renamed))
        return false;
    if (moveToTrash(renamed))
        return true;
    renamed.moveFileTo(file);
    return false;
}
} // namespace Orvane

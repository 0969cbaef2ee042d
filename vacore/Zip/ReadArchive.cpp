#include "vacore/Zip/ReadArchive.h"

#include "vacore/Zip/ContainedPath.h"

#include "vacore/Log.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <limits>
#include <map>
#include <cstdlib>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace VACore::Zip
{
namespace fs = std::filesystem;

int findEndOfIntersect(const juce::String& a, const juce::String& b)
{
    auto pa = a.getCharPointer();
    auto pb = b.getCharPointer();
    int index = 0;
    while (!pa.isEmpty())
    {
        if (pb.isEmpty() || *pa != *pb)
            return index;
        ++pa;
        ++pb;
        ++index;
    }
    return index;
}

int unzipData(archive* reader, archive* writer, int64_t* counter)
{
    for (;;)
    {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return ARCHIVE_OK;
        if (r != ARCHIVE_OK)
        {
            spdlog::error("Error reading unzip data block {}", Archive::getError(reader));
            return r;
        }
        if (counter != nullptr)
            *counter += static_cast<int64_t>(size);
        const la_ssize_t w = archive_write_data_block(writer, block, size, offset);
        if (w < 0)
        {
            spdlog::error("Error writing unzip data block {}", Archive::getError(writer));
            return static_cast<int>(w);
        }
    }
}

namespace
{
std::mutex senderLock;
CrashMessageSender& sender()
{
    static CrashMessageSender s;
    return s;
}

void sendCrashMessage(const Orvane::Sentry::Message& message)
{
    CrashMessageSender current;
    {
        std::lock_guard<std::mutex> lock(senderLock);
        current = sender();
    }
    if (current)
        current(message);
    else
        Orvane::Sentry::getInstance().sendMessage(message);
}

// The entry's name as UTF-8, or its bytes as stored when they cannot be converted.
std::string entryNameBytes(archive_entry* entry)
{
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* text = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
    return text != nullptr ? std::string(text) : std::string();
}

// Bytes from the archive (names, and the texts that quote them) as a framework string. Those must hold valid
// UTF-8: the framework's text walks step over a malformed sequence and run past its end. A name from another
// system's code page is not, so every byte that does not start a valid character becomes U+FFFD.
juce::String textOfBytes(const std::string& bytes)
{
    const auto* data = bytes.c_str();
    const auto size = std::strlen(data); // the framework's strings end at the first NUL, as the names do
    if (juce::CharPointer_UTF8::isValidString(data, static_cast<int>(size)))
        return juce::String::fromUTF8(data, static_cast<int>(size));
    juce::String text;
    for (std::size_t i = 0; i < size;)
    {
        const auto lead = static_cast<unsigned char>(data[i]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length != 0 && length <= size - i
            && juce::CharPointer_UTF8::isValidString(data + i, static_cast<int>(length)))
        {
            text += juce::String::fromUTF8(data + i, static_cast<int>(length));
            i += length;
        }
        else
        {
            text += juce::String::charToString(static_cast<juce::juce_wchar>(0xFFFD));
            ++i;
        }
    }
    return text;
}

juce::String entryName(archive_entry* entry) { return textOfBytes(entryNameBytes(entry)); }

// libarchive converts entry names to the character set of the thread's locale, and in the "C" locale a
// service runs in every non-ASCII name fails to convert. Names are UTF-8 on this system, so the thread
// that reads or writes entries uses a UTF-8 character type for the time of the call.
class Utf8Names
{
public:
    Utf8Names()
    {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8 != static_cast<locale_t>(nullptr))
            previous = uselocale(utf8);
    }
    ~Utf8Names()
    {
        if (previous != static_cast<locale_t>(nullptr))
            uselocale(previous);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous = static_cast<locale_t>(nullptr);
};

} // namespace

void setCrashMessageSender(CrashMessageSender s)
{
    std::lock_guard<std::mutex> lock(senderLock);
    sender() = std::move(s);
}

// The archive file as libarchive's data source. Reads go into a buffer of our own: large reads keep the
// system calls few, and the buffer starts half a page in, because libarchive inflates stored zip blocks
// from it into a page-aligned buffer and copies whose source and destination lie a few bytes apart
// modulo the page size are many times slower on some processors.
struct ReadArchive::FileSource
{
    static constexpr size_t blockSize = 1 << 20;
    static constexpr size_t offset = 2048;

    FileSource(std::string fileName, int opened) : name(std::move(fileName)), given(opened)
    {
        if (posix_memalign(&memory, 4096, blockSize + offset) != 0)
            memory = nullptr;
    }
    ~FileSource()
    {
        if (fd >= 0 && fd != given)
            ::close(fd);
        if (given >= 0)
            ::close(given);
        std::free(memory);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    static int open(archive* a, void* data)
    {
        auto* self = static_cast<FileSource*>(data);
        if (self->memory == nullptr)
        {
            archive_set_error(a, ENOMEM, "No memory for reading '%s'", self->name.c_str());
            return ARCHIVE_FATAL;
        }
        if (self->given >= 0)
        {
            self->fd = self->given;
            if (::lseek(self->fd, 0, SEEK_SET) == 0)
                return ARCHIVE_OK;
            archive_set_error(a, errno, "Failed to rewind '%s'", self->name.c_str());
            return ARCHIVE_FATAL;
        }
        self->fd = ::open(self->name.c_str(), O_RDONLY | O_CLOEXEC);
        if (self->fd < 0)
        {
            archive_set_error(a, errno, "Failed to open '%s'", self->name.c_str());
            return ARCHIVE_FATAL;
        }
        return ARCHIVE_OK;
    }

    static la_ssize_t read(archive* a, void* data, const void** buffer)
    {
        auto* self = static_cast<FileSource*>(data);
        char* block = static_cast<char*>(self->memory) + offset;
        ssize_t n;
        do
            n = ::read(self->fd, block, blockSize);
        while (n < 0 && errno == EINTR);
        if (n < 0)
        {
            archive_set_error(a, errno, "Error reading '%s'", self->name.c_str());
            return -1;
        }
        *buffer = block;
        return n;
    }

    static la_int64_t skip(archive*, void* data, la_int64_t request)
    {
        auto* self = static_cast<FileSource*>(data);
        struct stat st = {};
        const off_t at = ::lseek(self->fd, 0, SEEK_CUR);
        if (at < 0 || ::fstat(self->fd, &st) != 0 || !S_ISREG(st.st_mode))
            return 0; // libarchive reads over what it cannot skip
        const la_int64_t skipped = std::min<la_int64_t>(request, std::max<la_int64_t>(0, st.st_size - at));
        return ::lseek(self->fd, skipped, SEEK_CUR) < 0 ? 0 : skipped;
    }

    static la_int64_t seek(archive* a, void* data, la_int64_t position, int whence)
    {
        auto* self = static_cast<FileSource*>(data);
        const off_t at = ::lseek(self->fd, position, whence);
        if (at < 0)
        {
            archive_set_error(a, errno, "Error seeking in '%s'", self->name.c_str());
            return ARCHIVE_FATAL;
        }
        return at;
    }

    static int close(archive*, void* data)
    {
        auto* self = static_cast<FileSource*>(data);
        if (self->fd >= 0 && self->fd != self->given)
            ::close(self->fd);
        self->fd = -1;
        return ARCHIVE_OK;
    }

    std::string name;
    int given = -1; // an archive opened by the caller, read from its start at each opening
    void* memory = nullptr;
    int fd = -1;
};

ReadArchive::ReadArchive(const VACore::Filesystem::Path& file)
    : Archive(Type::reader),
      archiveFile(file),
      source(std::make_unique<FileSource>(file.text(), -1))
{
    resetArchive();
}

ReadArchive::ReadArchive(const VACore::Filesystem::Path& file, PrivilegedHelper::SafeFiles::Fd opened)
    : Archive(Type::reader),
      archiveFile(file),
      source(std::make_unique<FileSource>(file.text(), opened.release()))
{
    resetArchive();
}

// The handle's close callback uses the source, which goes before the base class closes the handle.
ReadArchive::~ReadArchive() { closeArchive(); }

int ReadArchive::resetArchive()
{
    initArchive();
    archive_read_set_seek_callback(get(), &FileSource::seek);
    const int r = archive_read_open2(get(), source.get(), &FileSource::open, &FileSource::read, &FileSource::skip,
                                     &FileSource::close);
    if (r != ARCHIVE_OK)
        openResult = juce::Result::fail(textOfBytes(getError(*this)));
    return r;
}

int64_t ReadArchive::getUncompressedSize()
{
    const Utf8Names names;
    int64_t total = 0;
    if (resetArchive() != ARCHIVE_OK)
        return 0;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(get(), &entry) == ARCHIVE_OK)
        total += archive_entry_size(entry);
    return total;
}

int ReadArchive::forEachEntry(const std::function<int(archive_entry*)>& callback)
{
    const Utf8Names names;
    const int opened = resetArchive();
    if (opened != ARCHIVE_OK)
        return opened;
    archive_entry* entry = nullptr;
    for (;;)
    {
        const int r = archive_read_next_header(get(), &entry);
        if (r == ARCHIVE_EOF)
            return ARCHIVE_OK;
        if (r != ARCHIVE_OK)
            return r;
        const int c = callback(entry);
        if (c == Status::stopWalk)
            return ARCHIVE_OK;
        if (c != 0)
            return c;
    }
}

juce::String ReadArchive::getUnzipRoot()
{
    juce::String root;
    bool first = true;
    forEachEntry([&](archive_entry* entry) {
        const auto name = entryName(entry);
        if (first)
        {
            root = name;
            first = false;
        }
        else if (root.isNotEmpty())
            root = root.substring(0, findEndOfIntersect(root, name));
        return 0;
    });
    return root;
}

juce::String ReadArchive::getUnzipFolderRoot()
{
    juce::StringArray root;
    bool first = true;
    forEachEntry([&](archive_entry* entry) {
        juce::StringArray parts;
        parts.addTokens(entryName(entry), "/", {});
        parts.removeEmptyStrings();
        parts.removeString(".");
        if (first)
        {
            root = parts;
            first = false;
            return 0;
        }
        int common = 0;
        while (common < root.size() && common < parts.size() && root[common] == parts[common])
            ++common;
        root.removeRange(common, root.size() - common);
        return root.isEmpty() ? Status::stopWalk : 0;
    });
    return root.joinIntoString("/");
}

namespace
{
using PrivilegedHelper::SafeFiles::Fd;
using PrivilegedHelper::SafeFiles::openBeneath;
namespace SafeFiles = PrivilegedHelper::SafeFiles;

// What an extracted item may keep of its mode: no set-ID or sticky bits, nothing writable by others (in
// the plug-in folders and the administrator's roots, nothing writable by the group either).
mode_t maskedMode(mode_t mode, mode_t mask) { return mode & 0777 & mask; }

std::string joined(const std::vector<std::string>& parts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += (i == 0 ? "" : "/") + parts[i];
    return out;
}

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }
} // namespace

struct ReadArchive::Extraction
{
    int status = ARCHIVE_OK;
    std::string errorText;
    std::atomic<long long>* counter = nullptr;
    fs::path destination;
    Fd staging;
    int64_t cap = 0;
    int64_t written = 0;
    mode_t modeMask = 0777 & ~static_cast<mode_t>(S_IWOTH);
    // Where root writes for a confined user, what is staged records whom it was made for, so that the mark
    // goes with each item wherever it is renamed to.
    const PrivilegedHelper::SafeFiles::Confinement* markFor = nullptr;

    // Folders get their mode and time once everything inside them is written.
    struct Folder
    {
        mode_t mode = 0755;
        bool hasTime = false;
        timespec mtime{};
        dev_t dev = 0; // the staged folder, once finished
        ino_t ino = 0;
    };
    std::map<std::string, Folder> folders;
};

bool ReadArchive::checkStatus(Extraction& x, archive_entry* entry, bool forceLog)
{
    if (x.status == ARCHIVE_OK)
        return true;
    if (x.status < 0)
    {
        auto error = getError(*this);
        if (error.empty())
            error = x.errorText;
        const std::string entryText = entry != nullptr && archive_entry_pathname(entry) != nullptr
                                          ? fmt::format(" Entry: {}", archive_entry_pathname(entry))
                                          : std::string();
        const auto text =
            fmt::format("Unzipping {}: {}{} - Source Zip: {}", x.status == ARCHIVE_WARN ? "Warning" : "Error", error,
                        entryText, archiveFile.getFullPathName());
        if (x.status < -24 || forceLog)
        {
            const int savedErrno = errno;
            spdlog::error("{}", text);
            spdlog::error("{}", std::strerror(savedErrno));
        }
    }
    return false;
}

// Copies the entry's data blocks into fd at their offsets, within the extraction's cap.
int ReadArchive::writeData(Extraction& x, int fd, int64_t& entryBytes)
{
    for (;;)
    {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return ARCHIVE_OK;
        if (r != ARCHIVE_OK)
        {
            spdlog::error("Error reading unzip data block {}", getError(*this));
            return r;
        }
        if (x.written + static_cast<int64_t>(size) > x.cap)
        {
            x.errorText =
                fmt::format("The archive writes more than it declares or than the free space allows ({} bytes)", x.cap);
            spdlog::error("Error writing unzip data block {}", x.errorText);
            return ARCHIVE_FATAL;
        }
        for (size_t done = 0; done < size;)
        {
            const auto w =
                ::pwrite(fd, static_cast<const char*>(block) + done, size - done, offset + static_cast<off_t>(done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                x.errorText = fmt::format("Write error: {}", errnoText(w < 0 ? errno : ENOSPC));
                spdlog::error("Error writing unzip data block {}", x.errorText);
                return ARCHIVE_FATAL;
            }
            done += static_cast<size_t>(w);
        }
        x.written += static_cast<int64_t>(size);
        entryBytes += static_cast<int64_t>(size);
    }
}

int ReadArchive::handleEntry(Extraction& x, archive_entry* entry)
{
    const std::string name = entryNameBytes(entry);
    const auto refuse = [&](const std::string& why) {
        x.status = ARCHIVE_FAILED;
        x.errorText = fmt::format("{} - Entry: {}", why, name);
        spdlog::error("Unzipping Error: {} - Source Zip: {}", x.errorText, archiveFile.getFullPathName());
        return x.status;
    };
    const auto fail = [&](const std::string& what, int error) {
        x.status = ARCHIVE_FAILED;
        x.errorText = fmt::format("{}: {} - Entry: {}", what, errnoText(error), name);
        spdlog::error("Unzipping Error: {} - Source Zip: {}", x.errorText, archiveFile.getFullPathName());
        return x.status;
    };

    const auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        return refuse("Unsupported entry type");

    const auto parts = containedParts(name);
    if (!parts || (parts->empty() && (type != AE_IFDIR || hardlink != nullptr)))
        return refuse("Entry path leaves the destination");
    if (parts->empty())
        return 0; // the destination itself

    const auto mark = [&](int fd) {
        if (x.markFor != nullptr)
            SafeFiles::markMade(fd, *x.markFor, SafeFiles::RootKind::configured);
    };

    // The folders on the way, made in the staging folder; an earlier entry's link there is never followed.
    Fd dir(::dup(x.staging.get()));
    for (size_t i = 0; i + 1 < parts->size(); ++i)
    {
        const auto rel = joined(*parts, i + 1);
        const bool made = ::mkdirat(dir.get(), (*parts)[i].c_str(), 0700) == 0;
        if (made)
            x.folders.try_emplace(rel);
        Fd next(openBeneath(dir.get(), (*parts)[i], O_PATH | O_DIRECTORY));
        if (!next)
            return errno == ELOOP || errno == ENOTDIR ? refuse("Entry path leaves the destination")
                                                      : fail("Unable to create a folder", errno);
        if (made)
            mark(next.get());
        dir = std::move(next);
    }
    const auto& leaf = parts->back();
    const auto rel = joined(*parts, parts->size());
    const mode_t mode = maskedMode(archive_entry_perm(entry), x.modeMask);
    const timespec mtime{ archive_entry_mtime(entry), archive_entry_mtime_nsec(entry) };

    // A later entry of the same name replaces an earlier one, except a folder, which takes new contents.
    struct stat existing = {};
    const bool exists = ::fstatat(dir.get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !(type == AE_IFDIR && hardlink == nullptr && S_ISDIR(existing.st_mode))
        && !SafeFiles::removeItemAt(dir.get(), leaf.c_str()))
        return fail("Unable to replace an earlier entry", errno);

    if (hardlink != nullptr)
    {
        const char* linkUtf8 = archive_entry_hardlink_utf8(entry);
        const auto target = containedParts(linkUtf8 != nullptr ? linkUtf8 : hardlink);
        if (!target || target->empty())
            return refuse("Hard link target leaves the destination");
        Fd targetDir(target->size() > 1
                         ? openBeneath(x.staging.get(), joined(*target, target->size() - 1), O_PATH | O_DIRECTORY)
                         : ::dup(x.staging.get()));
        struct stat st = {};
        if (!targetDir || ::fstatat(targetDir.get(), target->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            return refuse("Hard link target leaves the destination");
        if (::linkat(targetDir.get(), target->back().c_str(), dir.get(), leaf.c_str(), 0) != 0)
            return fail("Unable to link", errno);
        return 0;
    }

    if (type == AE_IFDIR)
    {
        if (!exists && ::mkdirat(dir.get(), leaf.c_str(), 0700) != 0)
            return fail("Unable to create a folder", errno);
        if (Fd made{ openBeneath(dir.get(), leaf, O_PATH | O_DIRECTORY) }; made && !exists)
            mark(made.get());
        auto& folder = x.folders[rel];
        folder.mode = mode;
        folder.hasTime = archive_entry_mtime_is_set(entry) != 0;
        folder.mtime = mtime;
        return 0;
    }

    if (type == AE_IFLNK)
    {
        const char* utf8 = archive_entry_symlink_utf8(entry);
        const char* target = utf8 != nullptr ? utf8 : archive_entry_symlink(entry);
        if (target == nullptr || ::symlinkat(target, dir.get(), leaf.c_str()) != 0)
            return fail("Unable to create a link", target == nullptr ? EINVAL : errno);
        return 0;
    }

    Fd out(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return fail("Unable to create a file", errno);
    mark(out.get());
    int64_t entryBytes = 0;
    x.status = archive_entry_size(entry) > 0 ? writeData(x, out.get(), entryBytes) : ARCHIVE_OK;
    if (x.status == ARCHIVE_OK)
    {
        const timespec times[2] = { { 0, UTIME_OMIT }, mtime };
        if ((archive_entry_size_is_set(entry) && ::ftruncate(out.get(), archive_entry_size(entry)) != 0)
            || ::fchmod(out.get(), mode) != 0
            || (archive_entry_mtime_is_set(entry) && ::futimens(out.get(), times) != 0))
            return fail("Unable to finish a file", errno);
        if (x.counter != nullptr)
            x.counter->fetch_add(entryBytes);
        return 0;
    }
    checkStatus(x, entry, false);

    const std::string readerError = getError(*this);
    if (readerError.rfind("ZIP bad CRC", 0) == 0)
    {
        // What was written stays, uncounted; the crash service hears of it and the extraction goes on.
        ::fchmod(out.get(), mode);
        Orvane::Sentry::Message message;
        message.logger = "Zip";
        message.level = 2;
        message.message = fmt::format("Corrupt Zip - {}", archiveFile.getFileName());
        message.extras = { { "Entry", textOfBytes((x.destination / rel).string()) },
                           { "Source Zip", archiveFile.getFullPathName() },
                           { "Error", textOfBytes(readerError) } };
        sendCrashMessage(message);
        x.status = ARCHIVE_OK;
        return 0;
    }
    if (!readerError.empty())
        x.errorText = readerError;
    return x.status;
}

namespace
{
// Moves everything staged into the destination (`kind` tells how its folder `to` is acted in): new items are
// renamed in, folders that exist on both sides are merged, anything else in the way is replaced. A link in
// the destination is never entered. Each folder merged into is checked on its descriptor (the one checked by
// name, and of which kind); into a foreign one, what root staged is copied with the user's ids (his,
// without marks) rather than renamed in by root.
bool moveIntoPlace(int from, int to, std::string& error, const SafeFiles::Confinement& rules, SafeFiles::RootKind kind,
                   bool stagedByRoot, int depth = 0)
{
    if (depth > 512)
    {
        error = "Folders nested too deeply";
        return false;
    }
    DIR* listing = ::fdopendir(::dup(from));
    if (listing == nullptr)
    {
        error = "Unable to read the staging folder: " + errnoText(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(listing);

    if (stagedByRoot && kind == SafeFiles::RootKind::foreign)
    {
        const SafeFiles::AsUser user(rules);
        SafeFiles::CopyOptions options{ &rules, false, 0777, &rules, SafeFiles::RootKind::foreign };
        options.sourceIsOwn = true;
        for (const auto& name : names)
            if (!user.ok() || !SafeFiles::copyItemAt(from, name.c_str(), to, name.c_str(), options))
            {
                error = "Unable to copy " + name + " into place: " + errnoText(errno);
                return false;
            }
        return true;
    }

    for (const auto& name : names)
    {
        struct stat staged = {};
        struct stat there = {};
        if (::fstatat(from, name.c_str(), &staged, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool exists = ::fstatat(to, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        struct stat folder = {};
        if (exists
            && (::fstat(to, &folder) != 0 || !SafeFiles::mayRemove(rules, kind, folder, there, to, name.c_str())))
        {
            error = "Refused: " + name + " in the destination belongs to another user";
            return false;
        }
        if (exists && S_ISDIR(staged.st_mode) && S_ISDIR(there.st_mode))
        {
            Fd inner(openBeneath(from, name, O_RDONLY | O_DIRECTORY));
            Fd target(openBeneath(to, name, O_PATH | O_DIRECTORY));
            struct stat opened = {};
            if (!inner || !target)
            {
                error = "Entry path leaves the destination - Entry: " + name + " (" + errnoText(errno) + ")";
                return false;
            }
            if (::fstat(target.get(), &opened) != 0 || opened.st_dev != there.st_dev || opened.st_ino != there.st_ino)
            {
                error = "Refused: " + name + " in the destination changed while it was merged into";
                return false;
            }
            if (!SafeFiles::handOverFolder(target.get(), rules, kind))
            {
                error = "Unable to take over " + name + ": " + errnoText(errno);
                return false;
            }
            if (!moveIntoPlace(inner.get(), target.get(), error, rules,
                               SafeFiles::kindWithin(kind, target.get(), rules), stagedByRoot, depth + 1))
                return false;
            continue;
        }
        if (exists && S_ISDIR(staged.st_mode) && S_ISLNK(there.st_mode))
        {
            error = "Entry path leaves the destination - Entry: " + name + " is a link in the destination";
            return false;
        }
        if (exists && S_ISDIR(there.st_mode)
            && !(rules.isActive() ? SafeFiles::removeItemAt(to, name.c_str(), rules, kind)
                                  : SafeFiles::removeItemAt(to, name.c_str())))
        {
            error = "Unable to remove " + name + " in the way: " + errnoText(errno);
            return false;
        }
        if (::renameat(from, name.c_str(), to, name.c_str()) != 0)
        {
            error = "Unable to move " + name + " into place: " + errnoText(errno);
            return false;
        }
    }
    return true;
}

// The descriptor keeps a folder reachable after its drive was taken away (a lazy unmount) or the folder was
// moved: what was extracted through it is then not where the caller will look for it.
bool isStillAt(int folder, const fs::path& destination, std::string& error)
{
    struct stat opened = {}, named = {};
    if (::fstat(folder, &opened) != 0 || ::stat(destination.c_str(), &named) != 0)
    {
        error = "The destination " + destination.string() + " is no longer in place: " + errnoText(errno);
        return false;
    }
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    {
        error = "The destination " + destination.string() + " is no longer in place: another folder is there now";
        return false;
    }
    return true;
}
} // namespace

juce::Result ReadArchive::unzip(const VACore::Filesystem::Path& destination, std::atomic<long long>* counter,
                                const std::atomic<bool>* stop,
                                const PrivilegedHelper::SafeFiles::Confinement* confinement)
{
    const Utf8Names names;
    const auto self = SafeFiles::Confinement::self();
    const auto& rules = confinement != nullptr ? *confinement : self;
    const auto failure = [](const std::string& text) {
        spdlog::error("{}", text);
        return juce::Result::fail(textOfBytes(text));
    };

    SafeFiles::LocateError located{};
    SafeFiles::RootKind kind = SafeFiles::RootKind::self;
    Fd folder = SafeFiles::openFolder(destination.fsPath(), rules, true, &located, nullptr, &kind);
    if (!folder)
        return failure(SafeFiles::describe(located, destination.fsPath()));
    // In the user's own folders everything is written as the user (his files, his quota, the kernel's
    // checks); elsewhere as this process.
    const SafeFiles::ActingIn acting(rules, kind);
    if (!acting.ok() || !SafeFiles::handOverFolder(folder.get(), rules, kind))
        return failure("Unable to take on the requesting user's ids");
    SafeFiles::removeLeftStaging(folder.get(), rules, kind);

    // The cap: what the archive declares plus a margin, and never into the last of the free space.
    const int64_t declared = getUncompressedSize();
    struct statvfs space = {};
    int64_t available = std::numeric_limits<int64_t>::max();
    if (::fstatvfs(folder.get(), &space) == 0)
        available = static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize) - reserveBytes;
    if (declared > available)
        return failure(fmt::format("Not enough free space to extract {}: {} bytes needed, {} free",
                                   archiveFile.getFullPathName(), spaceNeededFor(declared), available + reserveBytes));

    Extraction x;
    x.counter = counter;
    x.destination = destination.fsPath();
    x.cap = std::min(declared + marginFor(declared), available);
    if (kind == SafeFiles::RootKind::configured)
        x.modeMask = 0755;
    // Root writes the staging folder for a confined user: its items are marked as they are made, and folders
    // get their final modes there (root is not kept out of a read-only folder), so that nothing is looked
    // up by name again once it is in place.
    const bool stagedByRoot = rules.isActive() && kind == SafeFiles::RootKind::configured;
    if (stagedByRoot)
        x.markFor = &rules;
    const auto stagingName = SafeFiles::makeExtractionStaging(folder.get());
    if (stagingName.empty() || !(x.staging = Fd(openBeneath(folder.get(), stagingName, O_RDONLY | O_DIRECTORY))))
        return failure("Unable to create a staging folder in " + destination.text() + ": " + errnoText(errno));

    x.status = forEachEntry([&](archive_entry* entry) {
        if (stop != nullptr && stop->load())
        {
            x.errorText = "Unzipping stopped";
            return ARCHIVE_FAILED;
        }
        return handleEntry(x, entry);
    });

    if (x.status == ARCHIVE_OK)
    {
        // Deepest first, so that a read-only folder is finished after what is inside it.
        for (auto it = x.folders.rbegin(); it != x.folders.rend(); ++it)
        {
            Fd made(openBeneath(x.staging.get(), it->first, O_RDONLY | O_DIRECTORY));
            const timespec times[2] = { { 0, UTIME_OMIT }, it->second.mtime };
            struct stat st = {};
            if (!made || ::fchmod(made.get(), it->second.mode | (stagedByRoot ? 0 : S_IRWXU)) != 0
                || (it->second.hasTime && ::futimens(made.get(), times) != 0) || ::fstat(made.get(), &st) != 0)
            {
                x.status = ARCHIVE_FAILED;
                x.errorText = "Unable to finish the folder " + it->first + ": " + errnoText(errno);
                break;
            }
            it->second.dev = st.st_dev;
            it->second.ino = st.st_ino;
        }
    }
    if (x.status == ARCHIVE_OK && !moveIntoPlace(x.staging.get(), folder.get(), x.errorText, rules, kind, stagedByRoot))
        x.status = ARCHIVE_FAILED;
    if (x.status == ARCHIVE_OK && !isStillAt(folder.get(), destination.fsPath(), x.errorText))
        x.status = ARCHIVE_FAILED;
    // With the user's ids, a read-only folder is finished once in place (he could not have moved it
    // otherwise): only the very folder that was staged, looked up with his ids.
    if (x.status == ARCHIVE_OK && !stagedByRoot)
        for (auto it = x.folders.rbegin(); it != x.folders.rend(); ++it)
        {
            struct stat st = {};
            if (it->second.mode != (it->second.mode | S_IRWXU))
                if (Fd placed{ openBeneath(folder.get(), it->first, O_RDONLY | O_DIRECTORY) };
                    placed && ::fstat(placed.get(), &st) == 0 && st.st_dev == it->second.dev
                    && st.st_ino == it->second.ino)
                    ::fchmod(placed.get(), it->second.mode);
        }

    // Whatever is left of the staging folder goes, also after a failure.
    x.staging = Fd();
    SafeFiles::releaseExtractionStaging(folder.get(), stagingName);

    if (x.status == ARCHIVE_OK)
        return juce::Result::ok();
    return juce::Result::fail(textOfBytes(x.errorText));
}
} // namespace VACore::Zip

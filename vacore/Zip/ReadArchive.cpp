#include "vacore/Zip/ReadArchive.h"

#include "vacore/Log.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

juce::String entryName(archive_entry* entry) { return juce::String::fromUTF8(entryNameBytes(entry).c_str()); }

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

bool regularFileAt(const fs::path& p)
{
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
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

    explicit FileSource(std::string fileName) : name(std::move(fileName))
    {
        if (posix_memalign(&memory, 4096, blockSize + offset) != 0)
            memory = nullptr;
    }
    ~FileSource()
    {
        if (fd >= 0)
            ::close(fd);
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
        struct stat st{};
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
        if (self->fd >= 0)
            ::close(self->fd);
        self->fd = -1;
        return ARCHIVE_OK;
    }

    std::string name;
    void* memory = nullptr;
    int fd = -1;
};

ReadArchive::ReadArchive(const VACore::Filesystem::Path& file)
    : Archive(Type::reader), archiveFile(file), source(std::make_unique<FileSource>(file.text()))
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
        openResult = juce::Result::fail(juce::String::fromUTF8(getError(*this).c_str()));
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

struct ReadArchive::Extraction
{
    int status = ARCHIVE_OK;
    std::string errorText;
    Archive writer{Archive::Type::diskWriter};
    std::atomic<long long>* counter = nullptr;
    fs::path destination; // with every link on the way resolved, so that the writer's link checks pass
};

bool ReadArchive::checkStatus(Extraction& x, archive_entry* entry, bool forceLog)
{
    if (x.status == ARCHIVE_OK)
        return true;
    if (x.status < 0)
    {
        auto error = getError(*this);
        if (error.empty())
            error = getError(x.writer);
        const std::string entryText =
            entry != nullptr && archive_entry_pathname(entry) != nullptr ? fmt::format(" Entry: {}", archive_entry_pathname(entry)) : std::string();
        const auto text = fmt::format("Unzipping {}: {}{} - Source Zip: {}", x.status == ARCHIVE_WARN ? "Warning" : "Error", error,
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

int ReadArchive::handleEntry(Extraction& x, archive_entry* entry)
{
    const std::string name = entryNameBytes(entry);
    const auto refuse = [&](const std::string& why) {
        x.status = ARCHIVE_FAILED;
        x.errorText = fmt::format("{} - Entry: {}", why, name);
        spdlog::error("Unzipping Error: {} - Source Zip: {}", x.errorText, archiveFile.getFullPathName());
        return x.status;
    };

    const auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        return refuse("Unsupported entry type");

    const auto resolved = resolveContained(x.destination, name);
    if (!resolved || (type != AE_IFDIR && *resolved == x.destination))
        return refuse("Entry path leaves the destination");

    if (hardlink != nullptr)
    {
        const char* linkUtf8 = archive_entry_hardlink_utf8(entry);
        const auto target = resolveContained(x.destination, linkUtf8 != nullptr ? linkUtf8 : hardlink);
        if (!target || *target == x.destination)
            return refuse("Hard link target leaves the destination");
        archive_entry_copy_hardlink(entry, target->c_str());
    }
    if (type == AE_IFLNK)
        if (const char* target = archive_entry_symlink_utf8(entry); target != nullptr)
            archive_entry_copy_symlink(entry, target);

    // No set-user-id, set-group-id or sticky bits: the helper extracts as root.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    archive_entry_copy_pathname(entry, resolved->c_str());

    x.status = archive_write_header(x.writer.get(), entry);
    const bool headerWritten = checkStatus(x, entry, false);
    if (headerWritten)
    {
        int64_t entryBytes = 0;
        bool copied = true;
        if (archive_entry_size(entry) > 0)
        {
            x.status = unzipData(get(), x.writer.get(), &entryBytes);
            copied = checkStatus(x, entry, false);
        }
        if (copied)
        {
            x.status = archive_write_finish_entry(x.writer.get());
            if (checkStatus(x, entry, false))
            {
                if (x.counter != nullptr)
                    x.counter->fetch_add(entryBytes);
                return 0;
            }
        }
    }

    archive_write_finish_entry(x.writer.get());
    const std::string readerError = getError(*this);

    if (headerWritten && readerError.rfind("ZIP bad CRC", 0) == 0)
    {
        Orvane::Sentry::Message message;
        message.logger = "Zip";
        message.level = 2;
        message.message = fmt::format("Corrupt Zip - {}", archiveFile.getFileName());
        message.extras = {{"Entry", juce::String::fromUTF8(resolved->c_str())},
                          {"Source Zip", archiveFile.getFullPathName()},
                          {"Error", juce::String::fromUTF8(readerError.c_str())}};
        sendCrashMessage(message);
        return 0;
    }

    if (!headerWritten)
    {
        // Whatever is in the way goes, so that a second pass can write the entry; checked again for links,
        // because the removal must stay inside the destination.
        if (resolveContained(x.destination, name) == resolved)
        {
            if (regularFileAt(*resolved))
                makeOwnerWritable(*resolved);
            if (const auto ec = VACore::Filesystem::guardedRemoveAll(*resolved))
                spdlog::error("Unable to remove {} - Error: {} : {}", resolved->string(), ec.value(), ec.message());
        }
    }

    x.errorText = readerError.empty() ? getError(x.writer) : readerError;
    if (x.status != ARCHIVE_WARN)
        return x.status;

    if (x.errorText == "Can't restore time")
    {
        archive_write_disk_set_options(x.writer.get(), getWriteDiskFlags() & ~ARCHIVE_EXTRACT_TIME);
        spdlog::info("Retrying finish_entry without restoring time - {}", archiveFile.getFullPathName());
        const int r = archive_write_finish_entry(x.writer.get());
        if (r != ARCHIVE_OK)
            return r;
        archive_write_disk_set_options(x.writer.get(), getWriteDiskFlags());
        return 0;
    }
    return ARCHIVE_WARN;
}

juce::Result ReadArchive::unzip(const VACore::Filesystem::Path& destination, std::atomic<long long>* counter, bool retry,
                                const std::atomic<bool>* stop)
{
    const Utf8Names names;
    Extraction x;
    if (retry)
        archive_write_disk_set_options(x.writer.get(), getWriteDiskFlags() & ~ARCHIVE_EXTRACT_UNLINK);
    x.counter = counter;

    if (!destination.isDirectory())
        if (const auto created = destination->createDirectory(); created.failed())
            spdlog::error("{}", created.getErrorMessage());

    std::error_code ec;
    x.destination = fs::canonical(destination.fsPath(), ec);
    if (ec)
        x.destination = destination.fsPath();

    x.status = forEachEntry([&](archive_entry* entry) {
        if (stop != nullptr && stop->load())
        {
            x.errorText = "Unzipping stopped";
            return ARCHIVE_FAILED;
        }
        return handleEntry(x, entry);
    });

    x.writer.closeArchive();
    if (x.status == ARCHIVE_OK)
        return juce::Result::ok();
    return juce::Result::fail(juce::String::fromUTF8(x.errorText.c_str()));
}
} // namespace VACore::Zip

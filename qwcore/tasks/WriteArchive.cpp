/*
 * Collects files and folders and packs them into an archive with libarchive. add only queues a
 * source; write replaces the target file and lets addItem walk each source on disk, copying
 * headers and data into the archive. The first failure ends the write. The written and attempted
 * flags tell the destructor whether queued items still wait for their first try.
 */
#include "qwcore/tasks/WriteArchive.h"

#include "vacore/Log.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace VACore::Zip
{
namespace
{
constexpr std::size_t blockSize = 16384;

struct EntryDeleter
{
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

// unique_ptr skips its deleter for a null pointer, so a link, which has no open file, never
// reaches fclose.
struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The entry's name in the archive: the source path at the front of its disk path gives way to the prefix.
// Only the front: the same text further down is a folder of the walked tree and keeps its name.
std::string archiveName(const std::string& diskPath, const std::string& sourceText, const std::string& prefix)
{
    if (diskPath.compare(0, sourceText.size(), sourceText) != 0)
        return diskPath;
    // With source "/a/kit" and prefix "docs/kit", "/a/kit/x.wav" becomes "docs/kit/x.wav".
    return prefix + diskPath.substr(sourceText.size());
}
} // namespace

WriteArchive::WriteArchive(const VACore::Filesystem::Path& targetPath)
    : Archive(Type::archiveWriter),
      target(targetPath)
{
    if (!target->hasWriteAccess())
        status = juce::Result::fail("Unable to write Zip file - No Write permission for " + target.getFullPathName());
}

WriteArchive::~WriteArchive()
{
    // A failed write keeps what it wrote; only a writer that never tried writes its archive here.
    if (!written && !attempted)
        write();
}

void WriteArchive::add(const VACore::Filesystem::Path& source, const juce::String& name)
{
    // The list is kept after a write, so adding an item later makes the next write build the whole
    // archive again, earlier items included.
    items.emplace_back(source, name);
    written = false;
    attempted = false;
}

juce::Result WriteArchive::write()
{
    if (items.empty())
        return juce::Result::ok();
    if (opened)
        initArchive(); // a second write starts a fresh archive; the old handle is closed first
    // Set before the first step that can fail, so that an early return also keeps the destructor
    // from trying again over the partial file.
    attempted = true;
    opened = true;

    if (target.existsAsFile())
    {
        // A read-only file cannot be deleted on some platforms, so the flag is lifted first.
        target->setReadOnly(false);
        target.deleteFile();
    }

    if (auto r = check(archive_write_open_filename(get(), target.text().c_str()), get()); r.failed())
        return r;
    for (const auto& [source, name] : items)
        if (auto r = addItem(source, name); r.failed())
            return r;

    written = true;
    return juce::Result::ok();
}

juce::Result WriteArchive::addItem(const VACore::Filesystem::Path& source, const juce::String& name)
{
    Archive reader(Type::diskReader);
    const std::string sourceText = source.text();
    if (auto r = check(archive_read_disk_open(reader.get(), sourceText.c_str()), reader.get()); r.failed())
        return r;

    // An existing source keeps its own last name under the given one: "kit" with name "docs" gives
    // "docs/kit", and with an empty name just "kit".
    juce::String prefix = name;
    if (source.isDirectory() || source.existsAsFile())
        prefix = name.isEmpty() ? source.getFileName() : name + "/" + source.getFileName();
    const std::string prefixText = prefix.toStdString();

    for (;;)
    {
        Entry entry(archive_entry_new());
        const int next = archive_read_next_header2(reader.get(), entry.get());
        // Must come before check, which lets the positive end-of-archive code pass as success.
        if (next == ARCHIVE_EOF)
            return juce::Result::ok();
        if (auto r = check(next, reader.get()); r.failed())
            return r;
        // The disk reader enters a folder only when asked, so this has to precede the continue
        // that skips folders.
        if (auto r = check(archive_read_disk_descend(reader.get()), reader.get()); r.failed())
            return r;

        const char* sourcePath = archive_entry_sourcepath(entry.get());
        const std::string diskPath = sourcePath != nullptr ? sourcePath : "";
        if (diskPath.empty() || !VACore::Filesystem::Path(diskPath).existsAsFile())
            continue; // folders are walked, not recorded

        const std::string entryName = archiveName(diskPath, sourceText, prefixText);
        if (!entryName.empty())
            archive_entry_set_pathname(entry.get(), entryName.c_str());

        // A link is stored through its header alone; the bytes of its target are not read.
        const bool isLink = archive_entry_filetype(entry.get()) == AE_IFLNK;
        std::unique_ptr<std::FILE, FileCloser> file;
        if (!isLink)
        {
            // Opened before the header goes out, so an unreadable file leaves no entry without its data.
            file.reset(std::fopen(diskPath.c_str(), "rb"));
            if (file == nullptr)
                return fail("Unable to read " + diskPath + ": " + std::strerror(errno));
        }
        if (auto r = check(archive_write_header(get(), entry.get()), get()); r.failed())
            return r;
        if (file != nullptr)
        {
            std::vector<char> block(blockSize);
            // A file of 40000 bytes is read as 16384, 16384 and 7232. The short read ends the loop
            // but may mean either the end or an error, which is why ferror is asked afterwards.
            for (;;)
            {
                const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
                if (got > 0 && archive_write_data(get(), block.data(), got) < 0)
                    return fail(Archive::getError(get()));
                if (got < block.size())
                    break;
            }
            if (std::ferror(file.get()))
                return fail("Unable to read " + diskPath);
        }
        if (auto r = check(archive_write_finish_entry(get()), get()); r.failed())
            return r;
    }
}

// libarchive's warnings are negative as well, so they fail the write just as fatal errors do.
juce::Result WriteArchive::check(int result, archive* handle)
{
    if (result >= 0)
        return juce::Result::ok();
    return fail(Archive::getError(handle));
}

juce::Result WriteArchive::fail(const std::string& text)
{
    spdlog::error("Zipping Error: {} - {}", text, target.getFullPathName());
    return juce::Result::fail(juce::String::fromUTF8(text.c_str()));
}
} // namespace VACore::Zip

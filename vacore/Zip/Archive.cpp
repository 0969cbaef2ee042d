/*
 * Creates, configures and releases a libarchive handle according to the type fixed at
 * construction.
 */
#include "vacore/Zip/Archive.h"

namespace VACore::Zip
{
Archive::Archive(Type t) : type(t) { initArchive(); }

Archive::~Archive() { closeArchive(); }

void Archive::initArchive()
{
    // On the first call, from the constructor, the handle is still null and this does nothing.
    closeArchive();
    switch (type)
    {
    case Type::reader:
        handle = archive_read_new();
        archive_read_support_format_all(handle);
        archive_read_support_filter_all(handle);
        break;
    case Type::diskWriter:
        handle = archive_write_disk_new();
        archive_write_disk_set_options(handle, getWriteDiskFlags());
        archive_write_disk_set_standard_lookup(handle);
        break;
    case Type::archiveWriter:
        handle = archive_write_new();
        archive_write_set_format_zip(handle);
        break;
    case Type::diskReader:
        handle = archive_read_disk_new();
        archive_read_disk_set_standard_lookup(handle);
        break;
    }
}

void Archive::closeArchive()
{
    if (handle == nullptr)
        return;
    if (type == Type::diskWriter || type == Type::archiveWriter)
    {
        // Closing a writer completes its output: the zip writer adds the central directory, and
        // the disk writer applies folder attributes it had put off.
        archive_write_close(handle);
        archive_write_free(handle);
    }
    else
    {
        archive_read_close(handle);
        archive_read_free(handle);
    }
    // Makes a repeated close harmless, such as one by a derived class followed by the
    // destructor's.
    handle = nullptr;
}

std::string Archive::getError(archive* a)
{
    // libarchive returns null when no error is set, and a std::string must not be built from null.
    const char* text = a != nullptr ? archive_error_string(a) : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

int Archive::getErrorNumber(archive* a) { return a != nullptr ? archive_errno(a) : 0; }
} // namespace VACore::Zip

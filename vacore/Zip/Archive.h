#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <string>

namespace VACore::Zip
{
// One libarchive handle of a given kind. Owns the handle: destruction closes and frees it.
class Archive
{
public:
    enum class Type : int32_t
    {
        reader = 0,        // every format and filter libarchive reads
        diskWriter = 1,    // extraction to disk with getWriteDiskFlags()
        archiveWriter = 2, // zip writer
        diskReader = 3,    // reading files from disk into entries
    };

    explicit Archive(Type type);
    virtual ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The extraction options. Besides permissions, times, ACLs and replacing what is in the way, the
    // writer refuses ".." and writing through symbolic links; file flags are not restored, because the
    // helper extracts as root and an immutable flag from an archive would make its files undeletable.
    static constexpr int getWriteDiskFlags()
    {
        return ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_ACL
               | ARCHIVE_EXTRACT_CLEAR_NOCHANGE_FFLAGS | ARCHIVE_EXTRACT_SECURE_SYMLINKS
               | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
    }

    static std::string getError(archive* a);
    static std::string getError(const Archive& a) { return getError(a.handle); }
    static int getErrorNumber(archive* a);
    static int getErrorNumber(const Archive& a) { return getErrorNumber(a.handle); }

    // A fresh handle of the stored type; the previous one is closed first.
    void initArchive();
    void closeArchive();

    archive* get() const { return handle; }
    Type getType() const { return type; }

private:
    Type type;
    archive* handle = nullptr;
};
} // namespace VACore::Zip

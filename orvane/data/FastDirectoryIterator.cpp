/*
 * Walks a folder through opendir and readdir and hands out one entry per call of next(). Each
 * FastDirectoryIterator owns a NativeReader for its own folder and, while recursing, one
 * sub-iterator for the folder last read; the sub-iterator is drained before the reader goes on.
 * Nothing is collected in advance: the current entry lives in the reader of the deepest iterator
 * that has been advanced, and getEntry() finds it there. FastRangedDirectoryIterator wraps this
 * for range-for, copying each entry and dropping the iterator at the end.
 */
#include "orvane/data/FastDirectoryIterator.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace Orvane
{
namespace
{
std::shared_ptr<juce_wrappers::FileWrapperBase> emptyFolder()
{
    // An empty juce::File has an empty path, so NativeReader opens nothing for it, while folder
    // itself is never null and needs no check before use.
    return std::make_shared<juce_wrappers::FileWrapper>(juce::File());
}

bool isDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }
} // namespace

std::shared_ptr<juce_wrappers::FileWrapperBase> FastDirectoryEntry::getFile() const
{
    if (iterator == nullptr)
        return {};
    return iterator->getDirectory()->getChildFile(name.toRawUTF8());
}

bool isFolderEntry(int folderDescriptor, const char* name, unsigned char recordType)
{
    if (recordType != DT_UNKNOWN)
        return recordType == DT_DIR;
    struct stat status;
    // Not following links also keeps a link that points back up the tree from trapping the
    // recursion. An entry whose status cannot be read counts as a file.
    if (::fstatat(folderDescriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISDIR(status.st_mode);
}

// The open directory stream of one folder and the entry last read from it.
class FastDirectoryIterator::NativeReader
{
public:
    explicit NativeReader(FastDirectoryIterator& owner)
    {
        entry.iterator = &owner;
        const auto path = owner.folder->getFullPathName();
        if (path.isEmpty())
            return;
        do
            stream = ::opendir(path.toRawUTF8());
        while (stream == nullptr && errno == EINTR);
        if (stream == nullptr)
            owner.folder = emptyFolder();
    }

    ~NativeReader() { close(); }

    NativeReader(const NativeReader&) = delete;
    NativeReader& operator=(const NativeReader&) = delete;

    // Reads the next entry other than "." and ".."; false at the end of the folder or on a read error.
    bool next()
    {
        while (stream != nullptr)
        {
            const dirent* record;
            do
            {
                // readdir returns null both at the end and on an error, and leaves errno alone at
                // the end; without this reset an old EINTR would repeat the loop forever.
                errno = 0;
                record = ::readdir(stream);
            } while (record == nullptr && errno == EINTR);

            if (record == nullptr)
            {
                close();
                entry.name = {};
                entry.isDirectory = false;
                return false;
            }
            if (isDot(record->d_name))
                continue;

            // Copied out, because a later readdir or closedir may overwrite the record.
            entry.name = juce::String::fromUTF8(record->d_name);
            entry.isDirectory = isFolderEntry(::dirfd(stream), record->d_name, record->d_type);
            return true;
        }
        return false;
    }

    FastDirectoryEntry entry;

private:
    void close()
    {
        if (stream != nullptr)
            ::closedir(stream);
        stream = nullptr;
    }

    DIR* stream = nullptr;
};

FastDirectoryIterator::FastDirectoryIterator(std::shared_ptr<juce_wrappers::FileWrapperBase> folderToList,
                                             bool recursive, const juce::String& wildcardsToMatch, int flags,
                                             int policy)
    : folder(folderToList != nullptr ? std::move(folderToList) : emptyFolder()),
      wildcardText(wildcardsToMatch),
      whatToLookFor(flags),
      isRecursive(recursive),
      linkPolicy(policy)
{
    wildcards.addTokens(wildcardText, ";,", "\"'");
    wildcards.trim();
    wildcards.removeEmptyStrings(true);
    // Comes last: the reader's constructor reads folder, and replaces it when opendir fails.
    reader = std::make_unique<NativeReader>(*this);
}

FastDirectoryIterator::~FastDirectoryIterator() = default;

bool FastDirectoryIterator::matchesWildcards(const juce::String& name) const
{
    // Without patterns a flat listing takes every name; a recursive one goes on to the loop, finds
    // nothing to match and takes none.
    if (!isRecursive && wildcards.isEmpty())
        return true;
    const bool ignoreCase = !juce::File::areFileNamesCaseSensitive();
    for (const auto& pattern : wildcards)
        if (name.matchesWildcard(pattern, ignoreCase))
            return true;
    return false;
}

bool FastDirectoryIterator::next()
{
    for (;;)
    {
        advanced = true;
        if (subIterator != nullptr)
        {
            if (subIterator->next())
                return true;
            subIterator.reset();
        }

        // Reads on until an entry is taken or a new sub-iterator is there to descend into.
        for (;;)
        {
            if (!reader->next())
                return false;

            const auto& entry = reader->entry;
            std::shared_ptr<juce_wrappers::FileWrapperBase> child;
            if (entry.isDirectory && isRecursive)
            {
                child = folder->getChildFile(entry.name.toRawUTF8());
                // Made but not yet advanced, so getEntry() stays with this reader while the folder
                // itself is reported. Wildcards and flags do not stop the descent: with
                // whatToLookFor 2 the folder is left out, but matching files inside it are still
                // found.
                subIterator =
                    std::make_unique<FastDirectoryIterator>(child, true, wildcardText, whatToLookFor, linkPolicy);
            }

            const bool wanted = (whatToLookFor & (entry.isDirectory ? 1 : 2)) != 0;
            bool taken = wanted && matchesWildcards(entry.name);
            if (taken && (whatToLookFor & 4) != 0)
            {
                if (child == nullptr)
                    child = folder->getChildFile(entry.name.toRawUTF8());
                taken = !child->isHidden();
            }

            if (taken)
                return true;
            // The folder was not taken, so the outer loop descends into it within this same call.
            if (subIterator != nullptr)
                break;
        }
    }
}

const FastDirectoryIterator& FastDirectoryIterator::deepestAdvanced() const
{
    const auto* deepest = this;
    while (deepest->subIterator != nullptr && deepest->subIterator->advanced)
        deepest = deepest->subIterator.get();
    return *deepest;
}

const FastDirectoryEntry& FastDirectoryIterator::getEntry() const { return deepestAdvanced().reader->entry; }

FastDirectoryEntry& FastDirectoryIterator::getEntry()
{
    // The cast only undoes the const of the shared search; this overload is called on a non-const
    // iterator.
    return const_cast<FastDirectoryIterator&>(deepestAdvanced()).reader->entry;
}

FastRangedDirectoryIterator::FastRangedDirectoryIterator(std::shared_ptr<FastDirectoryIteratorBase> it)
    : iterator(std::move(it))
{
    advance();
}

FastRangedDirectoryIterator& FastRangedDirectoryIterator::operator++()
{
    advance();
    return *this;
}

void FastRangedDirectoryIterator::advance()
{
    if (iterator == nullptr)
        return;
    // Copies of this holder share one iterator: advancing one moves the position for the others,
    // which keep only their copied entry.
    if (iterator->next())
        entry = iterator->getEntry();
    else
    {
        // Without an iterator the holder equals a default-constructed one, which is what end()
        // returns.
        iterator.reset();
        entry = {};
    }
}
} // namespace Orvane

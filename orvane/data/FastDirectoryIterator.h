#pragma once

#include "orvane/foundation/FileWrapper.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace Orvane
{
class FastDirectoryIteratorBase;

// One entry found by an iterator. Like the iterator's position, it stays valid until the iterator advances.
struct FastDirectoryEntry
{
    FastDirectoryIteratorBase* iterator = nullptr; // the iterator (or sub-iterator) that found it
    juce::String name;
    bool isDirectory = false; // symbolic links are never folders here

    // The entry's file, asked of the finding iterator's folder; null for an empty entry.
    std::shared_ptr<juce_wrappers::FileWrapperBase> getFile() const;
};

class FastDirectoryIteratorBase
{
public:
    virtual ~FastDirectoryIteratorBase() = default;

    // True when a further entry was found.
    virtual bool next() = 0;
    // The entry of the deepest iterator that has been advanced.
    virtual const FastDirectoryEntry& getEntry() const = 0;
    virtual FastDirectoryEntry& getEntry() = 0;
    virtual const juce::StringArray& getWildcards() const = 0;
    virtual juce::String getDirectoryPath() const = 0;
    virtual int getWhatToLookFor() const = 0;
    virtual std::shared_ptr<juce_wrappers::FileWrapperBase> getDirectory() const = 0;
};

// Lists a folder (and with isRecursive every folder below it, each before its contents) from the POSIX
// directory calls: the folder test reads the directory record's type, so no entry is asked for its status
// unless the file system leaves the type unknown. whatToLookFor takes juce::File's flags: 1 folders, 2 files,
// 4 leave out hidden entries. Links to folders count as files and are not descended.
class FastDirectoryIterator final : public FastDirectoryIteratorBase
{
public:
    // A null or unreadable folder lists nothing. Wildcards are separated by ";" or ","; quotes protect them.
    // linkPolicy is kept and handed to sub-iterators; nothing reads it.
    FastDirectoryIterator(std::shared_ptr<juce_wrappers::FileWrapperBase> folder, bool isRecursive,
                          const juce::String& wildcards, int whatToLookFor, int linkPolicy = 0);
    ~FastDirectoryIterator() override;

    FastDirectoryIterator(const FastDirectoryIterator&) = delete;
    FastDirectoryIterator& operator=(const FastDirectoryIterator&) = delete;

    bool next() override;
    const FastDirectoryEntry& getEntry() const override;
    FastDirectoryEntry& getEntry() override;
    const juce::StringArray& getWildcards() const override { return wildcards; }
    juce::String getDirectoryPath() const override { return folder->getFullPathName(); }
    int getWhatToLookFor() const override { return whatToLookFor; }
    std::shared_ptr<juce_wrappers::FileWrapperBase> getDirectory() const override { return folder; }

private:
    class NativeReader;

    bool matchesWildcards(const juce::String& name) const;
    const FastDirectoryIterator& deepestAdvanced() const;

    bool advanced = false;
    std::shared_ptr<juce_wrappers::FileWrapperBase> folder;
    juce::StringArray wildcards;
    juce::String wildcardText;
    int whatToLookFor;
    bool isRecursive;
    std::unique_ptr<FastDirectoryIterator> subIterator;
    int linkPolicy;
    std::unique_ptr<NativeReader> reader;
};

// An iterator as a sequence for range-for: holds a copy of the current entry; an empty holder is the end.
class FastRangedDirectoryIterator
{
public:
    FastRangedDirectoryIterator() = default;
    explicit FastRangedDirectoryIterator(std::shared_ptr<FastDirectoryIteratorBase> iterator);

    FastRangedDirectoryIterator& operator++();
    const FastDirectoryEntry& operator*() const { return entry; }
    const FastDirectoryEntry* operator->() const { return &entry; }
    bool operator==(const FastRangedDirectoryIterator& other) const { return iterator == other.iterator; }

private:
    void advance();

    std::shared_ptr<FastDirectoryIteratorBase> iterator;
    FastDirectoryEntry entry;
};

// Whether an entry of the open folder is a folder: the directory record's type (d_type), or, where the file
// system leaves that unknown, the entry's own status without following a link.
bool isFolderEntry(int folderDescriptor, const char* name, unsigned char recordType);

inline FastRangedDirectoryIterator begin(const FastRangedDirectoryIterator& it) { return it; }
inline FastRangedDirectoryIterator end(const FastRangedDirectoryIterator&) { return {}; }
} // namespace Orvane

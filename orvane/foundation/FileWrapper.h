/*
 * Puts an interface in front of juce::File so that code can be given another implementation
 * instead of the disk. FileWrapper holds one path and forwards to the framework. Calls that lead
 * to another place return a new shared wrapper typed as the interface, so code that starts from
 * one wrapper stays within the interface while it navigates. The streams are the exception: they
 * are the framework's concrete file streams, so an implementation that hands one out needs
 * something those classes can open.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace juce_wrappers
{
// One file or folder of the framework behind virtual calls, for code that must run without the real disk.
class FileWrapperBase
{
public:
    virtual ~FileWrapperBase() = default;

    // True for a file only; a folder satisfies exists() and isDirectory() but not this.
    virtual bool existsAsFile() const = 0;
    virtual bool exists() const = 0;
    virtual bool isDirectory() const = 0;
    virtual bool isHidden() const = 0;
    virtual bool hasWriteAccess() const = 0;
    virtual bool hasReadAccess() const = 0;
    // On the real disk missing parent folders are made too, and a folder that is already there
    // counts as success.
    virtual juce::Result createDirectory() const = 0;
    // On the real disk an existing file keeps its content, so success does not mean that the file
    // is new or empty.
    virtual juce::Result create() const = 0;
    // With the framework's files this is also true when nothing was there to delete, and false for
    // a folder that still has entries.
    virtual bool deleteFile() const = 0;
    virtual bool moveToTrash() const = 0;
    // The framework reports 0 for a missing file, so 0 alone does not tell missing from empty.
    virtual juce::int64 getSize() const = 0;
    virtual bool startAsProcess(const juce::String& parameters) const = 0;
    // The framework writes a temporary file and then swaps it in, so a failed write leaves the old
    // content. With zero bytes it deletes the file instead of leaving an empty one.
    virtual bool replaceWithData(const void* data, size_t numberOfBytes) const = 0;
    virtual bool replaceWithText(const juce::String& text, bool asUnicode, bool writeUnicodeHeaderBytes,
                                 const char* lineEndings) const = 0;
    virtual juce::String getFullPathName() const = 0;
    virtual juce::String getFileName() const = 0;
    virtual juce::String getFileNameWithoutExtension() const = 0;
    // Both hashes come from the path, not the content: they stay the same when the file is
    // rewritten.
    virtual juce::int64 hashCode64() const = 0;
    virtual int hashCode() const = 0;
    virtual juce::Time getLastModificationTime() const = 0;
    // An unreadable file gives an empty string, the same as an empty file; use loadFileAsData
    // where the difference matters.
    virtual juce::String loadFileAsString() const = 0;
    // The framework appends to the block, so pass an empty one to get the file alone.
    virtual bool loadFileAsData(juce::MemoryBlock& result) const = 0;
    // Empty when the file could not be opened.
    virtual std::unique_ptr<juce::FileInputStream> createInputStream() const = 0;
    // The framework opens an existing file positioned at its end, so writing appends unless the
    // caller first moves back and truncates. Null when the file cannot be opened.
    virtual std::unique_ptr<juce::FileOutputStream> createOutputStream(size_t bufferSize) const = 0;
    // The system place of that kind, whatever file this one wraps.
    virtual std::shared_ptr<FileWrapperBase> getSpecialLocation(juce::File::SpecialLocationType type) const = 0;
    virtual std::shared_ptr<FileWrapperBase> getChildFile(const char* relativePath) const = 0;
    // Only picks a free name and creates nothing, so another process can take the name before the
    // caller does.
    virtual std::shared_ptr<FileWrapperBase> getNonexistentChildFile(const juce::String& prefix,
                                                                     const juce::String& suffix,
                                                                     bool putNumbersInBrackets) const = 0;
    virtual juce::String getFileExtension() const = 0;
    // At a root the framework returns the root itself, so a loop that climbs must stop when the
    // path no longer changes.
    virtual std::shared_ptr<FileWrapperBase> getParentDirectory() const = 0;
};

// The wrapper on the real disk: every call goes to the framework file's method of the same name.
class FileWrapper final : public FileWrapperBase
{
public:
    explicit FileWrapper(juce::File file) : file(std::move(file)) {}

    bool existsAsFile() const override { return file.existsAsFile(); }
    bool exists() const override { return file.exists(); }
    bool isDirectory() const override { return file.isDirectory(); }
    bool isHidden() const override { return file.isHidden(); }
    bool hasWriteAccess() const override { return file.hasWriteAccess(); }
    bool hasReadAccess() const override { return file.hasReadAccess(); }
    juce::Result createDirectory() const override { return file.createDirectory(); }
    juce::Result create() const override { return file.create(); }
    bool deleteFile() const override { return file.deleteFile(); }
    bool moveToTrash() const override { return file.moveToTrash(); }
    juce::int64 getSize() const override { return file.getSize(); }
    bool startAsProcess(const juce::String& parameters) const override { return file.startAsProcess(parameters); }
    bool replaceWithData(const void* data, size_t numberOfBytes) const override
    {
        return file.replaceWithData(data, numberOfBytes);
    }
    bool replaceWithText(const juce::String& text, bool asUnicode, bool writeUnicodeHeaderBytes,
                         const char* lineEndings) const override
    {
        return file.replaceWithText(text, asUnicode, writeUnicodeHeaderBytes, lineEndings);
    }
    juce::String getFullPathName() const override { return file.getFullPathName(); }
    juce::String getFileName() const override { return file.getFileName(); }
    juce::String getFileNameWithoutExtension() const override { return file.getFileNameWithoutExtension(); }
    juce::int64 hashCode64() const override { return file.hashCode64(); }
    int hashCode() const override { return file.hashCode(); }
    juce::Time getLastModificationTime() const override { return file.getLastModificationTime(); }
    juce::String loadFileAsString() const override { return file.loadFileAsString(); }
    bool loadFileAsData(juce::MemoryBlock& result) const override { return file.loadFileAsData(result); }
    std::unique_ptr<juce::FileInputStream> createInputStream() const override { return file.createInputStream(); }
    std::unique_ptr<juce::FileOutputStream> createOutputStream(size_t bufferSize) const override
    {
        return file.createOutputStream(bufferSize);
    }
    std::shared_ptr<FileWrapperBase> getSpecialLocation(juce::File::SpecialLocationType type) const override
    {
        return std::make_shared<FileWrapper>(juce::File::getSpecialLocation(type));
    }
    std::shared_ptr<FileWrapperBase> getChildFile(const char* relativePath) const override
    {
        return std::make_shared<FileWrapper>(file.getChildFile(relativePath));
    }
    std::shared_ptr<FileWrapperBase> getNonexistentChildFile(const juce::String& prefix, const juce::String& suffix,
                                                             bool putNumbersInBrackets) const override
    {
        return std::make_shared<FileWrapper>(file.getNonexistentChildFile(prefix, suffix, putNumbersInBrackets));
    }
    juce::String getFileExtension() const override { return file.getFileExtension(); }
    std::shared_ptr<FileWrapperBase> getParentDirectory() const override
    {
        return std::make_shared<FileWrapper>(file.getParentDirectory());
    }

private:
    // A path, not an open handle: each call asks the disk afresh, and two calls in a row may see
    // different states. It is never reassigned here, which is why even the deleting and writing
    // methods can be const.
    juce::File file;
};
} // namespace juce_wrappers

#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace VACore::Filesystem
{
// Recursive removal that can never take the file-system root: an empty or relative path, or one that
// lexically normalises to "/", fails with operation_not_supported and touches nothing. Symbolic links are
// removed, never followed. A missing path is success.
std::error_code guardedRemoveAll(const std::filesystem::path& path);

// True for the paths guardedRemoveAll refuses.
bool isUnsafeRemovalTarget(const std::filesystem::path& path);

namespace detail
{
// The remover beneath guardedRemoveAll. Tests install a recording one so that a path normalising to the
// root is never handed to a real remover; nullptr restores the real one.
using Remover = std::uintmax_t (*)(const std::filesystem::path&, std::error_code&);
void setRemover(Remover remover);
} // namespace detail

// The path value of the helper and the application: one normalised absolute path (juce::File rules:
// "~" expanded, relative texts resolved against the working folder, trailing separators dropped).
// The framework file object's other queries are reached through `->` or `getFile()`; the operations
// below differ from the framework's ones of the same names (missing items count as removed, the root is
// never removed), so the framework's are not forwarded.
class Path
{
public:
    Path() = default;
    Path(juce::CharPointer_UTF8 text);
    Path(const char* text);
    Path(const std::string& text);
    Path(const juce::File& file);

    operator std::filesystem::path() const;
    operator const juce::File&() const { return file; }
    const juce::File& getFile() const { return file; }
    const juce::File* operator->() const { return &file; }

    std::filesystem::path fsPath() const { return static_cast<std::filesystem::path>(*this); }
    std::string text() const { return file.getFullPathName().toStdString(); }

    // The framework queries used most, forwarded for brevity.
    const juce::String& getFullPathName() const { return file.getFullPathName(); }
    Path getParentDirectory() const { return Path(file.getParentDirectory()); }
    Path getChildFile(const juce::String& relativePath) const { return Path(file.getChildFile(relativePath)); }
    juce::String getFileName() const { return file.getFileName(); }
    bool exists() const { return file.exists(); }
    bool isDirectory() const { return file.isDirectory(); }

    bool existsAsFile() const;
    bool deleteFile() const;
    bool deleteRecursively() const;
    std::error_code removeAll() const;
    bool removeFileAttributes() const;
    bool setSystemFile() const;
    bool moveFileTo(const Path& destination) const;
    juce::Array<Path> findChildFiles(int whatToLookFor, bool recursive, const juce::String& wildcard) const;

    bool operator==(const Path& other) const { return file == other.file; }
    bool operator!=(const Path& other) const { return file != other.file; }

private:
    juce::File file;
};

// Hash-key behaviour: paths whose texts differ only in letter case are one key.
struct PathKeyHash
{
    size_t operator()(const Path& p) const noexcept;
};
struct PathKeyEqual
{
    bool operator()(const Path& a, const Path& b) const noexcept;
};
} // namespace VACore::Filesystem

template <>
struct std::hash<VACore::Filesystem::Path> : VACore::Filesystem::PathKeyHash
{};
template <>
struct std::equal_to<VACore::Filesystem::Path> : VACore::Filesystem::PathKeyEqual
{};

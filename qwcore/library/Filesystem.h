#pragma once

#include "vacore/Filesystem/Path.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <string>

namespace qwcore
{
// Whole-file access of the core, so that code touching the disk can run against a substitute. Only the
// writers throw; the others report failure through their result.
class Filesystem
{
public:
    // Creates the folder with all missing parents; true when it exists afterwards.
    virtual bool createDirectory(const VACore::Filesystem::Path& path) = 0;
    // True when anything exists at the path; an error counts as nothing.
    virtual bool exists(const VACore::Filesystem::Path& path) = 0;
    // The whole file, or empty text when it cannot be read.
    virtual std::string readText(const VACore::Filesystem::Path& path) = 0;
    // A new stream on the file; the caller checks whether it opened.
    virtual std::shared_ptr<std::ifstream> openInput(const VACore::Filesystem::Path& path,
                                                     std::ios_base::openmode mode) = 0;
    // Deletes a file, or a folder with everything in it; true when nothing is left (never the root).
    virtual bool remove(const VACore::Filesystem::Path& path) = 0;
    // The size in bytes, 0 when the path cannot be examined.
    virtual std::uint64_t fileSize(const VACore::Filesystem::Path& path) = 0;
    // Creates a missing parent folder, then replaces the file's content; every line break is stored as
    // CR LF. Throws std::runtime_error "Could not write to <path>".
    virtual void writeText(const VACore::Filesystem::Path& path, const std::string& text) = 0;
    // A new stream on the file; the caller checks whether it opened.
    virtual std::shared_ptr<std::ofstream> openOutput(const VACore::Filesystem::Path& path,
                                                      std::ios_base::openmode mode) = 0;
    // As writeText, for files that only the user may read: the text goes into a new file of mode 0600
    // beside the target, which then replaces the target in one rename, so a reader never sees half a
    // file and the content is never readable by others, not even for a moment. Throws std::runtime_error
    // "Could not write to <path>: <the system's reason>".
    virtual void writePrivateText(const VACore::Filesystem::Path& path, const std::string& text) = 0;

protected:
    // Implementations are never deleted through the interface.
    ~Filesystem() = default;
};

class LocalFilesystem final : public Filesystem
{
public:
    bool createDirectory(const VACore::Filesystem::Path& path) override;
    bool exists(const VACore::Filesystem::Path& path) override;
    std::string readText(const VACore::Filesystem::Path& path) override;
    std::shared_ptr<std::ifstream> openInput(const VACore::Filesystem::Path& path,
                                             std::ios_base::openmode mode) override;
    bool remove(const VACore::Filesystem::Path& path) override;
    std::uint64_t fileSize(const VACore::Filesystem::Path& path) override;
    void writeText(const VACore::Filesystem::Path& path, const std::string& text) override;
    std::shared_ptr<std::ofstream> openOutput(const VACore::Filesystem::Path& path,
                                              std::ios_base::openmode mode) override;
    void writePrivateText(const VACore::Filesystem::Path& path, const std::string& text) override;
};

// Every line feed not already preceded by a carriage return gets one.
std::string toCrLf(const std::string& text);

// Writes the bytes into a new file beside the target and renames it over the target, so that a reader sees
// the old content or the new, never half a file. The new file gets `mode`; without one it keeps the
// target's mode, or 0644 for a new target. Missing parent folders are created. False (and the target
// untouched) on any failure; `error` then says why.
bool replaceFileAtomically(const std::filesystem::path& target, const std::string& bytes,
                           std::optional<mode_t> mode = std::nullopt, std::string* error = nullptr);
} // namespace qwcore

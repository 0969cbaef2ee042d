#pragma once

#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qwcore
{
// Decimal units: "999 bytes", "1 KB", "1.0 MB", "1.50 GB", "2.000 TB".
std::string formatBytes(std::uint64_t bytes);
// Whole bytes per millisecond, as megabits per second; 0 for 0 ms.
double toMegabitsPerSecond(std::uint64_t bytes, std::uint64_t milliseconds);
// Form-body encoding: unreserved bytes stay, every other byte becomes %xx in lower case.
std::string urlEncode(const std::string& text);
// Null when the file is missing, a folder or cannot be opened.
std::unique_ptr<juce::FileInputStream> createInputStream(const juce::File& file);
// Creates missing parent folders, then replaces the file's content (CR LF line ends).
bool writeTextFile(const juce::File& file, const juce::String& text);
bool removeFileOrFolder(const VACore::Filesystem::Path& path);
// Throws std::runtime_error "<source> is not a directory" when the source is not an existing folder.
void copyFolder(const VACore::Filesystem::Path& source, const VACore::Filesystem::Path& destination);
} // namespace qwcore

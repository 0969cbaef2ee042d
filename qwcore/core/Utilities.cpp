/*
 * Small helpers for display text, transfer rates, form encoding and file work. The functions share
 * no state. The file helpers return null or false on failure, except copyFolder, which throws when
 * the source is not a folder.
 */
#include "qwcore/core/Utilities.h"

#include "platform/Text.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace qwcore
{
std::string formatBytes(std::uint64_t bytes)
{
    std::ostringstream out;
    out << std::fixed;
    // The unit is chosen from the unrounded count: 999,999 bytes is still below 1 MB and prints as
    // "1000 KB".
    if (bytes >= 1000000000000ULL)
        out << std::setprecision(3) << static_cast<double>(bytes) / 1e12 << " TB";
    else if (bytes >= 1000000000ULL)
        out << std::setprecision(2) << static_cast<double>(bytes) / 1e9 << " GB";
    else if (bytes >= 1000000ULL)
        out << std::setprecision(1) << static_cast<double>(bytes) / 1e6 << " MB";
    else if (bytes >= 1000ULL)
        out << std::setprecision(0) << static_cast<double>(bytes) / 1000.0 << " KB";
    else
        out << bytes << " bytes";
    return out.str();
}

double toMegabitsPerSecond(std::uint64_t bytes, std::uint64_t milliseconds)
{
    if (milliseconds == 0)
        return 0.0;
    // The integer division drops the fraction: 2,500,900 bytes in 1000 ms gives 2500, hence 20
    // Mbit/s, and fewer bytes than milliseconds give 0.
    const auto bytesPerMillisecond = bytes / milliseconds;
    return static_cast<double>(bytesPerMillisecond) * 1000.0 * 8.0 / 1000000.0;
}

std::string urlEncode(const std::string& text)
{
    std::string out;
    // Worst case: each byte becomes three characters.
    out.reserve(text.size() * 3);
    for (unsigned char c : text)
    {
        // Compared as unsigned bytes, so a UTF-8 letter is encoded byte by byte: "ü" becomes
        // "%c3%bc".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~')
        {
            out += static_cast<char>(c);
        }
        else
        {
            out += '%' + platform::hexEncode(&c, 1);
        }
    }
    return out;
}

std::unique_ptr<juce::FileInputStream> createInputStream(const juce::File& file)
{
    if (!file.existsAsFile())
        return nullptr;
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
        return nullptr;
    return stream;
}

bool writeTextFile(const juce::File& file, const juce::String& text)
{
    const auto parent = file.getParentDirectory();
    if (!parent.isDirectory())
        parent.createDirectory();
    return file.replaceWithText(text, false, false, "\r\n");
}

bool removeFileOrFolder(const VACore::Filesystem::Path& path)
{
    if (path.existsAsFile())
        return path.deleteFile();
    std::error_code ec;
    // Looks at the link itself, not its target, so a dangling link still counts as present and is
    // deleted. A path that does not exist counts as removed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path.fsPath(), ec)))
        return true;
    return path.deleteRecursively();
}

void copyFolder(const VACore::Filesystem::Path& source, const VACore::Filesystem::Path& destination)
{
    if (!source.isDirectory())
        throw std::runtime_error(source.text() + " is not a directory");
    source->copyDirectoryTo(destination);
}
} // namespace qwcore

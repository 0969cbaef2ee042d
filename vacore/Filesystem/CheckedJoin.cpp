/*
 * Joins a name or relative path to a base folder, or throws. Each join checks its text first and
 * then hands it to one shared append step, which refuses an empty base. The checks read only the
 * text and never the disk.
 */
#include "vacore/Filesystem/CheckedJoin.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace VACore::Filesystem
{
namespace
{
// Quotes the refused text for the error; NUL and other control characters are shown escaped so the
// message stays one readable line.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and get escaped too;
        // the cast keeps them as they are.
        if (static_cast<unsigned char>(c) < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        }
        else
            out += c;
    }
    return out + "\"";
}

Path appended(const Path& base, std::string_view tail)
{
    // An empty base would make the name absolute (or relative to the working folder).
    if (base.getFullPathName().isEmpty())
        throw UnsafePathError("Refused to join " + quoted(tail) + " to an empty folder");
    if (tail.empty())
        return base;
    auto text = base.text();
    // The root already ends in a slash, so "/" and "a" give "/a".
    if (text.empty() || text.back() != '/')
        text += '/';
    text.append(tail);
    return Path(text);
}
} // namespace

bool isSafeName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

bool isSafeRelativePath(std::string_view relativePath)
{
    if (relativePath.find('\0') != std::string_view::npos || (!relativePath.empty() && relativePath.front() == '/'))
        return false;
    // Each component is compared whole: "a/.." yields "a", then ".." and is refused, while "a/..b"
    // passes. Without a further slash, min turns npos into the text's end, and the next start lies
    // past it, ending the loop.
    for (std::size_t start = 0; start <= relativePath.size();)
    {
        const auto end = std::min(relativePath.find('/', start), relativePath.size());
        if (relativePath.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

Path joinName(const Path& base, std::string_view name)
{
    if (!isSafeName(name))
        throw UnsafePathError("Refused the name " + quoted(name) + ": it must be one folder or file name");
    return appended(base, name);
}

Path joinRelativePath(const Path& base, std::string_view relativePath)
{
    if (!isSafeRelativePath(relativePath))
        throw UnsafePathError("Refused the path " + quoted(relativePath)
                              + ": it must be a relative path that stays inside its folder");
    return appended(base, relativePath);
}
} // namespace VACore::Filesystem

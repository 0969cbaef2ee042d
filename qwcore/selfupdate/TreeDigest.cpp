/*
 * Reduces a file, link or folder tree to one MD5 text for comparing its state at two moments.
 * treeDigest collects and sorts the entries, then feedEntry adds them one by one to a single
 * running digest. A failure on the way discards the digest and gives an empty text.
 */
#include "qwcore/selfupdate/TreeDigest.h"

#include "qwcore/core/Md5Checksum.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace qwcore
{
namespace fs = std::filesystem;

namespace
{
void feedText(Md5Checksum& digest, const std::string& text)
{
    // The terminating NUL keeps "ab"+"c" apart from "a"+"bc".
    digest.update(text.c_str(), text.size() + 1);
}

bool feedEntry(Md5Checksum& digest, const fs::path& root, const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec)
        return false;
    const auto relative = path == root ? std::string(".") : path.lexically_relative(root).string();
    feedText(digest, relative);
    if (fs::is_symlink(status))
    {
        const auto target = fs::read_symlink(path, ec);
        feedText(digest, "l");
        feedText(digest, target.string());
        return !ec;
    }
    if (fs::is_directory(status))
    {
        feedText(digest, "d");
        return true;
    }
    if (!fs::is_regular_file(status))
        return false; // sockets, devices and pipes have no place in an application
    // The bits go in as decimal text: permissions 0755 are 493 and give "f493".
    feedText(digest, "f" + std::to_string(static_cast<unsigned>(status.permissions()) & 07777u));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> block(1 << 16);
    // The last read usually falls short and fails, so gcount has to be looked at as well: 70000
    // bytes arrive as 65536 and then 4464.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        digest.update(block.data(), static_cast<std::size_t>(in.gcount()));
    // The end of the file and a read error both stop the loop; only the first sets eof.
    return in.eof();
}
} // namespace

std::string treeDigest(const fs::path& root)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec)))
        return {};
    std::vector<fs::path> entries{ root };
    if (fs::is_directory(fs::symlink_status(root, ec)))
    {
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec)
            return {};
    }
    // Directory iteration has no fixed order, so without sorting an unchanged tree could give two
    // different digests.
    std::sort(entries.begin(), entries.end());

    Md5Checksum digest;
    for (const auto& entry : entries)
        if (!feedEntry(digest, root, entry))
            return {};
    return digest.getHex();
}
} // namespace qwcore

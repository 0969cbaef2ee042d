#include "vacore/Filesystem/Path.h"

#include "vacore/Log.h"

#include <atomic>
#include <cstdio>

namespace VACore::Filesystem
{
namespace fs = std::filesystem;

bool isUnsafeRemovalTarget(const fs::path& path)
{
    if (path.empty() || path.is_relative())
        return true;
    auto normal = path.lexically_normal();
    // "/." normalises to "/", "/tmp/.." to "/"; a root spelled with several slashes as well.
    return normal == normal.root_path() || normal.relative_path().empty() || normal == "/";
}

namespace
{
std::uintmax_t realRemoveAll(const fs::path& path, std::error_code& ec) { return fs::remove_all(path, ec); }
std::atomic<detail::Remover> remover{&realRemoveAll};
} // namespace

void detail::setRemover(Remover r) { remover = r != nullptr ? r : &realRemoveAll; }

std::error_code guardedRemoveAll(const fs::path& path)
{
    if (isUnsafeRemovalTarget(path))
        return std::make_error_code(std::errc::operation_not_supported);
    std::error_code ec;
    remover.load()(path, ec);
    return ec;
}

namespace
{
// The framework resolves ".." wrongly when several follow each other ("/tmp/../.." becomes "/tmp"), which
// would make a removal hit the wrong folder. So "~" and relative texts are made absolute here and the
// dot segments resolved lexically before the framework sees the text; its rules apply unchanged otherwise.
juce::File normalised(const std::string& text)
{
    if (text.empty())
        return {};
    std::string absolute = text;
    if (text == "~" || text.rfind("~/", 0) == 0)
        absolute = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString()
                   + text.substr(1);
    else if (text.front() != '/' && text.front() != '~')
        absolute = juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString() + "/" + text;
    if (!absolute.empty() && absolute.front() == '/')
        absolute = fs::path(absolute).lexically_normal().string();
    return juce::File(juce::String::fromUTF8(absolute.data(), static_cast<int>(absolute.size())));
}
} // namespace

Path::Path(juce::CharPointer_UTF8 text) : file(normalised(std::string(text.getAddress()))) {}
Path::Path(const char* text) : file(normalised(text != nullptr ? std::string(text) : std::string())) {}
Path::Path(const std::string& text) : file(normalised(text)) {}
Path::Path(const juce::File& f) : file(f) {}

Path::operator fs::path() const { return fs::path(getFullPathName().toStdString()); }

namespace
{
// Status without following a link: "is something here at all".
bool somethingAt(const fs::path& p)
{
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}
} // namespace

bool Path::existsAsFile() const
{
    std::error_code ec;
    return fs::is_regular_file(fsPath(), ec) && !ec;
}

bool Path::deleteFile() const
{
    auto p = fsPath();
    if (!somethingAt(p))
        return true;
    if (::remove(p.c_str()) == 0)
        return true;
    return errno == ENOENT;
}

bool Path::deleteRecursively() const
{
    auto p = fsPath();
    if (!somethingAt(p))
        return true;
    return !guardedRemoveAll(p);
}

std::error_code Path::removeAll() const
{
    auto p = fsPath();
    if (!somethingAt(p))
        return {};
    return guardedRemoveAll(p);
}

bool Path::removeFileAttributes() const { return file.setReadOnly(false, false); }

bool Path::setSystemFile() const { return true; }

bool Path::moveFileTo(const Path& destination) const
{
    const auto src = fsPath();
    const auto dst = destination.fsPath();
    if (!somethingAt(src))
        return false;

    const Path parent(destination.getParentDirectory());
    const bool parentExisted = parent.isDirectory();
    if (!parentExisted && !parent->createDirectory().wasOk())
    {
        spdlog::error("Move Error: Unable to create Dst Dir - Src: {}, Dst: {}", text(), destination.text());
        return false;
    }

    std::error_code ec;
    if (src == dst)
        return true;
    if (::rename(src.c_str(), dst.c_str()) == 0)
        return true;

    // Across volumes: copy the whole tree (links stay links), then remove the source. A failed copy
    // leaves the source untouched and takes back what it wrote, unless the destination was there before.
    const bool dstExisted = somethingAt(dst);
    ec.clear();
    fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
    {
        if (!dstExisted)
            guardedRemoveAll(dst);
    }
    else
    {
        std::error_code st;
        if (fs::is_directory(fs::symlink_status(src, st)))
            ec = guardedRemoveAll(src);
        else if (::remove(src.c_str()) != 0 && errno != ENOENT)
            ec = std::error_code(errno, std::generic_category());
    }

    if (ec)
    {
        spdlog::error("Move Error: {} - Src: {}, Dst: {}", ec.message(), text(), destination.text());
        if (!parentExisted && parent.isDirectory() && parent.findChildFiles(juce::File::findFilesAndDirectories, true, "*").isEmpty())
            parent.deleteRecursively();
        return false;
    }
    return true;
}

juce::Array<Path> Path::findChildFiles(int whatToLookFor, bool recursive, const juce::String& wildcard) const
{
    juce::Array<Path> result;
    const juce::WildcardFileFilter filter(wildcard, wildcard, {});
    const bool wantFolders = (whatToLookFor & juce::File::findDirectories) != 0;
    const bool wantFiles = (whatToLookFor & juce::File::findFiles) != 0;
    const bool skipHidden = (whatToLookFor & juce::File::ignoreHiddenFiles) != 0;

    auto consider = [&](const fs::directory_entry& entry) {
        std::error_code ec;
        const bool isFolder = entry.is_directory(ec); // follows a link to its target
        const juce::File item(juce::String::fromUTF8(entry.path().c_str()));
        bool listed = isFolder ? (wantFolders && filter.isDirectorySuitable(item)) : (wantFiles && filter.isFileSuitable(item));
        if (listed && skipHidden && item.isHidden())
            listed = false;
        if (listed)
            result.add(Path(entry.path().string()));
    };

    const auto root = fsPath();
    std::error_code ec;
    if (file.getFullPathName().isEmpty() || !fs::is_directory(root, ec))
        return result;

    const auto options = fs::directory_options::skip_permission_denied;
    if (recursive)
    {
        fs::recursive_directory_iterator it(root, options, ec), end;
        for (; !ec && it != end; it.increment(ec))
            consider(*it);
    }
    else
    {
        fs::directory_iterator it(root, options, ec), end;
        for (; !ec && it != end; it.increment(ec))
            consider(*it);
    }
    return result;
}

size_t PathKeyHash::operator()(const Path& p) const noexcept
{
    return std::hash<std::string>{}(p.getFullPathName().toLowerCase().toStdString());
}

bool PathKeyEqual::operator()(const Path& a, const Path& b) const noexcept
{
    return a.getFullPathName().equalsIgnoreCase(b.getFullPathName());
}
} // namespace VACore::Filesystem

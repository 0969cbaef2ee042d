#include "vacore/Filesystem/Path.h"

#include "vacore/Log.h"

#include <atomic>
#include <cstdio>
#include <vector>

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
std::atomic<detail::Remover> remover{ &realRemoveAll };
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

namespace
{
// The copy half of a move to another file system. Entries are copied one by one (links stay links,
// permissions are kept) and every entry this copy creates is recorded, so that a failure can take back
// exactly what it wrote while leaving alone whatever was at the destination before. Each copied file's size
// is checked against its source, so a short write never passes for a complete copy.
class TreeCopy
{
public:
    bool copy(const fs::path& src, const fs::path& dst)
    {
        std::error_code st;
        const auto status = fs::symlink_status(src, st);
        if (st)
            return fail(st);

        if (fs::is_symlink(status))
        {
            if (somethingAt(dst))
                return fail(std::make_error_code(std::errc::file_exists));
            created.push_back(dst);
            std::error_code ec;
            fs::copy_symlink(src, dst, ec);
            return ec ? fail(ec) : true;
        }
        if (fs::is_regular_file(status))
        {
            if (somethingAt(dst))
                return fail(std::make_error_code(std::errc::file_exists));
            created.push_back(dst);
            std::error_code ec;
            fs::copy_file(src, dst, fs::copy_options::none, ec);
            if (ec)
                return fail(ec);
            const auto expected = fs::file_size(src, ec);
            const auto written = ec ? expected : fs::file_size(dst, ec);
            if (ec)
                return fail(ec);
            if (written != expected)
                return fail(std::make_error_code(std::errc::io_error));
            return true;
        }
        if (fs::is_directory(status))
        {
            std::error_code ec;
            const bool existed = somethingAt(dst);
            if (existed && !fs::is_directory(fs::symlink_status(dst, ec)))
                return fail(std::make_error_code(std::errc::file_exists));
            if (!existed)
            {
                created.push_back(dst);
                if (!fs::create_directory(dst, ec) || ec)
                    return fail(ec ? ec : std::make_error_code(std::errc::file_exists));
            }
            fs::directory_iterator it(src, ec), end;
            for (; !ec && it != end; it.increment(ec))
                if (!copy(it->path(), dst / it->path().filename()))
                    return false;
            if (ec)
                return fail(ec);
            // Permissions last, so that a read-only source folder does not stop its own copy being filled.
            if (!existed)
                fs::permissions(dst, status.permissions(), ec);
            return ec ? fail(ec) : true;
        }
        // Pipes, sockets and devices are not carried over.
        return fail(std::make_error_code(std::errc::not_supported));
    }

    // Removes what this copy created, newest first: files before the folders that hold them.
    void takeBack()
    {
        // A folder copied read-only is opened up first, or its entries could not go.
        for (const auto& path : created)
        {
            std::error_code ec;
            if (fs::is_directory(fs::symlink_status(path, ec)))
                fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        }
        for (auto it = created.rbegin(); it != created.rend(); ++it)
        {
            std::error_code ec;
            fs::remove(*it, ec);
        }
        created.clear();
    }

    std::error_code error;

private:
    bool fail(std::error_code ec)
    {
        error = ec;
        return false;
    }

    std::vector<fs::path> created;
};
} // namespace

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

    // Across volumes: copy the whole tree and check it, then remove the source. A failed copy leaves the
    // source untouched and takes back everything it wrote.
    TreeCopy copy;
    if (!copy.copy(src, dst))
    {
        ec = copy.error;
        copy.takeBack();
    }
    else
    {
        // The copy is complete: when removing the source fails part way, the copy stays, as it now holds
        // the only whole set of the files.
        std::error_code st;
        if (fs::is_directory(fs::symlink_status(src, st)))
            ec = guardedRemoveAll(src);
        else if (::remove(src.c_str()) != 0 && errno != ENOENT)
            ec = std::error_code(errno, std::generic_category());
    }

    if (ec)
    {
        spdlog::error("Move Error: {} - Src: {}, Dst: {}", ec.message(), text(), destination.text());
        if (!parentExisted && parent.isDirectory()
            && parent.findChildFiles(juce::File::findFilesAndDirectories, true, "*").isEmpty())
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
        bool listed =
            isFolder ? (wantFolders && filter.isDirectorySuitable(item)) : (wantFiles && filter.isFileSuitable(item));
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

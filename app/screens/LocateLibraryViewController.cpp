/*
 * Points the core at a library's folder, either where it already lies or after moving the content
 * there. The constructor wires the button to relocate(), which in move mode collects the
 * registered folders, lets moveContent() check and move them, and only then calls the core with
 * the target that moveContent() may have extended. Those checks run before the first file is
 * touched, so a refusal by them leaves the disk as it was. One folder is moved whole; several are
 * merged entry by entry after a MergePlan has gone through them all.
 */
#include "app/screens/LocateLibraryViewController.h"

#include "app/shell/QuarrowContext.h"
#include "app/shell/QuarrowInterface.h"

#include "orvane/widgets/SVGButton.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/SettingsFolder.h"
#include "vacore/Filesystem/CheckedJoin.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace
{
// Asks about the entry itself without following a link, so a link whose target is gone still
// counts as something in the way.
bool somethingAt(const fs::path& path)
{
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    return !error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// The path itself, or the nearest folder above it that exists: where a folder still to be made will live.
fs::path nearestExisting(fs::path path)
{
    // Climbs one level per round: with only /Volumes/A on disk, /Volumes/A/New/Lib becomes
    // /Volumes/A. The root has no relative part, which ends the loop even when nothing was found.
    while (!somethingAt(path) && path.has_relative_path())
        path = path.parent_path();
    return path;
}

// The device that holds the path or, for a folder not made yet, will hold it. A failed query gives
// nullopt, which compares unequal to a known device, so moveContent() then checks the space as for
// another drive.
std::optional<dev_t> deviceOf(const fs::path& path)
{
    struct stat info = {};
    if (::stat(nearestExisting(path).c_str(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

// The places a merge of several content folders into one target would fill, checked before anything moves:
// a file of one folder whose place is already taken (in the target or by another folder) would otherwise be
// skipped and then deleted with its folder.
class MergePlan
{
public:
    explicit MergePlan(fs::path targetFolder) : target(std::move(targetFolder)) {}

    // The first place that cannot take the source's entries, as a message; nothing when all can.
    std::optional<juce::String> add(const fs::path& source) { return visit(source, target); }

private:
    // Walks the source tree and records where each entry would land. The two sets outlive one
    // add(): if two sources both hold Samples/a.wav, the first visit stores target/Samples/a.wav
    // and the second finds it and returns the message. One plan therefore has to see all the
    // sources. A symbolic link in the source is not followed and counts as a file, as in
    // moveFolderTree().
    std::optional<juce::String> visit(const fs::path& source, const fs::path& destination)
    {
        std::error_code error;
        const auto status = fs::symlink_status(source, error);
        if (error)
            return {};
        if (fs::is_directory(status))
        {
            // A folder merges with a folder already there; a file there, or one another folder puts there, does not.
            const auto there = fs::status(destination, error);
            if (somethingAt(destination) && !fs::is_directory(there))
                return taken(destination);
            if (files.count(destination) > 0)
                return twice(destination);
            folders.insert(destination);
            fs::directory_iterator entries(source, error), end;
            for (; !error && entries != end; entries.increment(error))
                if (auto conflict = visit(entries->path(), destination / entries->path().filename()))
                    return conflict;
            return {};
        }
        if (somethingAt(destination))
            return taken(destination);
        if (files.count(destination) > 0 || folders.count(destination) > 0)
            return twice(destination);
        files.insert(destination);
        return {};
    }

    juce::String twice(const fs::path& destination) const
    {
        return "More than one content folder holds \"" + juce::String(destination.lexically_relative(target).string())
               + "\". Nothing was moved.";
    }

    static juce::String taken(const fs::path& destination)
    {
        return "\"" + juce::String(destination.string()) + "\" already exists. Nothing was moved.";
    }

    fs::path target;
    std::set<fs::path> files;
    std::set<fs::path> folders;
};

// Resolves links in the part of the path that exists and normalises the rest, so a target not made
// yet can be compared too. The duplicate and inside-itself tests in moveContent() need two
// spellings of one folder to come out equal.
fs::path canonicalOf(const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// Whether the path is the folder or lies inside it, compared component by component.
bool isAtOrInside(const fs::path& path, const fs::path& folder)
{
    // /A/Lib2 is not inside /A/Lib, although its text begins the same: the components Lib2 and Lib
    // differ.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    {
        if (f->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

std::uint64_t bytesUnder(const VACore::Filesystem::Path& folder)
{
    std::uint64_t total = 0;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
    {
        struct stat info = {};
        if (::stat(file.fsPath().c_str(), &info) == 0)
            total += static_cast<std::uint64_t>(info.st_size);
    }
    return total;
}
} // namespace

LocateLibraryViewController::LocateLibraryViewController(QuarrowContext& contextToUse,
                                                         const qwcore::OwnedLibrary& libraryToLocate, int modeToUse)
    : LibraryFolderScreen(contextToUse),
      library(libraryToLocate),
      mode(modeToUse)
{
    loadView("SingleProductInstaller", library.title_without_version_number,
             getString(modeText("INSTALLER_LOCATE_PLEASE_SELECT_LOCATION", "INSTALLER_MOVE_PLEASE_SELECT_LOCATION"),
                       { library.installation_folder }));
    setupActionButton();
    setupLocationSelector();
}

juce::String LocateLibraryViewController::modeText(const char* locateKey, const char* moveKey) const
{
    return mode == moveMode ? moveKey : locateKey;
}

void LocateLibraryViewController::setupActionButton()
{
    if (downloadButton == nullptr)
        return;
    downloadButton->setProperty("label", getString(modeText("LOCATE_BUTTON_TITLE", "MOVE_BUTTON_TITLE")));
    handleClickOf(downloadButton, [this] { relocate(); });
}

void LocateLibraryViewController::setupLocationSelector()
{
    // The qualified name is needed because this class's method without parameters hides the base's
    // method of the same name.
    LibraryFolderScreen::setupLocationSelector(
        getDefaultLibraryLocation(library.installation_folder, false),
        modeText("INSTALLER_LOCATE_FILES_SEARCH", "INSTALLER_MOVE_FILES_SEARCH"));
}

// Move mode changes the disk before the core is told, so a failed move returns without calling the
// core. Locate mode moves nothing and only passes the chosen folder on.
void LocateLibraryViewController::relocate()
{
    if (chosenLocation == juce::File())
        return;
    if (downloadButton != nullptr)
        downloadButton->setProperty("label", getString("INSTALLER_MOVE_IN_PROGRESS"));

    // moveContent() takes this by reference and may append the library's folder name, so the core
    // receives the final place and not just the folder picked.
    Path target(getSelectedLocation());
    if (mode == moveMode)
    {
        const auto error = moveContent(registeredPaths(), target);
        if (error.isNotEmpty())
        {
            showAlertDiag("MOVE_LIBRARY_ERROR_TITLE", error);
            return;
        }
    }
    try
    {
        context.core->relocateLibrary(library, target);
    }
    catch (const std::exception& error)
    {
        showAlertDiag(modeText("INSTALLER_LOCATE_ALERT_TITLE", "MOVE_LIBRARY_ERROR_TITLE"), error.what());
        return;
    }
    const auto successKey = modeText("INSTALLER_LOCATE_RELOCATION_SUCCESS", "INSTALLER_MOVE_RELOCATION_SUCCESS");
    showAlertDiag(successKey, getString(successKey));
}

std::vector<VACore::Filesystem::Path> LocateLibraryViewController::registeredPaths() const
{
    // All three content types: the relocation that follows repoints every one of them, so each type's
    // folders must move along.
    auto map = qwcore::readSettingsFile(qwcore::getPropertiesFile());
    std::vector<Path> paths;
    for (const char* type : { "samples", "patches", "presets" })
        for (const auto& text : map.getPaths(library.orvane_settings_key.toStdString(), type))
            if (!text.empty())
                paths.emplace_back(text);
    return paths;
}

juce::String LocateLibraryViewController::moveContent(const std::vector<Path>& paths, Path& target)
{
    if (paths.empty())
        return "No paths found in properties file for selected product.";

    const auto& folderName = library.installation_folder;
    // For a library folder named Foo, choosing /Volumes/A gives /Volumes/A/Foo, while choosing
    // /Volumes/A/Foo keeps it, so the name is not doubled.
    const Path chosen(getSelectedLocation());
    if (chosen.getFileName() != folderName)
    {
        try
        {
            target = VACore::Filesystem::joinName(chosen, folderName.toStdString());
        }
        catch (const VACore::Filesystem::UnsafePathError&)
        {
            return "The library's folder name \"" + folderName + "\" cannot be used as a folder name.";
        }
    }

    // Each library folder once, however many registered folders lie inside it.
    std::vector<Path> sources;
    std::vector<fs::path> seen;
    // Works on a copy, because findEnclosingFolder() rewrites it. /Lib/Foo/Samples and
    // /Lib/Foo/Presets both climb to /Lib/Foo and give one source; a path without such a folder
    // above it is passed over.
    for (auto path : paths)
    {
        if (!findEnclosingFolder(path, folderName) || !somethingAt(path.fsPath()))
            continue;
        const auto canonical = canonicalOf(path.fsPath());
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end())
            continue;
        seen.push_back(canonical);
        sources.push_back(path);
    }
    if (sources.empty())
        return "Product could not be found";

    // Moving a folder into itself would end with the library deleted.
    const auto targetCanonical = canonicalOf(target.fsPath());
    for (const auto& source : seen)
        if (isAtOrInside(targetCanonical, source))
            return "The library cannot be moved into its own folder.";

    // A move within one volume needs no room for a second copy, so the sizes are summed only when
    // a registered folder lies on another device than the target.
    const auto targetDevice = deviceOf(target.fsPath());
    const bool anotherDrive = std::any_of(paths.begin(), paths.end(),
                                          [&](const Path& path) { return deviceOf(path.fsPath()) != targetDevice; });
    if (anotherDrive)
    {
        std::uint64_t needed = 0;
        for (const auto& source : sources)
            needed += bytesUnder(source);
        int errorNumber = 0;
        // The nearest existing folder stands in for a target that may not exist yet. Without an
        // answer from the inspector the move goes ahead unchecked. The message counts in units of
        // 2^30 bytes, so 1610612736 bytes read as 1.5GB.
        const auto volume = inspectVolume(nearestExisting(target.fsPath()), errorNumber);
        if (volume && volume->freeBytes < needed)
            return "Not enough space on chosen drive. Space Required "
                   + juce::String(static_cast<double>(needed) / 1073741824.0) + "GB";
    }

    if (sources.size() == 1)
    {
        if (somethingAt(target.fsPath()))
            return "Product already exists in this location";
        if (!sources.front().moveFileTo(target))
            return "Failed to move.";
        return {};
    }
    // Every source goes through the same plan before the first one is moved, so a clash in the
    // last is found while everything is still in place.
    MergePlan plan(target.fsPath());
    for (const auto& source : sources)
        if (auto conflict = plan.add(source.fsPath()))
            return *conflict;
    for (const auto& source : sources)
    {
        // A source is deleted only once its whole tree reported success. A failure returns at
        // once: later sources stay untouched, earlier ones have already moved.
        if (!moveFolderTree(source, target))
            return "Failed to move content folders.";
        if (!source.deleteRecursively())
            return "Failed to delete old. Delete manually.";
    }
    return {};
}

// Recreates the folders at the destination and moves the other entries one by one. An entry whose
// place is taken counts as done and stays in the source, so the caller must have ruled out such
// clashes with MergePlan before it deletes the source.
bool LocateLibraryViewController::moveFolderTree(const Path& source, const Path& destination)
{
    std::error_code error;
    const auto status = fs::symlink_status(source.fsPath(), error);
    if (error || !fs::is_directory(status))
        return somethingAt(destination.fsPath()) || source.moveFileTo(destination);

    if (!destination.isDirectory() && !destination->createDirectory().wasOk())
        return false;
    bool allMoved = true;
    fs::directory_iterator entries(source.fsPath(), error), end;
    for (; !error && entries != end; entries.increment(error))
    {
        const auto name = entries->path().filename().string();
        // The call stands before "&& allMoved" so that it runs even after an earlier failure; the
        // other way round, one failure would keep the remaining entries from being tried.
        allMoved =
            moveFolderTree(Path(entries->path().string()), Path((destination.fsPath() / name).string())) && allMoved;
    }
    // A listing that broke off counts as a failure, which keeps the caller from deleting the
    // source.
    return allMoved && !error;
}

// Tests the path itself first and then its parents, so the nearest folder of that name wins. The
// path is changed only on a match.
bool LocateLibraryViewController::findEnclosingFolder(Path& path, const juce::String& folderName)
{
    for (auto current = path;;)
    {
        if (current.getFileName() == folderName)
        {
            path = current;
            return true;
        }
        const auto parent = current.getParentDirectory();
        if (parent == current || parent.getFullPathName() == "/")
            return false;
        current = parent;
    }
}

void LocateLibraryViewController::showAlertDiag(const juce::String& titleKey, const juce::String& message)
{
    showAlert(getString(titleKey), message, true);
}

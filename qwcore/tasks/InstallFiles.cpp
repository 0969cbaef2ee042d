/*
 * Installs a library whose files already lie in its install folder: archives are extracted, plain
 * files moved to their targets, Audio Unit bundles finished, paths registered in the properties
 * file and the downloads removed. install resets the state of the last run and hands over to
 * runSteps, which runs these steps in order and looks for a stop request between them. Targets the
 * user may write are extracted in process, the others through the privileged helper after a new
 * checksum test. The steps leave behind a stage, an outcome and an error text, from which
 * getInstallProgress makes what is displayed. Removal comes last because the plug-in step reads
 * the archives again.
 */
#include "qwcore/tasks/InstallFiles.h"

#include "platform/SystemPlaces.h"
#include "qwcore/core/InstallFolder.h"
#include "qwcore/core/Md5Checksum.h"
#include "qwcore/core/Security.h"
#include "qwcore/core/Utilities.h"
#include "qwcore/core/XPCClient.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/PropertiesRegistry.h"
#include "qwcore/library/SettingsFolder.h"
#include "vacore/Filesystem/CheckedJoin.h"
#include "vacore/Zip/ReadArchive.h"

#include <archive_entry.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

namespace qwcore::Tasks
{
namespace
{
using VACore::Filesystem::Path;
using VACore::PrivilegedHelper::Client;
namespace fs = std::filesystem;

// The general text for the display; the code that uses it writes the details to the log.
const std::string installationError = "Installation error - contact support";

bool forThisSystem(const LibraryFile& file) { return file.isForMacOS() || file.isForAnyOperatingSystem(); }

// weakly_canonical follows the links in the part of the path that exists and appends the rest, so
// a target that is yet to be created works too: with /a/link leading to /b, /a/link/new becomes
// /b/new. On an error the path comes back as it was given.
Path resolved(const Path& path)
{
    std::error_code error;
    const auto canonical = fs::weakly_canonical(path.fsPath(), error);
    return error ? path : Path(canonical.string());
}

// The digest describes the archive only when readFailed comes back false, so a caller that relies
// on a match has to look at both.
std::string md5Of(const Path& archive, bool& readFailed)
{
    Md5Checksum digest;
    digest.updateFromFile(archive.getFile());
    readFailed = digest.readFailed();
    return digest.getHex();
}

// A free function, so that its address can serve as the default WriteAccess; the second
// constructor accepts another test in its place.
bool hasWriteAccess(const juce::File& folder) { return folder.hasWriteAccess(); }
} // namespace

InstallFiles::InstallFiles(AppData& settings)
    : InstallFiles(settings, VACore::PrivilegedHelper::createPrivilegedClient(), &hasWriteAccess)
{}

InstallFiles::InstallFiles(AppData& settings, std::unique_ptr<Client> helperClient, WriteAccess userMayWrite)
    : settings(settings),
      userMayWrite(std::move(userMayWrite)),
      privilegedClient(std::move(helperClient)),
      progress(std::make_unique<InstallProgress>(""))
{}

void InstallFiles::log(const std::string& message) const { spdlog::info("map {}: {}", mapId, message); }

// The text is stored before the outcome changes, because getInstallProgress shows errorText as
// soon as it sees the error outcome. Returning the error lets a step end with a single statement.
OutcomeType InstallFiles::fail(std::string text)
{
    errorText = std::move(text);
    outcome.exchange(OutcomeType::error);
    return OutcomeType::error;
}

// Only raises a flag. runSteps reads it between steps, so a step that has begun is not ended by
// this flag.
void InstallFiles::stop() { stopRequested.exchange(true); }

// install does not lower the flag itself: a stop still set from before makes the next run skip its
// steps and end as stopped, so it has to be cleared first.
void InstallFiles::clearStop() { stopRequested.exchange(false); }

// Downloads lie directly in the library's install folder under their temporary names. The steps
// call this after checkStoreNames has accepted those names.
Path InstallFiles::downloadOf(const LibraryFile& file) const
{
    return VACore::Filesystem::joinName(Path(installPath), file.temporary_filename);
}

// Resets what the previous run left and turns an exception from a step into the error outcome. The
// outcome is reset before the text is cleared, so the old error is no longer on display when its
// text goes.
OutcomeType InstallFiles::install(const OwnedLibrary& library, DownloadType type)
{
    stage.exchange(Stage::starting);
    outcome.exchange(OutcomeType::none);
    errorText.clear();
    bytesToUnzip = 0;
    try
    {
        return runSteps(library, type);
    }
    catch (const std::exception& e)
    {
        // A record the checks let through and a step could still not handle: the task thread must go on.
        spdlog::error("map {}: {}", mapId, e.what());
        return fail(installationError);
    }
}

// Returns early when a step fails, which leaves the downloads in place because removeFiles is not
// reached. A stop request also leaves them there, even when it arrives after the settings were
// registered.
OutcomeType InstallFiles::runSteps(const OwnedLibrary& library, DownloadType type)
{
    // These fields are filled before the check because checkStoreNames and all later steps read
    // them. Pointers that findDownload and makeManifests take into files hold until the list is
    // assigned again here.
    mapId = library.download_library_map_id;
    settingsKey = library.orvane_settings_key;
    installPath = library.getInstallPath();
    files = library.getFiles(type != DownloadType::full);

    log("start installation");
    log("configured to unzip plugins directly to their final locations");

    if (!checkStoreNames(library))
        return fail(installationError);

    if (!stopRequested && unzipFiles() == OutcomeType::error)
        return outcome;
    if (!stopRequested && moveContent() == OutcomeType::error)
        return outcome;
    if (!stopRequested)
    {
        stage.exchange(Stage::installingPlugins);
        for (const auto& file : files)
            if (forThisSystem(file) && file.isPlugin())
                installPlugin(file);
    }
    // The folder is tested first, so that nothing is registered for a folder that is gone. Both
    // calls record their own failure through fail, which is why the outcome returned here is the
    // error.
    if (!stopRequested && (!isInPlace() || registerSettings() == OutcomeType::error))
        return outcome;
    if (!stopRequested)
    {
        // The outcome becomes completed only after the removal, when the stage is already
        // finished.
        removeFiles();
        outcome.exchange(OutcomeType::completed);
    }
    else
    {
        outcome.exchange(OutcomeType::stopped);
    }
    return outcome;
}

// Every store-given name and place is checked before anything is touched: an empty temporary name would
// otherwise make the removal step delete the whole library folder.
bool InstallFiles::checkStoreNames(const OwnedLibrary& library)
{
    using VACore::Filesystem::isSafeName;
    using VACore::Filesystem::isSafeRelativePath;
    // A default-constructed juce::File stands for no path; joining names to it would not lead into
    // a library folder.
    if (installPath == juce::File())
    {
        spdlog::error("map {}: no usable install folder for installation folder \"{}\"", mapId,
                      library.installation_folder.toStdString());
        return false;
    }
    for (const auto& file : files)
    {
        const auto refuse = [&](const std::string& what, const std::string& value) {
            spdlog::error("map {}: file {}: refusing {} \"{}\"", mapId, file.file_id, what, value);
            return false;
        };
        // Tested for the files of other systems too, since removeFiles deletes the download of
        // every file in the list.
        if (!isSafeName(file.temporary_filename))
            return refuse("temporary_filename", file.temporary_filename);
        // The remaining values are used only for files of this system, so a bad one in a record
        // for another system does not block the installation.
        if (!forThisSystem(file))
            continue;
        // Only moveContent uses filename as a target name, and it skips archives, so an archive
        // may carry a name that would be refused here.
        if (!file.is_compressed && !isSafeName(file.filename))
            return refuse("filename", file.filename);
        if (!file.orvane_registration_key.empty() && !isSafeRelativePath(file.orvane_registration_path))
            return refuse("orvane_registration_path", file.orvane_registration_path);
        try
        {
            // Called only for the exception it throws on a bad target; the result is dropped. The
            // later steps ask for the same folder again, and a refusal there would come after
            // files had been changed.
            getInstallFolder(settings, Path(installPath), file);
        }
        catch (const std::exception& e)
        {
            return refuse("installation target or path (" + std::string(e.what()) + ")",
                          file.installation_path.toStdString());
        }
    }
    return true;
}

// Sorts the archives by who can write their target. emplace keeps the entry that is already there:
// with the orders 2, 1, 2 in the list, the third file is dropped and the file of order 1 comes
// before the first one of order 2.
void InstallFiles::makeManifests(Manifest& inProcess, Manifest& withHelper) const
{
    // The first file of each installation order, in ascending order; later files of an order already
    // taken are not extracted at all.
    std::map<std::uint32_t, const LibraryFile*> byOrder;
    for (const auto& file : files)
        byOrder.emplace(static_cast<std::uint32_t>(file.installation_order), &file);

    for (const auto& [order, file] : byOrder)
    {
        if (!file->is_compressed || !forThisSystem(*file))
            continue;
        const auto dst = getInstallFolder(settings, Path(installPath), *file);
        // Both servers refuse paths through links (another user's may lead anywhere): they are given the
        // places the links lead to.
        VACore::Zip::ManifestItem item{ resolved(downloadOf(*file)), resolved(dst) };
        // Only what the user may not write needs the privileges of the helper.
        if (userMayWrite(dst.getFile()))
            inProcess.push_back(item);
        else
            withHelper.push_back(item);
    }
}

// The in-process manifest runs first as a whole, so the installation order holds within each
// manifest but not across the two: an archive of order 1 for the helper is extracted after one of
// order 2 that needs no helper. An error in the first manifest keeps the helper from being called.
OutcomeType InstallFiles::unzipFiles()
{
    Manifest inProcess, withHelper;
    makeManifests(inProcess, withHelper);

    if (!inProcess.empty())
    {
        // Set before the extraction starts, as getInstallProgress divides the bytes of the running
        // manifest by this total. A lack of space is only logged here and does not end the step.
        bytesToUnzip = checkDiskSpace(inProcess);
        const auto [result, text, failed] = runUnzipStep(inProcess, false);
        if (result == OutcomeType::error)
        {
            fail(text);
            spdlog::error("Unzip Error: {}", text);
            return OutcomeType::error;
        }
    }
    if (!withHelper.empty())
    {
        bytesToUnzip = checkDiskSpace(withHelper);
        const auto [result, text, failed] = runUnzipStep(withHelper, true);
        if (result == OutcomeType::error)
        {
            fail(text);
            spdlog::error("Privileged Unzip Error: {}", text);
            return OutcomeType::error;
        }
    }
    return OutcomeType::completed;
}

// Compares the file name alone and ignores the folder, which works for the resolved paths in a
// manifest as well. The result is null when no record has that name, and otherwise points into
// files.
const LibraryFile* InstallFiles::findDownload(const Path& archive) const
{
    const auto name = archive.getFileName().toStdString();
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const LibraryFile& file) { return file.temporary_filename == name; });
    return found == files.end() ? nullptr : &*found;
}

// Adds a diagnosis to a failed extraction: if the archive that failed no longer has its recorded
// checksum, it is deleted, so that a damaged download is not used again. The error is returned in
// either case; an archive with the right checksum stays on disk.
InstallFiles::StepResult InstallFiles::runUnzipStep(const Manifest& manifest, bool withHelper)
{
    auto result = withHelper ? unzipWithHelper(manifest) : unzipInProcess(manifest);
    if (std::get<0>(result) != OutcomeType::error)
        return result;
    const auto& failedArchive = std::get<2>(result);
    // An empty path means that the failure names no archive, as when archivesStillMatch has
    // already dealt with it, and then there is nothing to compare.
    const auto* file = failedArchive.getFullPathName().isEmpty() ? nullptr : findDownload(failedArchive);
    if (file == nullptr)
        return result;
    bool readFailed = false;
    const auto actual = md5Of(failedArchive, readFailed);
    if (actual == file->checksum)
        return result;
    log("trying to unzip invalid file - checksums don't match");
    log("expected checksum - " + file->checksum);
    log("actual checksum - " + actual);
    log("deleting file and downloading again - " + failedArchive.text());
    removeFileOrFolder(failedArchive);
    return result;
}

// The message is fetched from the client right after the failure and travels in the result;
// unzipFiles passes it to fail.
InstallFiles::StepResult InstallFiles::unzipInProcess(const Manifest& manifest)
{
    stage.exchange(Stage::unzipping);
    const auto result = unzip(unzipClient, manifest);
    if (result.outcome == OutcomeType::error)
    {
        const auto text = unzipClient.getZipErrorMessage();
        log("unzipping failed");
        return { OutcomeType::error, text, result.failedArchive };
    }
    log("unzipping completed");
    return { result.outcome, "", result.failedArchive };
}

// The archives lay in a folder the user may write since they were verified: each is checked again just
// before the helper, running as root, reads it. One that changed is removed so that the next run fetches it
// again.
bool InstallFiles::archivesStillMatch(const Manifest& manifest)
{
    for (const auto& item : manifest)
    {
        std::error_code error;
        // symlink_status looks at the entry itself, so a link whose target is gone still counts as
        // present and goes through the checksum test.
        if (!fs::exists(fs::symlink_status(item.src.fsPath(), error)))
            continue; // the server skips a missing archive
        const auto* file = findDownload(item.src);
        bool readFailed = false;
        const auto actual = md5Of(item.src, readFailed);
        // All three must hold: a record for the archive, a complete read and an equal digest.
        // Without the read flag, the digest of a partly read file would be compared as if it were
        // whole.
        if (file != nullptr && !readFailed && actual == file->checksum)
            continue;
        log("archive changed since it was verified - checksums don't match");
        log("expected checksum - " + (file != nullptr ? file->checksum : std::string()));
        log("actual checksum - " + actual);
        log("deleting file and downloading again - " + item.src.text());
        removeFileOrFolder(item.src);
        errorText = "Archive does not match its checksum - " + item.src.getFileName().toStdString();
        // The first mismatch ends the loop, and the helper is then not called for any archive of
        // this manifest.
        return false;
    }
    return true;
}

// The checksum test has to stay directly before the call to the helper, since the time between the
// two is time in which an archive can change. A mismatch is returned with an empty archive path,
// so runUnzipStep does not examine the removed file again.
InstallFiles::StepResult InstallFiles::unzipWithHelper(const Manifest& manifest)
{
    stage.exchange(Stage::unzippingWithHelper);
    if (!archivesStillMatch(manifest))
        return { OutcomeType::error, errorText, {} };
    const auto result = privilegedUnzip(privilegedClient, manifest);
    if (result.outcome == OutcomeType::error)
    {
        const auto text = privilegedClient.getZipErrorMessage();
        log("privileged unzipping failed");
        log(text);
        return { OutcomeType::error, text, result.failedArchive };
    }
    log("privileged unzipping completed");
    return { result.outcome, "", result.failedArchive };
}

// Adds up the uncompressed sizes per target volume, logs each volume that is too small and returns
// the sum over all volumes. Archives of 3 GB and 2 GB for one volume and 1 GB for another give
// needs based on 5 GB and 1 GB, and a total of 6 GB.
std::uint64_t InstallFiles::checkDiskSpace(const Manifest& manifest) const
{
    std::uint64_t total = 0;
    std::unordered_map<std::string, std::uint64_t> required;
    std::vector<juce::File> volumes;
    for (const auto& item : manifest)
    {
        VACore::Zip::ReadArchive reader(item.src);
        // An archive that cannot be opened counts as 0 bytes; reporting it is left to the
        // extraction.
        const auto size = reader.getOpenResult().wasOk() ? static_cast<std::uint64_t>(reader.getUncompressedSize()) : 0;
        const auto volume = getVolume(item.dst);
        // emplace reports an insertion only for the first item on a volume, so each volume enters
        // the list once, while the line below adds up every item.
        if (required.emplace(volume.getFullPathName().toStdString(), 0).second)
            volumes.push_back(volume);
        required[volume.getFullPathName().toStdString()] += size;
        total += size;
    }
    for (const auto& volume : volumes)
    {
        // What the extraction will demand: the archives' contents and the space it keeps free.
        const auto need = static_cast<std::uint64_t>(VACore::Zip::ReadArchive::spaceNeededFor(
            static_cast<std::int64_t>(required[volume.getFullPathName().toStdString()])));
        // Clamped before the cast, because a negative number would turn into a huge unsigned one
        // and pass as plenty of space.
        const auto free = static_cast<std::uint64_t>(std::max<juce::int64>(0, volume.getBytesFreeOnVolume()));
        if (free < need)
            spdlog::error("Not enough space on {} - Remaining: {} ({}) Required: {} ({})",
                          volume.getFullPathName().toStdString(),
                          juce::File::descriptionOfSizeInBytes(static_cast<juce::int64>(free)).toStdString(), free,
                          juce::File::descriptionOfSizeInBytes(static_cast<juce::int64>(need)).toStdString(), need);
    }
    return total;
}

// Finds the volume from the text of the path alone, so it also works for a target that does not
// exist yet. A path under none of the known mount folders belongs to the root volume.
juce::File getVolume(const VACore::Filesystem::Path& path)
{
    const auto text = path.text();
    // Keeps the root and the one folder name after it, with its slash. For /Volumes/Disk/Lib the
    // prefix is 9 characters long, the next slash is at 13, and substr(9, 5) yields "Disk/", so
    // the result is /Volumes/Disk/. Without a further slash the rest of the text is taken.
    const auto under = [&](const std::string& root) -> std::optional<std::string> {
        const auto prefix = root + "/";
        const auto at = juce::String(text).indexOfIgnoreCase(juce::String(prefix));
        if (at < 0)
            return std::nullopt;
        const auto start = static_cast<std::size_t>(at) + prefix.size();
        const auto end = text.find('/', start);
        return prefix + text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    };
    if (text.find("Volumes") != std::string::npos)
        if (const auto volume = under("/Volumes"))
            return juce::File(*volume);
    // The folders external drives are mounted under here.
    for (const auto& root : platform::places::volumeRoots())
        if (text.rfind(root.string() + "/", 0) == 0)
            if (const auto volume = under(root.string()))
                return juce::File(*volume);
    return juce::File("/");
}

// Handles the files that are not archives: makes sure that the target folder exists, then moves
// each download there under its real name. The first failure ends the step; files moved before it
// stay where they are.
OutcomeType InstallFiles::moveContent()
{
    stage.exchange(Stage::movingContent);
    log("moving normal content");
    for (const auto& file : files)
    {
        if (file.is_compressed || !forThisSystem(file))
            continue;
        const auto folder = getInstallFolder(settings, Path(installPath), file);
        std::error_code error;
        // status follows links, so a link that leads to a folder is accepted as the target folder.
        auto status = fs::status(folder.fsPath(), error);
        if (error || !fs::exists(status))
        {
            const auto created = folder->createDirectory();
            if (created.failed())
            {
                log(created.getErrorMessage().toStdString());
                log("Failed to create directory " + folder.text());
                outcome.exchange(OutcomeType::error);
                return OutcomeType::error;
            }
        }
        // Asked again because the folder may just have been created, and because something other
        // than a folder may have the name.
        status = fs::status(folder.fsPath(), error);
        if (error || !fs::is_directory(status))
        {
            log("Target " + folder.text() + " is not a directory.");
            outcome.exchange(OutcomeType::error);
            return OutcomeType::error;
        }
        if (!moveFile(downloadOf(file), VACore::Filesystem::joinName(folder, file.filename)))
        {
            outcome.exchange(OutcomeType::error);
            return OutcomeType::error;
        }
    }
    log("moving normal content completed");
    outcome.exchange(OutcomeType::completed);
    return OutcomeType::completed;
}

// Replaces a regular file at the target, but refuses a folder or a link there. The source is
// renamed if possible and otherwise copied.
bool InstallFiles::moveFile(const Path& source, const Path& target)
{
    log("renaming " + source.text() + " to " + target.text());
    std::error_code error;
    // symlink_status does not follow a link at the target, so the test below sees the link itself
    // and not the file it leads to.
    const auto linkStatus = fs::symlink_status(target.fsPath(), error);
    if (fs::exists(linkStatus))
    {
        spdlog::info("destination file exists so removing it first");
        if (fs::is_directory(linkStatus) || fs::is_symlink(linkStatus))
        {
            spdlog::error("destination file is not a regular file - not sure what to do about it");
            errorText = installationError;
            return false;
        }
        target.deleteFile();
    }
    if (source.moveFileTo(target))
        return true;
    log("copying " + source.text() + " to " + target.text());
    if (source->copyFileTo(target.getFile()))
    {
        log("removing " + source.text());
        // The source goes only after the copy has succeeded, so a failed copy leaves the download
        // for another attempt.
        source.deleteRecursively();
        return true;
    }
    spdlog::error("rename and copy failed");
    spdlog::error("\tsource exists: {}", source.existsAsFile());
    spdlog::error("\tdestination exists: {}", target.existsAsFile());
    errorText = installationError;
    return false;
}

// The archive went straight into the plug-in folder; Audio Unit bundles still need their permissions. Only
// the bundle and what lies in it are touched, never the plug-in folder that holds every other plug-in.
void InstallFiles::installPlugin(const LibraryFile& file)
{
    if (getPluginType(file) != PluginTypes::au)
        return;
    const auto folder = getInstallFolder(settings, Path(installPath), file);
    const auto name = determinePluginFileName(file);
    Path bundle;
    try
    {
        // Joining an empty name could yield the plug-in folder itself, and the loop below would
        // then go through every plug-in in it. The throw leads into the same handler as an unsafe
        // name.
        if (name.empty())
            throw VACore::Filesystem::UnsafePathError("no bundle in the archive");
        bundle = VACore::Filesystem::joinRelativePath(folder, name);
    }
    catch (const VACore::Filesystem::UnsafePathError& e)
    {
        spdlog::error("map {}: file {}: no plug-in bundle to finish in {} ({}): nothing sent", mapId, file.file_id,
                      downloadOf(file).text(), e.what());
        return;
    }
    // Uses the same write test as makeManifests, so the side that extracted the bundle normally
    // also sets its permissions. The helper gets resolved paths here too.
    const bool asCurrentUser = userMayWrite(folder.getFile());
    VACore::PrivilegedHelper::Client& client = asCurrentUser ? *unzipClient.client : *privilegedClient.client;
    const auto send = [&](const Path& path) { Client::setExecute(client, asCurrentUser ? path : resolved(path), -1); };
    send(bundle);
    for (const auto& item : bundle.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
        send(item);
}

// Looks in the archive for the entry of the bundle itself, with or without a closing slash. With
// the extension ".component", both "Foo.component" and "Foo.component/" give "Foo.component",
// while "Foo.component/Contents/Info.plist" does not match. No extension, an unreadable archive or
// no such entry gives an empty name.
std::string InstallFiles::determinePluginFileName(const LibraryFile& file) const
{
    const auto ext = file.getPluginExtension();
    if (ext.empty())
        return {};
    VACore::Zip::ReadArchive reader(downloadOf(file));
    if (!reader.getOpenResult().wasOk())
        return {};
    std::string name;
    reader.forEachEntry([&](archive_entry* entry) {
        // libarchive can return null for a name it cannot convert, and a std::string must not be
        // built from null.
        const char* raw = archive_entry_pathname(entry);
        const std::string path = raw != nullptr ? raw : "";
        const auto endsWith = [&](const std::string& suffix) {
            return path.size() >= suffix.size()
                   && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (endsWith(ext))
            name = path;
        else if (endsWith(ext + "/"))
            name = path.substr(0, path.size() - 1);
        else
            return 0;
        return 100;
    });
    return name;
}

// A content folder on a drive that went away while the library was installed leaves nothing behind where it
// would be registered: the library must not be reported installed there. A registered sub-folder that the
// archives did not bring is only warned about: store records list optional folders, and the product screens
// show the same warning for it once it is registered.
bool InstallFiles::isInPlace()
{
    const Path folder(installPath);
    std::error_code error;
    if (!fs::is_directory(fs::status(folder.fsPath(), error)))
    {
        // status can succeed and still find a plain file; there is no system message then, so a
        // text of its own is logged.
        spdlog::error("map {}: {} is not in place after installing ({})", mapId, folder.text(),
                      error ? error.message() : std::string("not a folder"));
        fail("The installed folder is missing - " + folder.text());
        return false;
    }
    for (const auto& file : files)
    {
        if (settingsKey.isEmpty() || !forThisSystem(file) || file.orvane_registration_key.empty())
            continue;
        const auto path = VACore::Filesystem::joinRelativePath(folder, file.orvane_registration_path);
        if (!fs::exists(fs::status(path.fsPath(), error)))
            spdlog::warn("Warning: {}/{}: \"{}\" does not exist", settingsKey.toStdString(),
                         file.orvane_registration_key, path.text());
    }
    return true;
}

// Writes the path of each file that has a registration key under the library's settings key, then
// makes the preset folders writable. A library without a settings key completes without touching
// the properties file.
OutcomeType InstallFiles::registerSettings()
{
    stage.exchange(Stage::registeringSettings);
    if (settingsKey.isEmpty())
    {
        log("no settings to register");
        return OutcomeType::completed;
    }
    const auto key = settingsKey.toStdString();
    log("registering settings with key " + key + " in " + getPropertiesFile().getFullPathName().toStdString());
    std::vector<Path> presets;
    const bool saved = updatePropertiesFile([&](PropertiesMap& map) {
        log("loading existing settings");
        log("updating settings");
        for (const auto& file : files)
        {
            if (!forThisSystem(file) || file.orvane_registration_key.empty())
                continue;
            const auto path = VACore::Filesystem::joinRelativePath(Path(installPath), file.orvane_registration_path);
            log("adding path " + key + "." + file.orvane_registration_key + " = " + path.text());
            map.addPath(key, file.orvane_registration_key, path.text());
            // Only collected during the update; the permissions are changed once the registration
            // has been saved.
            if (file.orvane_registration_key == "presets")
                presets.push_back(path);
        }
        log("saving settings");
    });
    // A library whose registration was not kept would show installed now and unknown after the next start.
    if (!saved)
    {
        spdlog::error("map {}: the settings could not be saved, the library is not registered", mapId);
        return fail("Unable to save the library's registration in "
                    + getPropertiesFile().getFullPathName().toStdString());
    }
    log("saved settings");
    // The user's own rights are tried first, including everything in the folder; the helper is
    // asked only when that fails. What its call returns is not looked at, so it does not turn a
    // saved registration into an error.
    for (const auto& path : presets)
        if (!path->setReadOnly(false, true))
            Client::setWritable(*privilegedClient.client, resolved(path), -1);
    return OutcomeType::completed;
}

// Goes through the whole list, including files of other systems and plain files that moveContent
// has already moved away, whose old path normally no longer exists.
void InstallFiles::removeFiles()
{
    stage.exchange(Stage::cleaningUp);
    log("removing files");
    for (const auto& file : files)
    {
        const auto path = downloadOf(file);
        log("removing " + path.text());
        removeFileOrFolder(path);
    }
    log("files removed");
    stage.exchange(Stage::finished);
}

// The progress object is kept between calls, so name and figures are reset first; otherwise a
// stage that sets nothing would show the values of an earlier one. The caller receives a copy.
InstallProgress InstallFiles::getInstallProgress()
{
    progress->setFileName("Installing");
    progress->setBytesDone(0);
    progress->setBytesTotal(0);
    if (outcome == OutcomeType::error)
    {
        // An error replaces the name with its text and leaves both byte figures at 0, whatever
        // stage was reached.
        progress->setFileName(errorText);
        return *progress;
    }
    const auto set = [&](std::uint64_t done, std::uint64_t total, const std::string& text) {
        progress->setBytesDone(done);
        progress->setBytesTotal(total);
        progress->setFileName(text);
    };
    switch (stage.load())
    {
    // The bytes are set first because the percentage in the text is computed from them: 50 of 200
    // bytes give 25%. A negative count is raised to 0, as the cast to unsigned would make it
    // enormous.
    case Stage::unzipping:
        set(static_cast<std::uint64_t>(std::max<std::int64_t>(0, unzipClient.getBytesUnzipped())), bytesToUnzip, "");
        progress->setFileName("Unzipping (" + std::to_string(progress->getPercentInt()) + "%) ");
        break;
    case Stage::unzippingWithHelper:
        set(static_cast<std::uint64_t>(std::max<std::int64_t>(0, privilegedClient.getBytesUnzipped())), bytesToUnzip,
            "");
        progress->setFileName("Unzipping Plugins (" + std::to_string(progress->getPercentInt()) + "%) ");
        break;
    // The later stages have no byte counts, so they report fixed quarters: 1 of 4 here, up to 4 of
    // 4 when finished.
    case Stage::installingPlugins: set(1, 4, "Installing plugins"); break;
    case Stage::registeringSettings: set(2, 4, "Registering settings"); break;
    case Stage::cleaningUp: set(3, 4, "Cleaning up"); break;
    case Stage::finished: set(4, 4, "Installed"); break;
    // Both keep the "Installing" text and the zero figures set at the top.
    case Stage::starting:
    case Stage::movingContent: break;
    }
    return *progress;
}
} // namespace qwcore::Tasks

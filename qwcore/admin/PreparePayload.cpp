/*
 * Stages a library version: builds its manifest, sends it to the store, and prepares a folder with
 * upload scripts from the store's answer. `fetchLibraryDetails` comes before `stage`, because it
 * finds out whether a version already exists, and that decides between uploading the library
 * folder itself and uploading a "-delta" folder beside it. The paths, storage location and folder
 * name are checked before the first write, so a refusal leaves nothing on disk. Work can be
 * stopped through a shared flag, which the manifest builder and the block copy also watch.
 */
#include "qwcore/admin/PreparePayload.h"

#include "qwcore/admin/ManifestBuilder.h"
#include "vacore/Filesystem/CheckedJoin.h"
#include "vacore/Filesystem/Path.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

namespace qwcore
{
namespace
{
using VACore::Filesystem::Path;

juce::String countText(std::size_t n) { return juce::String(n) + (n == 1 ? " file" : " files"); }

// The length is passed explicitly, so the text need not end in a null byte.
juce::String fromStore(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

bool isFolder(const Path& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path.fsPath(), ec) && !ec;
}

// Looks at the link itself and not at its target, so a dangling link also counts as existing.
bool existsAsAnything(const Path& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path.fsPath(), ec));
}

// Exactly these bytes, nothing converted; false when any write fails.
bool writeExactly(const Path& file, const std::string& text, std::ios::openmode mode = std::ios::trunc)
{
    // Binary mode keeps line ends as they are written. The default mode replaces an existing file,
    // while std::ios::app adds to it.
    std::ofstream out(file.fsPath(), std::ios::binary | std::ios::out | mode);
    out << text;
    // Buffered bytes may reach the disk only at the close, so a full disk can first show up here;
    // testing before it would miss that.
    out.close();
    return !out.fail();
}

// A store path that may be joined below a folder: relative, not empty, every component a real name.
bool isPublishablePath(const std::string& path)
{
    if (path.empty() || !VACore::Filesystem::isSafeRelativePath(path))
        return false;
    // Steps from slash to slash and refuses an empty component. "a//b" fails when start and end
    // are both 2, and "a/" fails at the end of the text, which is why the loop runs while start
    // equals the size.
    for (std::size_t start = 0; start <= path.size();)
    {
        const auto end = std::min(path.find('/', start), path.size());
        if (end == start)
            return false;
        start = end + 1;
    }
    return true;
}

// What the upload scripts may hold: they are run by a shell and by cmd.exe, which would expand or end the
// quoted texts at any of these characters.
bool isPlainLocation(const std::string& location)
{
    // regex_match needs the whole text to fit, so an empty location is refused as well.
    static const std::regex plain("[A-Za-z0-9._/-]+");
    return std::regex_match(location, plain);
}

bool isQuotablePath(const juce::String& path) { return !path.containsAnyOf("\"$`\\%!\r\n"); }

enum class BlockCopy
{
    copied,
    failed,
    stopped
};

// Copies the file's content a block at a time, so that a stop request is noticed within one block. A copy
// that fails or stops leaves no partial file behind.
BlockCopy copyInBlocks(const Path& source, const Path& destination, const std::atomic<bool>& stop)
{
    std::ifstream in(source.fsPath(), std::ios::binary);
    std::ofstream out(destination.fsPath(), std::ios::binary | std::ios::trunc);
    auto result = in && out ? BlockCopy::copied : BlockCopy::failed;
    std::vector<char> block(1 << 20);
    // The last read usually comes up short, which sets the fail bit and ends the loop, yet its
    // bytes still have to be written. A file of 1572864 bytes is read as 1048576 and then 524288.
    // Only bad() means a real read error, so fail() must not be used for the source.
    while (result == BlockCopy::copied && in)
    {
        if (stop.load())
        {
            result = BlockCopy::stopped;
            break;
        }
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() > 0)
            out.write(block.data(), in.gcount());
        if (in.bad() || !out)
            result = BlockCopy::failed;
    }
    // Closed before the result is settled, since the final flush can still fail, and before the
    // removal, since an open file cannot be removed on every platform.
    out.close();
    if (result == BlockCopy::copied && out.fail())
        result = BlockCopy::failed;
    if (result != BlockCopy::copied)
    {
        std::error_code ec;
        std::filesystem::remove(destination.fsPath(), ec);
    }
    return result;
}
} // namespace

PreparePayload::PreparePayload(Api::ClientInterface& client, std::uint64_t libraryId, juce::String versionNumber,
                               VACore::Filesystem::Path libraryFolder, bool ignoreDeleted)
    : client(client),
      libraryId(libraryId),
      versionNumber(std::move(versionNumber)),
      libraryFolder(std::move(libraryFolder)),
      ignoreDeleted(ignoreDeleted)
{}

void PreparePayload::log(const juce::String& line) const
{
    if (logCallback)
        logCallback(line);
}

// Asks the store which internal version comes next. A 1 means nothing has been published so far;
// from 2 on there is a version to compare with. The answer also replaces the `ignoreDeleted` value
// given to the constructor.
bool PreparePayload::fetchLibraryDetails()
{
    if (!isFolder(libraryFolder))
    {
        log(libraryFolder.getFullPathName() + " is not a directory");
        return false;
    }
    try
    {
        const auto reply = client.adminGetLibrary(libraryId);
        nextVersion = reply.getNextInternalVersionNumber();
        hasExistingVersion = ignoreDeleted = nextVersion >= 2;
        title = reply.getTitle();
        return true;
    }
    catch (const std::exception& e)
    {
        // A refusal carries the store's text behind the reply model's name.
        juce::String text = juce::String::fromUTF8(e.what());
        // "AdminGetLibraryResponse: Not found" is logged as "Not found"; other messages are logged
        // unchanged.
        log(text.startsWith("AdminGetLibraryResponse: ") ? text.fromFirstOccurrenceOf(": ", false, false) : text);
        return false;
    }
}

// Turns the builder's full paths into paths relative to the folder, the form `stage` sends to the
// store. It returns false both for a failure and for a stop, so the caller asks `stopped` which it
// was.
bool PreparePayload::prepareManifest(const VACore::Filesystem::Path& folder, std::vector<ManifestFile>& files)
{
    const auto folderText = folder.getFullPathName();
    // Counts the separator unless the folder text already ends in one. For /lib this gives 5, so
    // /lib/Content/a.zip becomes Content/a.zip.
    const int prefixLength = folderText.length() + (folderText.endsWith("/") ? 0 : 1);
    log("Building manifest");
    ManifestBuilder builder(folder, stopRequested.get());
    builder.logCallback = [this](const juce::String& line) { log(line); };
    if (!builder.build(std::thread::hardware_concurrency()))
        return false;
    for (auto record : builder.getFiles())
    {
        record.path = record.path.substring(prefixLength); // characters, not bytes
        files.push_back(std::move(record));
    }
    return true;
}

// Copies the entries from the library folder to the same relative paths below the delta folder. A
// file that is missing or fails to copy is recorded and the loop goes on, so one run reports all
// the failures. The entry paths must have passed `isPublishablePath` first.
bool PreparePayload::copyIntoDelta(const std::vector<Api::DiffEntry>& entries, const VACore::Filesystem::Path& delta)
{
    bool complete = true;
    std::string record;
    for (const auto& entry : entries)
    {
        if (stopped())
            return false;
        const auto source = VACore::Filesystem::joinRelativePath(libraryFolder, entry.path);
        const auto destination = VACore::Filesystem::joinRelativePath(delta, entry.path);
        log("Copying " + source.getFullPathName() + " to " + destination.getFullPathName());
        destination.getParentDirectory()->createDirectory();
        const auto copied =
            source->existsAsFile() ? copyInBlocks(source, destination, *stopRequested) : BlockCopy::failed;
        // Leaves without writing delta.log, as the caller then removes the whole delta folder.
        if (copied == BlockCopy::stopped)
            return false;
        if (copied == BlockCopy::copied)
            record += "Copied " + source.text() + "\n";
        else
        {
            record += "Error copying " + source.text() + "\n";
            log("Error copying " + source.getFullPathName());
            complete = false;
        }
    }
    // Appended because `stage` calls this once for the added and once for the edited files, and
    // both share one log.
    if (!writeExactly(delta.getChildFile("delta.log"), record, std::ios::app))
    {
        log("Unable to write " + delta.getChildFile("delta.log").getFullPathName());
        complete = false;
    }
    return complete;
}

// The result is false in every case, so that `stage` can return it directly. The pointer is null
// as long as no delta folder has been made.
bool PreparePayload::endStopped(const VACore::Filesystem::Path* halfMadeDelta)
{
    if (halfMadeDelta != nullptr)
    {
        if (const auto error = VACore::Filesystem::guardedRemoveAll(halfMadeDelta->fsPath()))
            log("Unable to remove " + halfMadeDelta->getFullPathName() + " - " + juce::String(error.message()));
    }
    log("Staging stopped");
    return false;
}

bool PreparePayload::stage(const UploadCallback& upload)
{
    auto uploadFolder = libraryFolder;
    // A sibling of the library folder and not a child, so the delta stays out of the walk: /x/Lib
    // gets /x/Lib-delta.
    const auto delta = libraryFolder.getParentDirectory().getChildFile(libraryFolder.getFileName() + "-delta");
    if (hasExistingVersion)
        uploadFolder = delta;
    auto deletedList = uploadFolder.getChildFile("deleted-files.txt");
    // Tested before the slow hashing. An old delta would mix its files with the new ones, since
    // copying only adds or replaces.
    if (hasExistingVersion && existsAsAnything(delta))
    {
        log("Please remove (or rename) the existing delta folder " + delta.getFullPathName());
        return false;
    }

    std::vector<ManifestFile> files;
    if (!prepareManifest(libraryFolder, files))
    {
        if (stopped())
            return endStopped(nullptr);
        log("Failed to prepare manifest");
        return false;
    }
    if (stopped())
        return endStopped(nullptr);
    log("Manifest built with " + countText(files.size()));
    log("Staging, this could take a couple of minutes...");
    // Optional, so that the reply can be built inside the try block and still be used after it.
    std::optional<Api::AdminStageManifestResponse> staged;
    try
    {
        staged.emplace(client.adminStageManifest(files, libraryId, versionNumber, ignoreDeleted));
    }
    catch (const std::exception& e)
    {
        log(juce::String::fromUTF8(e.what()));
        return false;
    }
    const auto& reply = *staged;
    if (!reply.isSuccess())
    {
        log(fromStore(reply.getErrorMessage()));
        return false;
    }

    // Everything the store named is checked before anything is written.
    bool refused = false;
    // Deleted paths are checked too, although they are only listed and not copied. The loop runs
    // to the end so that each refused path is logged.
    for (const auto* list : { &reply.getAdded(), &reply.getEdited(), &reply.getDeleted() })
        for (const auto& entry : *list)
            if (!isPublishablePath(entry.path))
            {
                log("Refusing the store's path \"" + fromStore(entry.path)
                    + "\": it must stay inside the library folder");
                refused = true;
            }
    if (refused)
        return false;

    const std::size_t edited = reply.getEdited().size();
    const std::size_t deleted = reply.getDeleted().size();
    std::size_t added = 0;
    juce::String exclusions;
    // With no diff the library folder itself is uploaded, even if the delta was chosen above. The
    // scripts will then lie among the library's files, hence the exclusions, and the added count
    // is taken from the disk before they are written.
    if (!reply.hasDiff())
    {
        uploadFolder = libraryFolder;
        deletedList = uploadFolder.getChildFile("deleted-files.txt");
        added = static_cast<std::size_t>(libraryFolder.findChildFiles(juce::File::findFiles, true, "*").size());
        exclusions = "--exclude \"upload.command\" --exclude \"upload.bat\"";
    }
    else
        added = reply.getAdded().size();

    // Both checks guard the text placed between double quotes in the scripts, and they come before
    // the delta folder is created.
    if (!isPlainLocation(reply.getS3Location()))
    {
        log("No upload scripts written: the storage location \"" + fromStore(reply.getS3Location())
            + "\" holds characters other than letters, digits, \".\", \"_\", \"/\" and \"-\"");
        return false;
    }
    if (!isQuotablePath(uploadFolder.getFullPathName()))
    {
        log("No upload scripts written: the folder " + uploadFolder.getFullPathName()
            + " holds a character the scripts cannot quote (\" $ ` \\ % ! or a line break)");
        return false;
    }

    if (reply.hasDiff() && hasExistingVersion)
    {
        log("Creating delta folder");
        delta->createDirectory();
        bool complete = copyIntoDelta(reply.getAdded(), delta);
        // The copy stands on the left of && so that the edited files are still copied when an
        // added one has failed.
        complete = copyIntoDelta(reply.getEdited(), delta) && complete;
        // Comes before the completeness test, because a stop also makes `copyIntoDelta` return
        // false and should remove the delta instead of reporting it as incomplete.
        if (stopped())
            return endStopped(&delta);
        log("Delta folder created at " + delta.getFullPathName());
        log(countText(added + edited) + " copied");
        log("Building deleted file log");
        std::string deletedText;
        // One path per line; with nothing deleted the file is still written, but empty.
        for (const auto& entry : reply.getDeleted())
            deletedText += entry.path + "\n";
        if (!writeExactly(deletedList, deletedText))
        {
            log("Unable to write " + deletedList.getFullPathName());
            complete = false;
        }
        // The incomplete folder stays on disk with its delta.log. It has to be removed or renamed
        // before the next attempt, as `stage` refuses an existing delta.
        if (!complete)
        {
            log("The delta folder is incomplete: no upload scripts written");
            return false;
        }
    }

    // Shared by both scripts, so its quoting has to suit a Unix shell as well as cmd.exe.
    const std::string syncLine = "aws s3 sync \"" + uploadFolder.text() + "\" \"s3://" + reply.getS3Location()
                                 + "\" --profile quarrow-stager " + exclusions.toStdString();
    log("Building upload.command");
    const auto command = uploadFolder.getChildFile("upload.command");
    // With the threshold at 1TB the AWS CLI sends smaller files in one piece; manifest files are
    // at most 2 GiB.
    if (!writeExactly(command, "#!/bin/sh\n"
                               "echo Updating multipart threshold... \n"
                               "aws configure set default.s3.multipart_threshold 1TB\n"
                               "echo Uploading files to S3... \n"
                                   + syncLine))
    {
        log("Unable to write " + command.getFullPathName());
        return false;
    }
    log("Building upload.bat");
    const auto batch = uploadFolder.getChildFile("upload.bat");
    // PAUSE keeps the console window open after the upload, so its output can be read when the
    // script was started by a double click.
    if (!writeExactly(batch, "@ECHO OFF\n"
                             "echo Updating multipart threshold... \n"
                             "aws configure set default.s3.multipart_threshold 1TB\n"
                             "echo Uploading files to S3...\n"
                                 + syncLine + "\nPAUSE\n"))
    {
        log("Unable to write " + batch.getFullPathName());
        return false;
    }

    log(countText(added) + " added, " + countText(edited) + " edited, " + countText(deleted) + " deleted.");
    if (deleted != 0)
        log("Check " + deletedList.getFullPathName() + " to ensure no files were deleted by accident.");
    log("Windows users, run " + uploadFolder.getFullPathName() + "/upload.bat to upload the files.");
    log("Mac users, run " + uploadFolder.getFullPathName() + "/upload.command to upload the files.");

    // The callback gets the complete manifest, not just the files in the delta, and its result
    // becomes the result of the staging. Without a callback, written scripts count as success.
    return upload ? upload(fromStore(reply.getS3Location()), files) : true;
}
} // namespace qwcore

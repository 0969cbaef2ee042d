/*
 * Judges whether a library can be installed at a location. The long assessInstallLocation gathers
 * facts into the caller's request: it creates the folder, writes a test file and asks the
 * inspector for space and file system type. The short overload touches no disk and turns those
 * facts into one code and message. The request is therefore both input and output, and a fact that
 * a skipped step did not gather keeps the value it came with.
 */
#include "qwcore/core/InstallLocation.h"

#include "platform/FileDescriptor.h"
#include "platform/Text.h"
#include "vacore/Filesystem/CheckedJoin.h"
#include "vacore/Log.h"
#include "vacore/Zip/ReadArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sys/statfs.h>
#include <unistd.h>

namespace qwcore::Tasks
{
namespace
{
const char* testFileText =
    "Hi there!\r\nThis file was created by the Veltrane Audio Quarrow to check that it has write "
    "access to this location.\r\nEvidently, it does.";

// Creates a test file under a name nobody holds yet (never touching a file of the user's), writes the
// text and removes it again. True when all of that worked.
bool canWriteTestFile(const std::filesystem::path& folder)
{
    std::mt19937 random{ std::random_device{}() };
    // The first attempt uses the plain name "writable.txt"; up to seven more add a random suffix,
    // as in "writable-0000beef.txt".
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
        const auto file =
            folder / (attempt == 0 ? std::string("writable.txt") : "writable" + std::string(suffix) + ".txt");
        // O_EXCL makes the open fail when the name exists, even as a symbolic link, so no existing
        // file is opened or changed.
        platform::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd)
        {
            // Only a taken name is worth another attempt; a refusal such as a read-only file
            // system would meet the other names too.
            if (errno == EEXIST)
                continue;
            return false;
        }
        const auto length = std::strlen(testFileText);
        // A short write counts as a failure, as can happen on a nearly full drive.
        const bool written = ::write(fd.get(), testFileText, length) == static_cast<ssize_t>(length);
        const bool closed = fd.close();
        // Close and unlink run before the results are combined, so the test file is removed even
        // when writing it failed.
        const bool removed = ::unlink(file.c_str()) == 0;
        return written && closed && removed;
    }
    return false;
}

// Looks for a non-directory whose name ends in ".part" at any depth below the folder. A folder
// that is missing or cannot be opened sets the error code, which skips the loop and gives false.
bool hasPartFile(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    // Stepping with an error code ends the search on a failure instead of throwing.
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        const auto name = it->path().filename().string();
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".part") == 0 && !it->is_directory(ec))
            return true;
    }
    return false;
}

// A path whose state cannot be determined counts as missing, so the caller then tries to create
// it.
bool existsAt(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

// What installing that many bytes demands of the drive: the extraction also keeps a reserve free, and a
// location with room for the library alone would take the whole download and then refuse to install it.
std::uint64_t spaceDemandedFor(std::uint64_t bytes)
{
    // Capped before the cast to a signed type: the largest unsigned value would otherwise turn
    // into -1 and demand next to nothing.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::uint64_t>(
        VACore::Zip::ReadArchive::spaceNeededFor(static_cast<std::int64_t>(std::min(bytes, largest))));
}
} // namespace

// The names for "msdos" and "exfat" matter beyond the log, since assessInstallLocation refuses
// drives by them. An unlisted type comes back as hexadecimal text, for example "0x1234", and is
// not refused.
std::string fileSystemTypeName(std::uint64_t type)
{
    switch (type)
    {
    case 0x2011BAB0: return "exfat";
    case 0x4d44: return "msdos";
    case 0xEF53: return "ext4";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x01021994: return "tmpfs";
    case 0x794c7630: return "overlay";
    case 0x5346544e: return "ntfs";
    case 0x65735546: return "fuse";
    case 0x6969: return "nfs";
    case 0xFF534D42: return "cifs";
    case 0x2fc12fc1: return "zfs";
    case 0xF2F52010: return "f2fs";
    default:
    {
        // Room enough for "0x", sixteen hexadecimal digits and the terminating null, 19 characters
        // in all.
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(type));
        return text;
    }
    }
}

// errorNumber is written only on failure, so it means something only when the result is empty.
std::optional<VolumeFacts> statfsVolume(const std::filesystem::path& path, int& errorNumber)
{
    struct statfs facts = {};
    if (::statfs(path.c_str(), &facts) != 0)
    {
        errorNumber = errno;
        return std::nullopt;
    }
    VolumeFacts result;
    // Both factors are widened to 64 bits before the multiplication, so large drives do not
    // overflow a narrower type.
    result.totalBytes = static_cast<std::uint64_t>(facts.f_blocks) * static_cast<std::uint64_t>(facts.f_frsize);
    // f_bavail leaves out the blocks reserved for privileged users, so this is the space an
    // ordinary user can fill.
    result.freeBytes = static_cast<std::uint64_t>(facts.f_bavail) * static_cast<std::uint64_t>(facts.f_bsize);
    result.typeName = fileSystemTypeName(static_cast<std::uint64_t>(facts.f_type));
    return result;
}

// Expects a request whose flags hold sensible starting values, as some paths leave them untouched.
// The unnamed flag has no effect.
AssessInstallLocationResponse assessInstallLocation(AssessInstallLocationRequest& request,
                                                    const juce::String& installationFolder,
                                                    const VACore::Filesystem::Path& location,
                                                    std::uint64_t bytesRequired, int samplerKind, bool,
                                                    bool ignoreDriveFormat, const VolumeInspector& inspect)
{
    request.location = location.getFullPathName();
    request.installationFolder = installationFolder;
    request.bytesRequired = bytesRequired;
    request.isAbsolute = request.location.startsWith("/") || request.location.startsWith("~");
    // A relative path gets its verdict before the file system is touched.
    if (!request.isAbsolute)
        return assessInstallLocation(request);

    // The folder name comes from the store: a text that is not one plain name is refused before anything
    // is created, written or scanned.
    if (installationFolder.isNotEmpty() && !VACore::Filesystem::isSafeName(installationFolder.toStdString()))
    {
        spdlog::error("Refused the installation folder name \"{}\" for {}", installationFolder, request.location);
        // The ordinary verdict is taken first so that the response carries the location and the
        // request's facts; code and message are then replaced, and the detail is cleared because
        // it may belong to another verdict.
        auto response = assessInstallLocation(request);
        response.code = 2;
        response.message =
            "The library's folder name \"" + installationFolder.toStdString() + "\" is not a valid folder name";
        response.detail.clear();
        return response;
    }

    const auto folder = location.fsPath();
    // Existence alone counts here. If the path is a plain file, no test file can be created below
    // it, and isWritable becomes false.
    bool folderReady = existsAt(folder);
    if (!folderReady)
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        folderReady = !ec && std::filesystem::is_directory(folder, ec);
        if (!folderReady)
            spdlog::error("Unable to create {}", request.location);
    }
    if (folderReady)
        request.isWritable = canWriteTestFile(folder);

    bool spaceChecked = false;
    // For this kind, a ".part" file already in the library's folder waives the space check;
    // bytesAvailable is then not set here.
    if (samplerKind == 20)
    {
        std::filesystem::path libraryFolder;
        // The location may be the library's own folder or its parent. With the folder name
        // "Strings", "/audio/Strings" is searched itself, while "/audio" leads to "/audio/Strings"
        // if that is a directory.
        if (location.getFileName() == installationFolder)
            libraryFolder = folder;
        else if (std::error_code ec; installationFolder.isNotEmpty()
                                     && std::filesystem::is_directory(
                                         VACore::Filesystem::joinName(location, installationFolder.toStdString()), ec))
            libraryFolder = VACore::Filesystem::joinName(location, installationFolder.toStdString());
        if (!libraryFolder.empty() && hasPartFile(libraryFolder))
        {
            request.hasEnoughSpace = true;
            spaceChecked = true;
        }
    }

    if (!spaceChecked)
    {
        int errorNumber = 0;
        const auto facts = inspect(folder, errorNumber);
        // A failed inspection counts as zero bytes free, so the check then fails unless nothing is
        // demanded.
        const std::uint64_t total = facts ? facts->totalBytes : 0;
        request.bytesAvailable = facts ? facts->freeBytes : 0;
        // The comparison includes the reserve, but bytesRequired keeps the plain size, so a
        // location can be refused although bytesAvailable exceeds bytesRequired.
        request.hasEnoughSpace = request.bytesAvailable >= spaceDemandedFor(request.bytesRequired);
        spdlog::info("{} has capacity={} - {}, available={} - {}", request.location, total,
                     juce::File::descriptionOfSizeInBytes(static_cast<juce::int64>(total)), request.bytesAvailable,
                     juce::File::descriptionOfSizeInBytes(static_cast<juce::int64>(request.bytesAvailable)));
    }

    // Another try at a folder that is still missing before its format is inspected; an error here
    // is dropped.
    if (!existsAt(folder))
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }

    if (!ignoreDriveFormat)
    {
        int errorNumber = 0;
        if (const auto facts = inspect(folder, errorNumber))
        {
            // Lower case, so that the spelling an inspector chooses, such as "ExFAT", does not
            // matter.
            const auto name = juce::String(facts->typeName).toLowerCase().toStdString();
            request.isFormatSupported = name != "msdos" && name != "fat32" && name != "exfat";
            // Kept apart from the general flag because exFAT gets code 3, where the other refused
            // formats get 2.
            request.isExFat = name == "exfat";
            spdlog::info("{} has format={}", request.location, name);
        }
        else
        {
            // Without facts the format flags stay as they were, so a failed inspection does not
            // itself refuse the drive.
            std::fprintf(stderr, "statfs failed: %s (%d): file system facts are unavailable.\n",
                         platform::errnoText(errorNumber).c_str(), errorNumber);
        }
    }
    return assessInstallLocation(request);
}

// The first failed test decides, so the order is a ranking: an exFAT drive that is also too small
// gives code 1, not 3. When nothing fails, the response keeps its initial code and message.
AssessInstallLocationResponse assessInstallLocation(const AssessInstallLocationRequest& request)
{
    AssessInstallLocationResponse response;
    if (!request.isAbsolute)
        response = { 2, "The install location must be an absolute path", "" };
    else if (!request.hasEnoughSpace)
        response = { 1, "There may not be enough space on the selected drive", "" };
    else if (!request.isWritable)
        response = { 2, "The application does not have write access to the install location", "" };
    else if (!request.isFormatSupported)
        response = { request.isExFat ? 3 : 2,
                     "The selected drive is not formatted correctly\nPlease choose a different drive or reformat to "
                     "Mac OS Extended (Journaled) or APFS",
                     driveFormatHelpAddress };
    // Copied whatever the verdict, so the caller can see the other failed facts that the single
    // message leaves out.
    response.location = request.location;
    response.bytesRequired = request.bytesRequired;
    response.bytesAvailable = request.bytesAvailable;
    response.hasEnoughSpace = request.hasEnoughSpace;
    response.isAbsolute = request.isAbsolute;
    response.isWritable = request.isWritable;
    response.isFormatSupported = request.isFormatSupported;
    return response;
}
} // namespace qwcore::Tasks

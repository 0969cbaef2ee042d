#pragma once

#include "vacore/Filesystem/Path.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qwcore
{
class AppData;
}

namespace qwcore::Tasks
{
struct AssessInstallLocationResponse
{
    AssessInstallLocationResponse() = default;
    AssessInstallLocationResponse(std::int32_t code, std::string message, std::string detail)
        : code(code),
          message(std::move(message)),
          detail(std::move(detail))
    {}

    juce::String location;
    std::uint64_t bytesRequired = 0;
    std::uint64_t bytesAvailable = 0;
    bool hasEnoughSpace = false;
    bool isAbsolute = false;
    bool isWritable = false;
    bool isFormatSupported = false;
    std::int32_t code = 0; // 0 usable, 1 warning, 2 error, 3 error because the volume is exFAT
    std::string message;
    std::string detail;
};

struct AssessInstallLocationRequest
{
    juce::String location;
    std::uint64_t bytesAvailable = 0;
    std::uint64_t bytesRequired = 0;
    juce::String installationFolder;
    bool hasEnoughSpace = false;
    bool isAbsolute = false;
    bool isWritable = false;
    bool isFormatSupported = true;
    bool isExFat = false;
    AppData* settings = nullptr; // carried along, not read by the check
};

// What statfs tells about the volume holding a path.
struct VolumeFacts
{
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    std::string typeName; // "ext4", "exfat", "msdos", ...
};
// Either the facts or, on failure, nothing with errorNumber set. The checks take one so that tests can
// feign a full volume or another file system.
using VolumeInspector = std::function<std::optional<VolumeFacts>(const std::filesystem::path& path, int& errorNumber)>;
std::optional<VolumeFacts> statfsVolume(const std::filesystem::path& path, int& errorNumber);
// The file-system name of a statfs f_type; unknown types give their hexadecimal number.
std::string fileSystemTypeName(std::uint64_t type);

// The help page on drive formats named by the format errors.
inline constexpr const char* driveFormatHelpAddress = "https://www.veltraneaudio.com/support/drive-formats";

// Checks that libraries can be installed at the location: absolute, writable, with room (for the bytes
// required and the free space the extraction keeps; a partly downloaded library of sampler kind 20 needs no
// room check) and on a supported file system. Creates the
// location when missing; the write test uses a file name that does not exist yet and removes it again.
AssessInstallLocationResponse
assessInstallLocation(AssessInstallLocationRequest& request, const juce::String& installationFolder,
                      const VACore::Filesystem::Path& location, std::uint64_t bytesRequired, int samplerKind,
                      bool allFreeLine, bool ignoreDriveFormat, const VolumeInspector& inspect = statfsVolume);
// The result of a request whose checks have run.
AssessInstallLocationResponse assessInstallLocation(const AssessInstallLocationRequest& request);
} // namespace qwcore::Tasks

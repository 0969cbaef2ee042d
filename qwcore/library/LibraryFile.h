#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qwcore
{
// One piece of a library file as it lies on the content delivery network or in S3.
struct LibraryFilePart
{
    std::uint32_t libraryMapId = 0; // the owning library's download map id, set after reading
    std::uint32_t part_id = 0;
    std::string amazon_key;
    std::string checksum;
    std::int32_t part_position = 0;
    std::uint64_t bytes = 0;
    std::string temporary_filename;

    std::string getTemporaryFilename() const { return temporary_filename; }
};

// One downloadable file of a library: an archive of content or a plug-in. Installation targets: 0 library
// content; 1 AAX, 2 AU, 3 VST, 4 VST3 for macOS; 32..34 AAX, VST, VST3 for 32-bit Windows; 64..66 the same
// for 64-bit Windows. Operating-system targets: 0 any, 30 macOS.
struct LibraryFile
{
    std::string title;
    std::string version_number;
    std::uint32_t libraryMapId = 0; // the owning library's download map id, set after reading
    std::uint32_t file_id = 0;
    std::string filename;
    std::string temporary_filename;
    std::string cloudfront_hostname;
    std::string amazon_bucket;
    bool is_compressed = false;
    std::uint64_t bytes_uncompressed = 0;
    std::int32_t operating_system_target = 0;
    std::int32_t installation_target = 0;
    juce::String installation_path;
    std::string orvane_registration_key;
    std::string orvane_registration_path;
    std::int32_t installation_order = 0;
    std::string checksum;
    std::vector<LibraryFilePart> parts;

    std::string getTemporaryFilename() const { return temporary_filename; }
    std::uint64_t getTotalPartBytes() const;
    // The plug-in bundle's extension ("component", "vst3", "dll", ...); empty for content and unknown targets.
    std::string getPluginExtension() const;

    bool isContent() const { return installation_target == 0; }
    bool isPlugin() const { return installation_target != 0; }
    bool isInstallRelevant() const { return installation_target != 0; }
    bool isAaxTarget() const { return is(1, 32, 64); }
    bool isAuTarget() const { return installation_target == 2; }
    bool isVstTarget() const { return is(3, 33, 65); }
    bool isVst3Target() const { return is(4, 34, 66); }
    bool isMacTarget() const { return installation_target >= 1 && installation_target <= 4; }
    bool isWindows32Target() const { return installation_target >= 32 && installation_target <= 34; }
    bool isWindows64Target() const { return installation_target >= 64 && installation_target <= 66; }
    bool isForAnyOperatingSystem() const { return operating_system_target == 0; }
    bool isForMacOS() const { return operating_system_target == 30; }

private:
    bool is(std::int32_t a, std::int32_t b, std::int32_t c) const
    {
        return installation_target == a || installation_target == b || installation_target == c;
    }
};

// Readers of the store's records into fresh ones: they append to the record's lists and throw the JSON
// library's exceptions at the first bad member, or std::runtime_error for a name or relative path that
// would leave its folder; the caller then discards the partly filled record.
void readLibraryFilePart(const nlohmann::json& json, LibraryFilePart& part);
void readLibraryFile(const nlohmann::json& json, LibraryFile& file);

// The store's keys, without the fields the program adds (libraryMapId).
nlohmann::json toJson(const LibraryFilePart& part);
nlohmann::json toJson(const LibraryFile& file);
void to_json(nlohmann::json& json, const LibraryFilePart& part);
void to_json(nlohmann::json& json, const LibraryFile& file);
} // namespace qwcore

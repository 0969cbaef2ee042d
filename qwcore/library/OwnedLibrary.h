#pragma once

#include "qwcore/library/LibraryDownloaderStatus.h"
#include "qwcore/library/LibraryFile.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qwcore
{
// Per registration key ("samples", "patches", ...), the registered folders with their warning texts; an
// empty text means the folder is in order. One map is shared by all copies of a library record.
using FolderWarningList = std::vector<std::pair<juce::String, juce::String>>;
using FolderWarnings =
    juce::HashMap<juce::String, FolderWarningList, juce::DefaultHashFunctions, juce::CriticalSection>;

// True while the record that made it lives. Every record has a flag of its own: a copy starts with a new
// true flag, so that the copies a record is made from may die without touching it.
class LivenessFlag
{
public:
    LivenessFlag() : flag(std::make_shared<std::atomic<bool>>(true)) {}
    LivenessFlag(const LivenessFlag&) : LivenessFlag() {}
    LivenessFlag& operator=(const LivenessFlag&) { return *this; }
    ~LivenessFlag() { flag->store(false); }

    std::weak_ptr<const std::atomic<bool>> watch() const { return flag; }

private:
    std::shared_ptr<std::atomic<bool>> flag;
};

// One library of a product that the account owns, as the store sends it, plus what the program adds:
// the install location, the live status of its task, its content keys and folder warnings.
struct OwnedLibrary
{
    std::uint64_t product_id = 0;
    std::uint64_t download_library_map_id = 0;
    std::uint64_t internal_version_number = 0;
    std::uint64_t order_id = 0;
    std::uint64_t order_item_id = 0;
    std::uint64_t library_id = 0;
    std::uint64_t library_version_id = 0;
    std::uint64_t release_date = 0;
    std::uint64_t bytes_uncompressed = 0;
    std::uint64_t bytes_to_download = 0;
    std::uint64_t bytes_required_on_disk = 0;
    std::uint64_t bytes_largest_file = 0;
    std::uint64_t size_fallback = 0;
    std::int32_t delivery_media = 0;
    LibraryDownloaderStatus status;
    bool is_installed = false;
    bool is_resettable = false;
    bool is_kiln = false;
    juce::String installation_folder;
    // Empty until the controller sets it: nothing is installed or downloaded without a chosen location.
    juce::File installLocation;
    std::int32_t sampler = 0;
    juce::String orvane_settings_key;
    juce::StringArray contentKeys;
    std::shared_ptr<FolderWarnings> folderWarnings = std::make_shared<FolderWarnings>(101);
    std::uint32_t orvane_plugin_id = 0;
    std::vector<LibraryFile> files;
    std::vector<std::int32_t> prerequisite_download_library_map_ids;
    juce::String display_group;
    juce::String range_name;
    juce::String title_without_version_number;
    juce::String version_number;
    juce::String html;
    juce::String pack_shot_url;
    juce::String banner_url;
    juce::String image_url_pack_shot_1x;
    juce::String image_url_pack_shot_2x;
    juce::String image_url_cinemascope_1x;
    juce::String image_url_cinemascope_2x;
    LivenessFlag aliveFlag;

    std::uint64_t getBytesRequiredOnDisk() const
    {
        return bytes_required_on_disk != 0 ? bytes_required_on_disk : size_fallback;
    }
    std::uint64_t getBytesToDownload() const { return bytes_to_download != 0 ? bytes_to_download : size_fallback; }
    std::uint64_t getBytesUncompressed() const { return bytes_uncompressed; }
    // A copy of the files; with the flag, only those that matter to installing (the plug-ins).
    std::vector<LibraryFile> getFiles(bool onlyInstallRelevant) const;
    // The install location joined with the installation folder, or the location itself when it already
    // ends with that folder's name. An empty file when no location is set or the folder name is not safe.
    juce::File getInstallPath() const;
    // Some registration key has no usable folder: no folder at all, or a warning on every one.
    bool hasWarnings() const;
    // Kiln libraries and the "VA Recordings" range are never optimised.
    bool isOptimisable() const { return !is_kiln && range_name != "VA Recordings"; }
    bool canBeOptimised() const { return isOptimisable(); }
    // Played by the in-house sampler engine, whose libraries have content keys.
    bool isOrvaneSampler() const { return sampler == 20; }
};

// Reads the store's library object into a fresh record, its files and their parts included; throws as
// the file readers do and leaves the record partly filled.
void readOwnedLibrary(const nlohmann::json& json, OwnedLibrary& library);

// Reads a list of library objects (an array, an object's members, one single value, or nothing for null).
// A library that cannot be read is logged as "Error: <reason>" and left out; the others are kept.
std::vector<OwnedLibrary> readOwnedLibraries(const nlohmann::json& list);

// The store's keys for what the program shows and reports; not read back by readOwnedLibrary.
nlohmann::json toJson(const OwnedLibrary& library);
void to_json(nlohmann::json& json, const OwnedLibrary& library);
} // namespace qwcore

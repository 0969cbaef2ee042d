/*
 * Builds library records from the store's JSON, writes them out again, and answers questions about
 * a record's files, install folder and warnings. readOwnedLibraries makes one record per list
 * element and passes it to readOwnedLibrary, which reads the members and files first and only then
 * fills in the values derived from them. An exception ends the reading of one record, and the list
 * reader catches it there. The warnings map is shared between copies of a record, so hasWarnings
 * reads it under its lock.
 */
#include "qwcore/library/OwnedLibrary.h"

#include "qwcore/library/StoreJson.h"
#include "qwcore/library/StoreNames.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>

namespace qwcore
{
using namespace storejson;

namespace
{
juce::String toString(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::String readString(const nlohmann::json& json, const char* key) { return toString(readText(json, key)); }

// Missing or null is 0; otherwise a text read as an unsigned decimal number: "12abc" gives 12, a text
// without leading digits throws std::invalid_argument.
std::uint32_t readPluginId(const nlohmann::json& json)
{
    // find reports a missing key through the end iterator, where at would throw.
    const auto it = json.find("orvane_plugin_id");
    if (it == json.end() || it->is_null())
        return 0;
    // The member has to be a JSON text: a bare number makes get<std::string> throw, and
    // readOwnedLibraries then leaves out the whole library.
    return static_cast<std::uint32_t>(std::stoul(it->get<std::string>()));
}
} // namespace

std::vector<LibraryFile> OwnedLibrary::getFiles(bool onlyInstallRelevant) const
{
    if (!onlyInstallRelevant)
        return files;
    std::vector<LibraryFile> relevant;
    // copy_if keeps the files in their original order.
    std::copy_if(files.begin(), files.end(), std::back_inserter(relevant),
                 [](const LibraryFile& f) { return f.isInstallRelevant(); });
    return relevant;
}

juce::File OwnedLibrary::getInstallPath() const
{
    const auto joined = joinStoreName(installLocation, installation_folder);
    if (joined == juce::File())
        return {};
    const auto parent = joined.getParentDirectory();
    // This keeps the folder from being nested in itself. With folder "Strings", the location
    // "/Volumes/A" gives "/Volumes/A/Strings"; the location "/Volumes/A/Strings" is first joined
    // to "/Volumes/A/Strings/Strings", whose parent has the same name, so the parent is returned.
    // The comparison is case-sensitive: a location ending in "strings" still gets "Strings" added.
    return parent.getFileName() == joined.getFileName() ? parent : joined;
}

bool OwnedLibrary::hasWarnings() const
{
    std::vector<FolderWarningList> lists;
    {
        // The map's iterator does not lock by itself, so the lock has to span the whole loop. The
        // lists are copied out and examined afterwards, which keeps the lock short for other users
        // of the shared map.
        const juce::ScopedLock lock(folderWarnings->getLock());
        for (FolderWarnings::Iterator entry(*folderWarnings); entry.next();)
            lists.push_back(entry.getValue());
    }
    // all_of is true for an empty list, which is how a key without folders counts as a warning. A
    // key with one folder in order and one with a warning does not count, since one usable folder
    // is enough. With no keys at all, any_of gives false.
    return std::any_of(lists.begin(), lists.end(), [](const FolderWarningList& list) {
        return std::all_of(list.begin(), list.end(), [](const auto& pair) { return pair.second.isNotEmpty(); });
    });
}

void readOwnedLibrary(const nlohmann::json& json, OwnedLibrary& library)
{
    library.product_id = readUInt32(json, "product_id");
    library.release_date = readUInt32(json, "release_date");
    library.is_kiln = readFlag(json, "is_kiln");
    library.download_library_map_id = readUInt32(json, "download_library_map_id");
    library.internal_version_number = readUInt32(json, "internal_version_number");
    library.order_id = readUInt32(json, "order_id");
    library.order_item_id = readUInt32(json, "order_item_id");
    library.library_id = readUInt32(json, "library_id");
    library.library_version_id = readUInt32(json, "library_version_id");
    library.is_installed = readFlag(json, "is_installed");
    library.is_resettable = readFlag(json, "is_resettable");
    // The folder name goes through readName rather than readString because getInstallPath later
    // joins it to a location on disk.
    library.installation_folder = toString(readName(json, "installation_folder"));
    library.sampler = readInt32(json, "sampler");
    library.orvane_settings_key = readString(json, "orvane_settings_key");
    library.orvane_plugin_id = readPluginId(json);
    library.display_group = readString(json, "display_group");
    library.title_without_version_number = readString(json, "title_without_version_number");
    library.range_name = readString(json, "range_name");
    library.version_number = readString(json, "version_number");
    library.pack_shot_url = readString(json, "pack_shot_url");
    library.banner_url = readString(json, "banner_url");
    library.html = readString(json, "html");
    library.delivery_media = readInt32(json, "delivery_media");
    library.bytes_uncompressed = readUInt64(json, "bytes_uncompressed");
    library.bytes_to_download = readUInt64(json, "bytes_to_download");
    library.bytes_required_on_disk = readUInt64(json, "bytes_required_on_disk");
    library.size_fallback = readUInt64(json, "size_fallback");
    library.image_url_pack_shot_1x = readString(json, "image_url_pack_shot_1x");
    library.image_url_pack_shot_2x = readString(json, "image_url_pack_shot_2x");
    library.image_url_cinemascope_1x = readString(json, "image_url_cinemascope_1x");
    library.image_url_cinemascope_2x = readString(json, "image_url_cinemascope_2x");
    // at throws when the key is missing, so a record without this list cannot be read, while a
    // null list simply adds nothing. The same holds for "files" below.
    for (const auto& element : json.at("prerequisite_download_library_map_ids"))
        library.prerequisite_download_library_map_ids.push_back(toInt32(element));
    for (const auto& element : json.at("files"))
    {
        LibraryFile file;
        readLibraryFile(element, file);
        library.files.push_back(std::move(file));
    }

    // The id is kept in 64 bits but was read as 32, so the cast loses nothing. It is handed down
    // only now because the file readers leave libraryMapId at 0.
    const auto mapId = static_cast<std::uint32_t>(library.download_library_map_id);
    for (auto& file : library.files)
    {
        file.libraryMapId = mapId;
        for (auto& part : file.parts)
            part.libraryMapId = mapId;
        // The largest size is computed here and not taken from the store. Starting from 0 in a
        // fresh record, files of 300, 900 and 500 bytes give 900; without files it stays 0.
        library.bytes_largest_file = std::max(library.bytes_largest_file, file.bytes_uncompressed);
    }
}

std::vector<OwnedLibrary> readOwnedLibraries(const nlohmann::json& list)
{
    std::vector<OwnedLibrary> libraries;
    for (const auto& element : list)
    {
        // The try block sits inside the loop so that one bad element does not end it. The record
        // is created inside the block as well: on an exception it is destroyed half filled and
        // never reaches the list. std::exception covers the JSON library's errors, the
        // std::runtime_error for bad names and what std::stoul throws.
        try
        {
            OwnedLibrary library;
            readOwnedLibrary(element, library);
            libraries.push_back(std::move(library));
        }
        catch (const std::exception& e)
        {
            spdlog::error("Error: {}", e.what());
        }
    }
    return libraries;
}

nlohmann::json toJson(const OwnedLibrary& library)
{
    // The JSON library does not know juce::String, so each text is first converted to a UTF-8
    // std::string.
    const auto text = [](const juce::String& s) { return s.toStdString(); };
    // Sizes are written as stored, without the size_fallback that getBytesToDownload and
    // getBytesRequiredOnDisk apply, so a 0 stays 0. Several members that readOwnedLibrary
    // requires, such as product_id and is_kiln, are left out, as are the install location and the
    // live status.
    return { { "title_without_version_number", text(library.title_without_version_number) },
             { "range_name", text(library.range_name) },
             { "version_number", text(library.version_number) },
             { "display_group", text(library.display_group) },
             { "installation_folder", text(library.installation_folder) },
             { "orvane_settings_key", text(library.orvane_settings_key) },
             { "pack_shot_url", text(library.pack_shot_url) },
             { "banner_url", text(library.banner_url) },
             { "html", text(library.html) },
             { "image_url_pack_shot_1x", text(library.image_url_pack_shot_1x) },
             { "image_url_pack_shot_2x", text(library.image_url_pack_shot_2x) },
             { "image_url_cinemascope_1x", text(library.image_url_cinemascope_1x) },
             { "image_url_cinemascope_2x", text(library.image_url_cinemascope_2x) },
             { "is_installed", library.is_installed },
             { "is_resettable", library.is_resettable },
             { "download_library_map_id", library.download_library_map_id },
             { "order_id", library.order_id },
             { "order_item_id", library.order_item_id },
             { "library_id", library.library_id },
             { "library_version_id", library.library_version_id },
             { "internal_version_number", library.internal_version_number },
             { "bytes_uncompressed", library.bytes_uncompressed },
             { "bytes_to_download", library.bytes_to_download },
             { "bytes_required_on_disk", library.bytes_required_on_disk },
             { "bytes_largest_file", library.bytes_largest_file },
             { "sampler", library.sampler },
             { "delivery_media", library.delivery_media },
             { "prerequisite_download_library_map_ids", library.prerequisite_download_library_map_ids },
             { "files", library.files } };
}

// With this function in place, a vector of libraries converts to a JSON array without a loop of
// its own.
void to_json(nlohmann::json& json, const OwnedLibrary& library) { json = toJson(library); }
} // namespace qwcore

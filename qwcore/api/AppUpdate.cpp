/*
 * Builds an AppUpdate from the store's JSON, one field after another; a reader that throws ends
 * the parse, so the caller gets a full record or none.
 */
#include "qwcore/api/AppUpdate.h"

#include "qwcore/library/StoreJson.h"

#include <nlohmann/json.hpp>

namespace qwcore
{
AppUpdate AppUpdate::fromJson(const nlohmann::json& json)
{
    using namespace storejson;
    AppUpdate update;
    update.downloadFromUrl = readText(json, "download_from_url");
    update.fileChecksum = readText(json, "file_checksum");
    // Key and member differ here: file_is_compressed fills compressed.
    update.compressed = readFlag(json, "file_is_compressed");
    update.fileName = readText(json, "file_name");
    update.fileNameInArchive = readText(json, "file_name_in_archive");
    update.fileSize = readUInt64(json, "file_size");
    update.releaseDateFormatted = readText(json, "release_date_formatted");
    update.releaseNotes = readText(json, "release_notes");
    update.versionNumber = readText(json, "version_number");
    return update;
}
} // namespace qwcore

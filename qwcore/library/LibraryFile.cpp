/*
 * Turns the store's JSON records for files and their parts into structs and back, and derives a
 * file's total part size and plug-in extension. Reading goes downwards: readLibraryFile fills the
 * file's own members, then calls readLibraryFilePart for each element of "parts". Writing mirrors
 * this, with the JSON library calling to_json for each part in the vector.
 */
#include "qwcore/library/LibraryFile.h"

#include "qwcore/library/StoreJson.h"

#include <numeric>

namespace qwcore
{
using namespace storejson;

std::uint64_t LibraryFile::getTotalPartBytes() const
{
    // The typed zero makes the running sum 64 bits wide; a plain 0 would make it an int, too small
    // for large files. A file without parts gives 0.
    return std::accumulate(parts.begin(), parts.end(), std::uint64_t{ 0 },
                           [](std::uint64_t sum, const LibraryFilePart& p) { return sum + p.bytes; });
}

std::string LibraryFile::getPluginExtension() const
{
    // The VST format is split by platform, which is why isVstTarget cannot decide here: target 3
    // gives "vst", but 33 and 65 give "dll". The VST3 targets share one extension, so 34 gives
    // "vst3" just as 4 does.
    switch (installation_target)
    {
    case 1:
    case 32:
    case 64: return "aaxplugin";
    case 2: return "component";
    case 3: return "vst";
    case 4:
    case 34:
    case 66: return "vst3";
    case 33:
    case 65: return "dll";
    default: return {};
    }
}

void readLibraryFilePart(const nlohmann::json& json, LibraryFilePart& part)
{
    part.part_id = readUInt32(json, "part_id");
    part.amazon_key = readText(json, "amazon_key");
    part.checksum = readText(json, "checksum");
    part.part_position = readInt32(json, "part_position");
    part.bytes = readUInt64(json, "bytes");
    part.temporary_filename = readName(json, "temporary_filename");
}

void readLibraryFile(const nlohmann::json& json, LibraryFile& file)
{
    file.title = readText(json, "title");
    file.version_number = readText(json, "version_number");
    file.file_id = readUInt32(json, "file_id");
    file.filename = readName(json, "filename");
    file.temporary_filename = readName(json, "temporary_filename");
    file.cloudfront_hostname = readText(json, "cloudfront_hostname");
    file.amazon_bucket = readText(json, "amazon_bucket");
    file.is_compressed = readFlag(json, "is_compressed");
    file.bytes_uncompressed = readUInt64(json, "bytes_uncompressed");
    file.operating_system_target = readInt32(json, "operating_system_target");
    file.installation_target = readInt32(json, "installation_target");
    // The lambda keeps the std::string alive while JUCE copies its bytes into the String; its
    // length is needed beside its data, hence the named local.
    file.installation_path = [&] {
        const auto path = readRelativePath(json, "installation_path");
        return juce::String::fromUTF8(path.data(), static_cast<int>(path.size()));
    }();
    file.installation_order = readInt32(json, "installation_order");
    file.orvane_registration_key = readText(json, "orvane_registration_key");
    file.orvane_registration_path = readRelativePath(json, "orvane_registration_path");
    file.checksum = readText(json, "checksum");
    // A single value counts as one element and null as none: the JSON library's own iteration.
    for (const auto& element : json.at("parts"))
    {
        // A part joins the list only after it was read completely. If one throws, the parts before
        // it remain in the file record.
        LibraryFilePart part;
        readLibraryFilePart(element, part);
        file.parts.push_back(std::move(part));
    }
}

nlohmann::json toJson(const LibraryFilePart& part)
{
    // A braced list whose elements are all pairs starting with a text becomes a JSON object. The
    // position is written as unsigned, so -1 would appear as 4294967295.
    return { { "part_id", part.part_id },   { "part_position", static_cast<std::uint32_t>(part.part_position) },
             { "bytes", part.bytes },       { "amazon_key", part.amazon_key },
             { "checksum", part.checksum }, { "temporary_filename", part.temporary_filename } };
}

nlohmann::json toJson(const LibraryFile& file)
{
    // The vector under "parts" is converted element by element through to_json. The two targets
    // and the installation order are written as unsigned, like the part position.
    return { { "title", file.title },
             { "version_number", file.version_number },
             { "filename", file.filename },
             { "temporary_filename", file.temporary_filename },
             { "cloudfront_hostname", file.cloudfront_hostname },
             { "amazon_bucket", file.amazon_bucket },
             { "installation_path", file.installation_path.toStdString() },
             { "orvane_registration_key", file.orvane_registration_key },
             { "orvane_registration_path", file.orvane_registration_path },
             { "checksum", file.checksum },
             { "is_compressed", file.is_compressed },
             { "file_id", file.file_id },
             { "bytes_uncompressed", file.bytes_uncompressed },
             { "operating_system_target", static_cast<std::uint32_t>(file.operating_system_target) },
             { "installation_target", static_cast<std::uint32_t>(file.installation_target) },
             { "installation_order", static_cast<std::uint32_t>(file.installation_order) },
             { "parts", file.parts } };
}

// The JSON library finds these functions by their name and argument type; they are what lets
// single records and whole vectors of them be placed straight into a JSON value.
void to_json(nlohmann::json& json, const LibraryFilePart& part) { json = toJson(part); }
void to_json(nlohmann::json& json, const LibraryFile& file) { json = toJson(file); }
} // namespace qwcore

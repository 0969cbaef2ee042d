/*
 * Feeds JSON library records to the readers and checks what they accept, convert, derive and
 * refuse. The tests start from library(), a complete valid record, and change one or a few
 * members, so that a difference in the result can be traced to that change. readError calls the
 * single-record reader and turns its exception into text, while the list tests call
 * readOwnedLibraries, which logs a bad record and goes on with the others. The exact texts of the
 * JSON library are part of what is compared, so a change in how a member is read shows up as a
 * different text.
 */
#include "qwcore/library/OwnedLibrary.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

using nlohmann::json;
using qwcore::OwnedLibrary;

namespace
{
// The id also serves as the position and as the ending of both names, so one number tells the
// parts apart: part 2 has the key "lib/strings.zip.part2".
json part(std::uint32_t id, std::uint64_t bytes)
{
    return { { "part_id", id },        { "amazon_key", "lib/strings.zip.part" + std::to_string(id) },
             { "checksum", "c0ffee" }, { "part_position", id },
             { "bytes", bytes },       { "temporary_filename", "strings.zip.part" + std::to_string(id) } };
}

// The parts are a json value and not a list type, so that a test can pass null in their place.
json file(std::uint32_t id, std::uint64_t uncompressed, json parts)
{
    return { { "title", "Strings" },
             { "version_number", "1.2" },
             { "file_id", id },
             { "filename", "Strings.zip" },
             { "temporary_filename", "Strings.zip.download" },
             { "cloudfront_hostname", "cdn.example" },
             { "amazon_bucket", "bucket" },
             { "is_compressed", true },
             { "bytes_uncompressed", uncompressed },
             { "operating_system_target", 30 },
             { "installation_target", 0 },
             { "installation_path", "Samples" },
             { "installation_order", 1 },
             { "orvane_registration_key", "samples" },
             { "orvane_registration_path", "Samples" },
             { "checksum", "abc123" },
             { "parts", std::move(parts) } };
}

// A library the readers accept, with one file of two parts.
json library()
{
    // The sizes agree with each other: the parts of 400 and 500 bytes make the 900 to download,
    // and with the 1000 uncompressed bytes they make the 1900 required on disk. The member
    // orvane_plugin_id is left out, as it is the optional one.
    return { { "product_id", 11 },
             { "release_date", 20240105 },
             { "is_kiln", false },
             { "download_library_map_id", 123 },
             { "internal_version_number", 4 },
             { "order_id", 5 },
             { "order_item_id", 6 },
             { "library_id", 7 },
             { "library_version_id", 8 },
             { "is_installed", false },
             { "is_resettable", true },
             { "installation_folder", "Glass Strings" },
             { "sampler", 20 },
             { "orvane_settings_key", "glass" },
             { "display_group", "Strings" },
             { "title_without_version_number", "Glass Strings" },
             { "range_name", "Core" },
             { "version_number", "1.2" },
             { "pack_shot_url", "https://img.example/p.png" },
             { "banner_url", "https://img.example/b.png" },
             { "html", "<p>Strings</p>" },
             { "delivery_media", 1 },
             { "bytes_uncompressed", 1000 },
             { "bytes_to_download", 900 },
             { "bytes_required_on_disk", 1900 },
             { "size_fallback", 0 },
             { "image_url_pack_shot_1x", "a" },
             { "image_url_pack_shot_2x", "b" },
             { "image_url_cinemascope_1x", "c" },
             { "image_url_cinemascope_2x", "d" },
             { "prerequisite_download_library_map_ids", json::array({ 3, 4 }) },
             { "files", json::array({ file(51, 1000, json::array({ part(1, 400), part(2, 500) })) }) } };
}

// The reader's exception as one comparable text: the JSON library's own text, or the kind and text of a
// standard exception.
std::string readError(const json& source, OwnedLibrary& record)
{
    // Success gives an empty text. The record belongs to the caller, so after a failure a test can
    // still look at what was read before it. The kind is put in front of standard exceptions
    // because their own text, such as "stoul", can be the same for two kinds.
    try
    {
        qwcore::readOwnedLibrary(source, record);
        return {};
    }
    catch (const json::exception& e)
    {
        return e.what();
    }
    catch (const std::invalid_argument& e)
    {
        return std::string("invalid_argument: ") + e.what();
    }
    catch (const std::out_of_range& e)
    {
        return std::string("out_of_range: ") + e.what();
    }
    catch (const std::runtime_error& e)
    {
        return std::string("runtime_error: ") + e.what();
    }
}

using Field = std::function<std::int64_t(const OwnedLibrary&)>;
// These getters bring members of different types to one signed 64-bit type, so that one table can
// hold all the expected values. Those for files and parts use at(), which throws if the reader did
// not produce the element.
const Field pluginId = [](const OwnedLibrary& l) { return std::int64_t(l.orvane_plugin_id); };
const Field installed = [](const OwnedLibrary& l) { return std::int64_t(l.is_installed); };
const Field toDownload = [](const OwnedLibrary& l) { return std::int64_t(l.bytes_to_download); };
const Field sampler = [](const OwnedLibrary& l) { return std::int64_t(l.sampler); };
const Field mapId = [](const OwnedLibrary& l) { return std::int64_t(l.download_library_map_id); };
const Field fileTarget = [](const OwnedLibrary& l) { return std::int64_t(l.files.at(0).installation_target); };
const Field compressed = [](const OwnedLibrary& l) { return std::int64_t(l.files.at(0).is_compressed); };
// Looks at the second part, matching the pointer "/files/0/parts/1/bytes" in the table.
const Field partBytes = [](const OwnedLibrary& l) { return std::int64_t(l.files.at(0).parts.at(1).bytes); };
const Field partPosition = [](const OwnedLibrary& l) { return std::int64_t(l.files.at(0).parts.at(0).part_position); };

struct ReadCase
{
    const char* member;        // JSON pointer into the library object
    std::optional<json> value; // no value: the member is removed
    std::string error;         // the exception's text; empty when the read succeeds
    // May stay empty in a case that expects an error, because it is called after a successful read
    // only; calling an empty std::function throws.
    Field field = {};
    std::int64_t expected = 0;
};
} // namespace

TEST(LibraryReaders, TypeRulesOfEachMemberKind)
{
    // The JSON library's texts for a wrong type share this beginning; the cases add the wanted and
    // the found type.
    const std::string typeError = "[json.exception.type_error.302] type must be ";
    // Some results worked out: " 12abc" gives 12, since stoul skips leading blanks and stops at
    // the first character that is no digit. 4294967295 has all low 32 bits set, which is -1 as a
    // signed number. 4294967301 is 2^32 + 5, so the low 32 bits leave 5. -2.9 is cut to -2 and not
    // rounded to -3. 5000000000 does not fit 32 bits and must come through whole.
    const ReadCase cases[] = {
        // The one optional member: a decimal text.
        { "/orvane_plugin_id", std::nullopt, "", pluginId, 0 },
        { "/orvane_plugin_id", nullptr, "", pluginId, 0 },
        { "/orvane_plugin_id", "7", "", pluginId, 7 },
        { "/orvane_plugin_id", " 12abc", "", pluginId, 12 },
        { "/orvane_plugin_id", "abc", "invalid_argument: stoul" },
        { "/orvane_plugin_id", "99999999999999999999999", "out_of_range: stoul" },
        { "/orvane_plugin_id", 7, typeError + "string, but is number" },
        // Flags are 32-bit numbers.
        { "/is_installed", true, "", installed, 1 },
        { "/is_installed", 1, "", installed, 1 },
        { "/is_installed", 0.5, "", installed, 0 },
        { "/is_installed", "yes", typeError + "number, but is string" },
        { "/files/0/is_compressed", false, "", compressed, 0 },
        // 64-bit numbers take no booleans.
        { "/bytes_to_download", 1.9e3, "", toDownload, 1900 },
        { "/bytes_to_download", true, typeError + "number, but is boolean" },
        { "/bytes_to_download", nullptr, typeError + "number, but is null" },
        { "/files/0/parts/1/bytes", 5000000000, "", partBytes, 5000000000 },
        { "/files/0/parts/1/bytes", 1e30, "[json.exception.out_of_range.406] number overflow: 1e+30" },
        // 32-bit numbers: booleans, floats cut toward zero, low 32 bits.
        { "/sampler", true, "", sampler, 1 },
        { "/sampler", -2.9, "", sampler, -2 },
        { "/sampler", 4294967295u, "", sampler, -1 },
        { "/sampler", "20", typeError + "number, but is string" },
        { "/download_library_map_id", 4294967301ull, "", mapId, 5 },
        { "/files/0/installation_target", 65.7, "", fileTarget, 65 },
        { "/files/0/parts/0/part_position", json::array(), typeError + "number, but is array" },
        // Texts are strings only.
        { "/title_without_version_number", nullptr, typeError + "string, but is null" },
        { "/files/0/checksum", 5, typeError + "string, but is number" },
        // Missing members and records that are not objects.
        { "/product_id", std::nullopt, "[json.exception.out_of_range.403] key 'product_id' not found" },
        { "/files", std::nullopt, "[json.exception.out_of_range.403] key 'files' not found" },
        { "/files/0/parts/0/temporary_filename", std::nullopt,
          "[json.exception.out_of_range.403] key 'temporary_filename' not found" },
        { "/files/0", json::array(), "[json.exception.type_error.304] cannot use at() with array" },
        { "/files/0/parts/0", "part", "[json.exception.type_error.304] cannot use at() with string" },
        // A single value in a list member is one element.
        { "/files", 5, "[json.exception.type_error.304] cannot use at() with number" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.member) + " = " + (c.value ? c.value->dump() : "(missing)"));
        auto source = library();
        // The pointer reaches nested members too: for "/files/0/checksum" the parent is "/files/0"
        // and the last token is "checksum".
        const json::json_pointer pointer(c.member);
        // Writing through the pointer adds a member that is not there yet, which the
        // orvane_plugin_id cases need. Removing that same member erases nothing, and the source
        // stays valid.
        if (c.value)
            source[pointer] = *c.value;
        else
            source[pointer.parent_pointer()].erase(pointer.back());
        OwnedLibrary record;
        EXPECT_EQ(readError(source, record), c.error);
        // The getter is used after a successful read only, since the error cases have none.
        if (c.error.empty())
        {
            EXPECT_EQ(c.field(record), c.expected);
        }
    }
}

TEST(LibraryReaders, ReadOrderDecidesWhichErrorIsReported)
{
    auto source = library();
    // Two faults at once: the missing sampler would give a "key not found" text, so the type error
    // below proves that release_date is read first.
    source.erase("sampler");
    source["release_date"] = "soon";
    OwnedLibrary record;
    EXPECT_EQ(readError(source, record), "[json.exception.type_error.302] type must be number, but is string");
    // The reader fills the record as it goes and does not undo it on failure, so after an
    // exception the record is half filled and not fit for use.
    EXPECT_EQ(record.product_id, 11u) << "members before the bad one are already read";
    EXPECT_EQ(record.download_library_map_id, 0u) << "members after it are not";
}

TEST(LibraryReaders, FullRecordWithDerivedFields)
{
    OwnedLibrary record;
    // Asserted, because the checks below index into lists that exist after a complete read only.
    ASSERT_EQ(readError(library(), record), "");
    EXPECT_EQ(record.installation_folder, "Glass Strings");
    EXPECT_EQ(record.prerequisite_download_library_map_ids, (std::vector<std::int32_t>{ 3, 4 }));
    ASSERT_EQ(record.files.size(), 1u);
    const auto& f = record.files[0];
    EXPECT_EQ(f.installation_path, "Samples");
    EXPECT_EQ(f.temporary_filename, "Strings.zip.download");
    // The sum of the two parts, 400 + 500.
    EXPECT_EQ(f.getTotalPartBytes(), 900u);
    ASSERT_EQ(f.parts.size(), 2u);
    EXPECT_EQ(f.parts[1].amazon_key, "lib/strings.zip.part2");
    // The files and parts in the source carry no map id; the reader hands the library's 123 down
    // to both levels.
    EXPECT_EQ(f.libraryMapId, 123u);
    for (const auto& p : f.parts)
        EXPECT_EQ(p.libraryMapId, 123u);
    // Derived from the files: the largest uncompressed size, here that of the single file.
    EXPECT_EQ(record.bytes_largest_file, 1000u);
    EXPECT_TRUE(record.installLocation == juce::File()) << "no location until one is chosen";
}

TEST(LibraryReaders, ListMembersWalkArraysObjectsNullAndSingleValues)
{
    struct Case
    {
        const char* name;
        json files;
        // The sizes double as identity: 10 and 30 show which files were read and in which order.
        std::vector<std::uint64_t> sizes; // bytes_uncompressed of the files read, in order
        std::uint64_t largest;
    };
    // The object case lists "b" before "a" but expects 10 before 30, because the JSON library
    // keeps object members sorted by key. The files have null as their parts, which must read as
    // an empty list. With no files at all the largest size is 0.
    const Case cases[] = {
        { "null", nullptr, {}, 0 },
        { "empty array", json::array(), {}, 0 },
        { "array", json::array({ file(1, 10, nullptr), file(2, 30, nullptr) }), { 10, 30 }, 30 },
        { "object", json{ { "b", file(2, 30, nullptr) }, { "a", file(1, 10, nullptr) } }, { 10, 30 }, 30 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto source = library();
        source["files"] = c.files;
        // A value other than the 123 of library() shows that the files take the id from the record
        // being read.
        source["download_library_map_id"] = 77;
        OwnedLibrary record;
        ASSERT_EQ(readError(source, record), "");
        std::vector<std::uint64_t> sizes;
        for (const auto& f : record.files)
        {
            sizes.push_back(f.bytes_uncompressed);
            EXPECT_TRUE(f.parts.empty());
            EXPECT_EQ(f.libraryMapId, 77u);
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(record.bytes_largest_file, c.largest);
    }

    auto source = library();
    // List elements follow the rules of 32-bit numbers: true becomes 1, 2.7 is cut to 2, and -4
    // keeps its sign.
    source["prerequisite_download_library_map_ids"] = json::array({ 1, true, 2.7, -4 });
    OwnedLibrary record;
    ASSERT_EQ(readError(source, record), "");
    EXPECT_EQ(record.prerequisite_download_library_map_ids, (std::vector<std::int32_t>{ 1, 1, 2, -4 }));
    // One bad element fails the whole read; it is not skipped.
    source["prerequisite_download_library_map_ids"] = json::array({ 1, "2" });
    OwnedLibrary bad;
    EXPECT_EQ(readError(source, bad), "[json.exception.type_error.302] type must be number, but is string");
}

TEST(LibraryReaders, BadLibraryInAListLeavesTheOthersAndOneErrorLine)
{
    // Set up before the read, so that the error line is caught.
    testsupport::LogCapture log;
    auto second = library();
    second.erase("sampler");
    auto third = library();
    // The version ids 1 and 9 mark the two good records, so the checks can tell which ones
    // survived and that their order was kept.
    third["library_version_id"] = 9;
    auto first = library();
    first["library_version_id"] = 1;

    const auto libraries = qwcore::readOwnedLibraries(json::array({ first, second, third }));

    // Asserted before the elements are used, since indexing a shorter vector is undefined.
    ASSERT_EQ(libraries.size(), 2u);
    EXPECT_EQ(libraries[0].library_version_id, 1u);
    EXPECT_EQ(libraries[1].library_version_id, 9u);
    ASSERT_EQ(log.lines().size(), 1u);
    // The line carries the exception's own text and nothing about which library it came from.
    EXPECT_EQ(log.lines()[0], "[error] Error: [json.exception.out_of_range.403] key 'sampler' not found");
}

TEST(LibraryReaders, StoreNamesThatLeaveTheirFolderRefuseTheWholeLibrary)
{
    struct Case
    {
        const char* member;
        json value;
        bool refused;
    };
    // The cases come in near pairs around the rule. ".." as a whole component is refused, while
    // "..part" and "Presets/..." are ordinary names. An empty text is refused as a folder name but
    // accepted as a relative path. The text with a NUL inside needs the explicit length 5, or it
    // would shrink to the harmless "Lib".
    const Case cases[] = {
        { "/installation_folder", "..", true },
        { "/installation_folder", "", true },
        { "/installation_folder", "a/b", true },
        { "/installation_folder", "~", true },
        { "/installation_folder", std::string("Lib\0x", 5), true },
        { "/installation_folder", ".Hidden Lib", false },
        { "/files/0/filename", "../../.bashrc", true },
        { "/files/0/filename", "/etc/passwd", true },
        { "/files/0/temporary_filename", ".", true },
        { "/files/0/parts/1/temporary_filename", "../part", true },
        { "/files/0/parts/1/temporary_filename", "..part", false },
        { "/files/0/installation_path", "/etc", true },
        { "/files/0/installation_path", "../../outside", true },
        { "/files/0/installation_path", "Samples/../../x", true },
        { "/files/0/installation_path", "~/x", true },
        { "/files/0/installation_path", "", false },
        { "/files/0/installation_path", "Samples/Sub Folder", false },
        { "/files/0/orvane_registration_path", "Presets/..", true },
        { "/files/0/orvane_registration_path", "Presets/...", false },
    };
    for (const auto& c : cases)
    {
        // dump() writes the NUL as an escape, so the trace shows the whole value.
        SCOPED_TRACE(std::string(c.member) + " = " + c.value.dump());
        testsupport::LogCapture log;
        auto bad = library();
        bad[json::json_pointer(c.member)] = c.value;
        // A good library goes in front of the changed one, so a refusal leaves one record and
        // acceptance two. One bad name, even in a part, costs the whole library and not just that
        // file.
        const auto libraries = qwcore::readOwnedLibraries(json::array({ library(), bad }));
        EXPECT_EQ(libraries.size(), c.refused ? 1u : 2u);
        if (c.refused)
        {
            ASSERT_EQ(log.lines().size(), 1u);
            // The last token is the member's own name: "/files/0/parts/1/temporary_filename" gives
            // "temporary_filename", which the message must quote.
            const auto key = json::json_pointer(c.member).back();
            EXPECT_TRUE(log.contains("Error: \"" + key + "\" is not a safe ")) << log.lines()[0];
        }
        else
            EXPECT_TRUE(log.lines().empty());
    }
}

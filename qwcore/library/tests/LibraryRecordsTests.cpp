/*
 * Checks the rules that the library records apply to their own data, with no downloads and no disk
 * content involved. Records are built by hand, so default values and single members can be tried
 * apart from the readers. The tests follow a record from its names and install path, over the
 * questions about files, sizes and optimising, to its copies: copies share the map of folder
 * warnings but have a liveness flag of their own. The last test fixes the JSON form, including
 * which members must not appear in it.
 */
#include "qwcore/library/OwnedLibrary.h"
#include "qwcore/library/StoreNames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

using nlohmann::json;
using qwcore::LibraryFile;
using qwcore::OwnedLibrary;

TEST(StoreNames, NamesAndRelativePaths)
{
    struct Case
    {
        std::string text;
        bool name;
        bool relativePath;
    };
    // The path rule works on whole components: "." components and a trailing slash are accepted,
    // but ".." is refused even in "x/../y", which would end up inside the folder. "~" matters at
    // the start only, so "a~b" passes. The length 3 keeps the NUL and what follows it in the last
    // text.
    const Case cases[] = {
        { "Glass Strings", true, true },
        { ".hidden", true, true },
        { "..data", true, true },
        { "a~b", true, true },
        { "", false, true },
        { ".", false, true },
        { "..", false, false },
        { "a/b", false, true },
        { "a/./b/", false, true },
        { "/abs", false, false },
        { "../x", false, false },
        { "x/..", false, false },
        { "x/../y", false, false },
        { "~", false, false },
        { "~user/x", false, false },
        { std::string("a\0b", 3), false, false },
    };
    for (const auto& c : cases)
    {
        // Dumping through JSON makes the empty text and the NUL visible in the trace.
        SCOPED_TRACE(json(c.text).dump());
        EXPECT_EQ(qwcore::isSafeStoreName(c.text), c.name);
        EXPECT_EQ(qwcore::isSafeStoreRelativePath(c.text), c.relativePath);
    }
}

TEST(OwnedLibraryRecord, InstallPath)
{
    struct Case
    {
        const char* location;
        const char* folder;
        const char* expected;
    };
    // The folder is appended unless the last component of the location already equals it: "/X/Lib"
    // stays as it is, but "/X/Library" gains "/Lib", because whole names are compared and not
    // beginnings.
    const Case cases[] = {
        { "/X", "Lib", "/X/Lib" },
        { "/X/Lib", "Lib", "/X/Lib" }, // the location already ends with the library's folder
        { "/X/Lib/", "Lib", "/X/Lib" },
        { "/X/lib", "Lib", "/X/lib/Lib" }, // names compare exactly
        { "/X/Library", "Lib", "/X/Library/Lib" },
        { "", "Lib", "" },  // no location chosen: no path at all, never "/Lib"
        { "/X", "..", "" }, // a name that leaves the location gives no path
        { "/X", "~", "" },
        { "/X", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.location) + " + " + c.folder);
        OwnedLibrary library;
        // An empty location leaves the default juce::File in place, which stands for no location
        // chosen.
        if (*c.location)
            library.installLocation = juce::File(c.location);
        library.installation_folder = c.folder;
        EXPECT_EQ(library.getInstallPath().getFullPathName(), c.expected);
    }
}

TEST(LibraryFileRecord, TargetKinds)
{
    struct Case
    {
        std::int32_t target;
        const char* extension;
        const char* kinds; // a AAX, u AU, v VST, 3 VST3, m macOS, w 32-bit Windows, W 64-bit Windows, c content
    };
    // Each row lists all the kinds that must hold, and the missing letters must be false: 33 is
    // "vw", a VST for 32-bit Windows, so it must not count as macOS, 64-bit or content. The
    // unknown targets 5, -1 and 35 have neither a format nor a system.
    const Case cases[] = {
        { 0, "", "c" },      { 1, "aaxplugin", "am" }, { 2, "component", "um" },
        { 3, "vst", "vm" },  { 4, "vst3", "3m" },      { 32, "aaxplugin", "aw" },
        { 33, "dll", "vw" }, { 34, "vst3", "3w" },     { 64, "aaxplugin", "aW" },
        { 65, "dll", "vW" }, { 66, "vst3", "3W" },     { 5, "", "" },
        { -1, "", "" },      { 35, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        LibraryFile f;
        f.installation_target = c.target;
        const std::string kinds = c.kinds;
        const auto has = [&](char k) { return kinds.find(k) != std::string::npos; };
        EXPECT_EQ(f.getPluginExtension(), c.extension);
        EXPECT_EQ(f.isAaxTarget(), has('a'));
        EXPECT_EQ(f.isAuTarget(), has('u'));
        EXPECT_EQ(f.isVstTarget(), has('v'));
        EXPECT_EQ(f.isVst3Target(), has('3'));
        EXPECT_EQ(f.isMacTarget(), has('m'));
        EXPECT_EQ(f.isWindows32Target(), has('w'));
        EXPECT_EQ(f.isWindows64Target(), has('W'));
        EXPECT_EQ(f.isContent(), has('c'));
        // Everything that is not content counts as a plug-in and as relevant for installation,
        // unknown targets such as 5 included, although these have no extension. Code that needs an
        // extension cannot rely on isPlugin alone.
        EXPECT_EQ(f.isPlugin(), !has('c'));
        EXPECT_EQ(f.isInstallRelevant(), !has('c'));
    }
    // The operating system of a file is a member of its own, separate from the installation
    // target.
    LibraryFile f;
    f.operating_system_target = 30;
    EXPECT_TRUE(f.isForMacOS());
    EXPECT_FALSE(f.isForAnyOperatingSystem());
}

TEST(OwnedLibraryRecord, SizesFilesAndOptimisation)
{
    OwnedLibrary library;
    // With both real sizes still 0, the fallback of 70 answers for either of them; once they are
    // set, 5 and 9 win.
    library.size_fallback = 70;
    EXPECT_EQ(library.getBytesToDownload(), 70u);
    EXPECT_EQ(library.getBytesRequiredOnDisk(), 70u);
    library.bytes_to_download = 5;
    library.bytes_required_on_disk = 9;
    EXPECT_EQ(library.getBytesToDownload(), 5u);
    EXPECT_EQ(library.getBytesRequiredOnDisk(), 9u);

    for (const std::int32_t target : { 0, 3, 0, 4 })
    {
        LibraryFile f;
        f.installation_target = target;
        // The id is taken before the push, so it equals the file's index, here 0 to 3.
        f.file_id = static_cast<std::uint32_t>(library.files.size());
        library.files.push_back(f);
    }
    EXPECT_EQ(library.getFiles(false).size(), 4u);
    // The filter keeps the targets 3 and 4, at the indexes 1 and 3, in their original order.
    const auto plugins = library.getFiles(true);
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[0].file_id, 1u);
    EXPECT_EQ(plugins[1].file_id, 3u);

    EXPECT_TRUE(library.isOptimisable());
    // This exact range name switches optimising off for a record that allowed it just before.
    library.range_name = "VA Recordings";
    EXPECT_FALSE(library.isOptimisable());
    library.range_name = "va recordings";
    EXPECT_TRUE(library.canBeOptimised());
    // is_kiln is the one change since the check above, so it alone is enough to forbid optimising.
    library.is_kiln = true;
    EXPECT_FALSE(library.canBeOptimised());

    library.sampler = 20;
    EXPECT_TRUE(library.isOrvaneSampler());
    library.sampler = 10;
    EXPECT_FALSE(library.isOrvaneSampler());
}

TEST(OwnedLibraryRecord, FolderWarnings)
{
    using List = qwcore::FolderWarningList;
    struct Case
    {
        const char* name;
        // One list per key, and in it pairs of a path and its warning; an empty warning means that
        // the path is usable.
        std::vector<List> lists;
        bool warns;
    };
    // A record warns when at least one key has no usable path. In the last case "/a" is fine for
    // the first key, but both paths of the second key warn, so the record does. A key with an
    // empty list has no usable path either, while a map without keys has nothing to warn about.
    const Case cases[] = {
        { "never filled", {}, false },
        { "all in order", { { { "/a", "" } }, { { "/b", "" }, { "/c", "" } } }, false },
        { "one usable path is enough", { { { "/a", "Warning: gone" }, { "/b", "" } } }, false },
        { "a key without paths", { { { "/a", "" } }, {} }, true },
        { "every path of a key warns", { { { "/a", "" } }, { { "/b", "Warning: x" }, { "/c", "Warning: y" } } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OwnedLibrary library;
        // Copied before the map is filled, so the copy can see the warnings only through a shared
        // map.
        const OwnedLibrary copy = library;
        int key = 0;
        for (const auto& list : c.lists)
            library.folderWarnings->set("key" + juce::String(key++), list);
        EXPECT_EQ(library.hasWarnings(), c.warns);
        EXPECT_EQ(copy.hasWarnings(), c.warns) << "copies share one map";
        EXPECT_FALSE(OwnedLibrary().hasWarnings()) << "a new record has a map of its own";
    }
}

TEST(OwnedLibraryRecord, EachRecordHasItsOwnLivenessFlag)
{
    // Declared outside the block, so it can still be asked after the copy is gone.
    std::weak_ptr<const std::atomic<bool>> ofCopy;
    {
        auto source = std::make_unique<OwnedLibrary>();
        OwnedLibrary copy = *source;
        // Assignment is tried as well as construction, since both must leave the copy with its own
        // flag.
        copy = *source;
        ofCopy = copy.aliveFlag.watch();
        // A job that is working for the source holds its flag while the source goes.
        const auto heldBySourceJob = source->aliveFlag.watch().lock();
        ASSERT_TRUE(heldBySourceJob && heldBySourceJob->load());
        // The flag turns false when the record goes, but its memory stays as long as the lock
        // above holds it, so a running job can still read it.
        source.reset();
        EXPECT_FALSE(heldBySourceJob->load());
        ASSERT_FALSE(ofCopy.expired());
        EXPECT_TRUE(ofCopy.lock()->load()) << "the copy lives on with its own flag";
    }
    // The copy was the last owner of its flag, so nothing is left to lock.
    EXPECT_TRUE(ofCopy.expired());

    std::vector<OwnedLibrary> moved;
    // The temporary is destroyed right after the push; the record in the vector must not be tied
    // to the temporary's flag.
    moved.push_back(OwnedLibrary());
    EXPECT_TRUE(moved[0].aliveFlag.watch().lock()->load()) << "a record made from a temporary is alive";
}

TEST(OwnedLibraryRecord, JsonFormUsesTheStoreKeysAndLeavesOutWhatTheProgramAdds)
{
    OwnedLibrary library;
    library.title_without_version_number = juce::String::fromUTF8("Gl\xc3\xa4s");
    // 2^32 + 3 loses its upper part if it is written as 32 bits, which would leave 3.
    library.download_library_map_id = 4294967296ull + 3;
    library.sampler = -1;
    library.delivery_media = -2;
    library.is_installed = true;
    // These members get real values, so their absence below is a matter of the written form and
    // not of defaults.
    library.product_id = 1;
    library.orvane_plugin_id = 9;
    library.installLocation = juce::File("/X");
    library.prerequisite_download_library_map_ids = { -1, 2 };
    LibraryFile f;
    f.installation_target = -1;
    f.installation_path = "Samples";
    f.libraryMapId = 3;
    qwcore::LibraryFilePart p;
    p.part_position = 2;
    p.bytes = 5000000000;
    p.libraryMapId = 3;
    f.parts.push_back(p);
    library.files.push_back(f);

    // The conversion runs through the to_json functions of the record, its files and their parts.
    const json j = library;
    EXPECT_EQ(j.at("title_without_version_number"), "Gl\xc3\xa4s");
    EXPECT_EQ(j.at("download_library_map_id"), 4294967299ull);
    EXPECT_EQ(j.at("sampler"), -1);
    EXPECT_EQ(j.at("delivery_media"), -2);
    EXPECT_EQ(j.at("is_installed"), true);
    EXPECT_EQ(j.at("prerequisite_download_library_map_ids"), json::array({ -1, 2 }));
    // Written even though this record was not made by a reader.
    EXPECT_TRUE(j.at("bytes_largest_file").is_number_unsigned());
    for (const char* absent : { "product_id", "release_date", "is_kiln", "size_fallback", "orvane_plugin_id", "status",
                                "installLocation", "contentKeys", "folderWarnings" })
        EXPECT_FALSE(j.contains(absent)) << absent;
    // The exact count catches a member that slips into the written form unnoticed; it has to
    // change together with the set of keys.
    EXPECT_EQ(j.size(), 29u);

    const auto& fj = j.at("files").at(0);
    EXPECT_EQ(fj.size(), 17u);
    EXPECT_EQ(fj.at("installation_path"), "Samples");
    // The file's target is written as an unsigned number, so -1 appears as 2^32 - 1, while the
    // library's sampler above keeps its sign.
    EXPECT_EQ(fj.at("installation_target"), 4294967295u);
    EXPECT_FALSE(fj.contains("libraryMapId"));
    const auto& pj = fj.at("parts").at(0);
    // Comparing the whole object also proves that the part's libraryMapId is left out.
    EXPECT_EQ(pj, (json{ { "part_id", 0u },
                         { "part_position", 2u },
                         { "bytes", 5000000000u },
                         { "amazon_key", "" },
                         { "checksum", "" },
                         { "temporary_filename", "" } }));
}

/*
 * Checks the map behind the settings file, which holds lists of folder paths under a library key
 * and a second key. The text tests cover parsing and the written form, which must read back the
 * same. The relocation tests move a library to a new folder and check which name each list of
 * paths gets there, together with the messages handed to the callback. The last tests read real
 * files and fix what happens to a damaged one: an empty map comes back, and its text is kept in a
 * ".bad" file beside it.
 */
#include "qwcore/library/PropertiesMap.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using qwcore::DefaultFolder;
using qwcore::PropertiesMap;
using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;
using Paths = std::vector<std::string>;

namespace
{
juce::File file(const fs::path& p) { return juce::File(juce::String(p.string())); }
} // namespace

TEST(PropertiesMapText, EmptyMapAndTheWrittenForm)
{
    // No text at all and an empty object both count as an empty map.
    EXPECT_EQ(PropertiesMap("").toText(), "{}");
    EXPECT_EQ(PropertiesMap("{}").toText(), "{}");

    PropertiesMap map;
    // The paths are added out of order and one of them twice; the list comes back sorted by bytes
    // and without the repeat, so "/B" comes before "/a".
    map.addPath("lib", "samples", "/b");
    map.addPath("lib", "samples", "/a");
    map.addPath("lib", "samples", "/b");
    map.addPath("lib", "samples", "/B");
    map.addPath("Alpha", "presets", "/Pr\xc3\xa9sets");
    map.getPaths("lib", "config"); // looked up only: written with an empty list
    // A null entry is kept as a key without lists and written as {}.
    map.parse(R"({"zeta": null})");
    EXPECT_EQ(map.getPaths("lib", "samples"), (Paths{ "/B", "/a", "/b" }));
    EXPECT_EQ(map.toText(), "{\n"
                            "    \"Alpha\": {\n"
                            "        \"presets\": [\n"
                            "            \"/Pr\xc3\xa9sets\"\n"
                            "        ]\n"
                            "    },\n"
                            "    \"lib\": {\n"
                            "        \"config\": [],\n"
                            "        \"samples\": [\n"
                            "            \"/B\",\n"
                            "            \"/a\",\n"
                            "            \"/b\"\n"
                            "        ]\n"
                            "    },\n"
                            "    \"zeta\": {}\n"
                            "}");
    EXPECT_EQ(PropertiesMap(map.toText()).toText(), map.toText()) << "the written text reads back the same";
}

TEST(PropertiesMapText, StrictJsonAndReplacedKeys)
{
    // Parsing a text directly throws on bad input; it is readSettingsFile that turns this into an
    // empty map.
    EXPECT_THROW(PropertiesMap("{} trailing"), nlohmann::json::parse_error);
    EXPECT_THROW(PropertiesMap("{/* comment */}"), nlohmann::json::parse_error);

    PropertiesMap map(R"({"lib": {"samples": ["/old"]}, "other": {"patches": ["/p"]}})");
    // Parsing adds to what is there key by key: "lib" is replaced as a whole and loses "samples",
    // while "other" stays untouched.
    map.parse(R"({"lib": {"presets": ["/new"]}})");
    EXPECT_EQ(map.entries().at("lib").count("samples"), 0u) << "a key read again replaces the earlier entry";
    EXPECT_EQ(map.getPaths("lib", "presets"), (Paths{ "/new" }));
    // The result tells whether there was something to remove, so the second call gives false.
    EXPECT_TRUE(map.removeSettings("other"));
    EXPECT_FALSE(map.removeSettings("other"));
    EXPECT_EQ(map.entries().count("other"), 0u);
}

TEST(PropertiesMapText, ValuesThatAreNotListsOfTextAreLoggedAndSkipped)
{
    // The pattern puts the level's letter before the text, so the expected lines start with E for
    // an error.
    LogCapture log("%L %v");
    PropertiesMap map(R"({"lib": {"samples": ["/a"], "bad": 3, "mixed": ["/x", 1]}, "flag": true, "empty": null})");
    EXPECT_EQ(map.getPaths("lib", "samples"), (Paths{ "/a" }));
    // "mixed" is dropped as a whole because of its one number; "/x" is not rescued from it.
    EXPECT_EQ(map.entries().at("lib").size(), 1u);
    // A value that is no object still leaves its key behind, without lists.
    EXPECT_TRUE(map.entries().at("flag").empty());
    EXPECT_TRUE(map.entries().at("empty").empty());
    EXPECT_TRUE(log.hasLine("E Found a value in Veltrane.properties that isn't an array - lib - bad")) << log.text();
    EXPECT_TRUE(log.hasLine("E Found a value in Veltrane.properties that isn't an array - lib - mixed")) << log.text();
    // The second name is empty here because the bad value sits directly under the library key.
    EXPECT_TRUE(log.hasLine("E Found a value in Veltrane.properties that isn't an array - flag - ")) << log.text();
    // Three lines for three bad values: the null under "empty" is accepted without a word.
    EXPECT_EQ(log.lines().size(), 3u) << log.text();
}

TEST(PropertiesMapRelocate, ExistingKeyFollowsTheNameMostFoldersShare)
{
    // Pairs of a key and its folder relative to the library; they serve where the old paths give
    // no usable name.
    const std::vector<DefaultFolder> defaults = { { "patches", "Content/Patches" },
                                                  { "presets", "Presets" },
                                                  { "extra", "Extra" } };
    PropertiesMap map;
    // "Samples" is the last component of two paths and "Other" of one, so "Samples" wins; the
    // trailing slash does not make it a different name.
    for (const auto* p : { "/old/a/Samples", "/old/b/Samples/", "/old/c/Other" })
        map.addPath("lib", "samples", p);
    map.addPath("lib", "config", "/x/Zeta");
    map.addPath("lib", "config", "/x/Beta"); // a tie: the smaller name wins
    map.getPaths("lib", "patches");          // no folder: the default folder
    map.getPaths("lib", "docs");             // no folder and no default: the key, capitalised
    map.addPath("lib", "presets", "/x/..");  // a name that would leave the new folder: the default folder
    map.addPath("other", "samples", "/keep");

    std::vector<std::string> messages;
    map.relocateSettings("lib", VACore::Filesystem::Path("/new/Lib"), defaults,
                         [&](const std::string& m) { messages.push_back(m); });

    // The three old paths end as a single one, since the list is replaced and not added to.
    EXPECT_EQ(map.getPaths("lib", "samples"), (Paths{ "/new/Lib/Samples" }));
    EXPECT_EQ(map.getPaths("lib", "config"), (Paths{ "/new/Lib/Beta" }));
    EXPECT_EQ(map.getPaths("lib", "patches"), (Paths{ "/new/Lib/Content/Patches" }));
    EXPECT_EQ(map.getPaths("lib", "docs"), (Paths{ "/new/Lib/Docs" }));
    EXPECT_EQ(map.getPaths("lib", "presets"), (Paths{ "/new/Lib/Presets" }));
    EXPECT_EQ(map.entries().at("lib").count("extra"), 0u) << "defaults are not added to a registered key";
    EXPECT_EQ(map.getPaths("other", "samples"), (Paths{ "/keep" }));
    // The messages come in the sorted order of the keys, not in the order in which the paths were
    // added above.
    EXPECT_EQ(messages, (std::vector<std::string>{ "adding path lib.config = /new/Lib/Beta",
                                                   "adding path lib.docs = /new/Lib/Docs",
                                                   "adding path lib.patches = /new/Lib/Content/Patches",
                                                   "adding path lib.presets = /new/Lib/Presets",
                                                   "adding path lib.samples = /new/Lib/Samples" }));
}

TEST(PropertiesMapRelocate, AbsentKeyGetsTheDefaultsInOrder)
{
    LogCapture log("%L %v");
    PropertiesMap map;
    std::vector<std::string> messages;
    // "samples" stands twice in the defaults, and both folders are added. The bad default for
    // "patches" is passed over without stopping the ones after it.
    map.relocateSettings("lib", VACore::Filesystem::Path("/new/Lib"),
                         { { "samples", "Samples" },
                           { "patches", "../../etc" },
                           { "presets", "Content/Presets" },
                           { "samples", "More Samples" } },
                         [&](const std::string& m) { messages.push_back(m); });
    // The paths read back sorted, with "More Samples" first, while the messages below keep the
    // order of the defaults.
    EXPECT_EQ(map.getPaths("lib", "samples"), (Paths{ "/new/Lib/More Samples", "/new/Lib/Samples" }));
    EXPECT_EQ(map.getPaths("lib", "presets"), (Paths{ "/new/Lib/Content/Presets" }));
    EXPECT_EQ(map.entries().at("lib").count("patches"), 0u) << "a default folder outside the library is refused";
    EXPECT_EQ(messages, (std::vector<std::string>{ "adding path lib.samples = /new/Lib/Samples",
                                                   "adding path lib.presets = /new/Lib/Content/Presets",
                                                   "adding path lib.samples = /new/Lib/More Samples" }));
    // The refused folder is named in the log, not in the messages to the callback.
    EXPECT_TRUE(log.contains("../../etc")) << log.text();
}

// Folders inside the library's old folder keep their place inside the new one; the others fall back to one
// folder named by their last component; a relative part that would climb out is never carried.
TEST(PropertiesMapRelocate, FoldersInsideTheOldFolderKeepTheirRelativePlace)
{
    PropertiesMap map;
    // Without its beginning "/old/Lib" this leaves "Lib/Samples", which becomes
    // "/new/Lib/Lib/Samples"; just the first "Lib" belongs to the old folder.
    map.addPath("lib", "samples", "/old/Lib/Lib/Samples");
    map.addPath("lib", "samples", "/old/Lib/Extra/Samples/");
    map.addPath("lib", "presets", "/old/Lib/Presets");
    // Lies outside the old folder, so its last component gives "/new/Lib/Presets", the same path
    // as the carried one above; the two become one entry.
    map.addPath("lib", "presets", "/usb/Presets");
    map.addPath("lib", "patches", "/old/Library/Patches"); // shares a prefix only, not the folder
    // The part after the old folder is "a/../../../etc", which climbs out, so the last component
    // "etc" is used instead.
    map.addPath("lib", "docs", "/old/Lib/a/../../../etc");
    std::vector<std::string> messages;
    // The last argument names the old folder, the new one and a test for existence; with that test
    // left empty, the carried folders are taken without asking.
    map.relocateSettings("lib", VACore::Filesystem::Path("/new/Lib"), {},
                         [&](const std::string& m) { messages.push_back(m); },
                         { VACore::Filesystem::Path("/old/Lib"), VACore::Filesystem::Path("/new/Lib"), {} });
    EXPECT_EQ(map.getPaths("lib", "samples"), (Paths{ "/new/Lib/Extra/Samples", "/new/Lib/Lib/Samples" }));
    EXPECT_EQ(map.getPaths("lib", "presets"), (Paths{ "/new/Lib/Presets" }));
    EXPECT_EQ(map.getPaths("lib", "patches"), (Paths{ "/new/Lib/Patches" }));
    EXPECT_EQ(map.getPaths("lib", "docs"), (Paths{ "/new/Lib/etc" }));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "adding path lib.samples = /new/Lib/Lib/Samples"),
              messages.end());

    // Carried folders that are not there give way to the fallback when existence is asked about.
    PropertiesMap checked;
    checked.addPath("lib", "samples", "/old/Lib/Lib/Samples");
    // The test answers no for every folder, so "Lib/Samples" is not carried, and the last
    // component alone gives "/new/Lib/Samples". The callback for messages is empty here, which is
    // allowed.
    checked.relocateSettings("lib", VACore::Filesystem::Path("/new/Lib"), {}, {},
                             { VACore::Filesystem::Path("/old/Lib"), VACore::Filesystem::Path("/new/Lib"),
                               [](const std::string&) { return false; } });
    EXPECT_EQ(checked.getPaths("lib", "samples"), (Paths{ "/new/Lib/Samples" }));
}

TEST(ReadSettingsFileTest, ReadsTheFileOrNothing)
{
    TempFolder tmp;
    writeFile(tmp / "Veltrane.properties", R"({"lib": {"samples": ["/b", "/a"]}})");
    writeFile(tmp / "empty.properties", "");
    LogCapture log("%L %v");
    EXPECT_EQ(qwcore::readSettingsFile(file(tmp / "Veltrane.properties")).getPaths("lib", "samples"),
              (Paths{ "/a", "/b" }));
    // An empty file and a missing one both give an empty map and are not treated as damage:
    // nothing is logged, and no ".bad" copy appears.
    EXPECT_TRUE(qwcore::readSettingsFile(file(tmp / "empty.properties")).entries().empty());
    EXPECT_TRUE(qwcore::readSettingsFile(file(tmp / "none.properties")).entries().empty());
    EXPECT_TRUE(log.lines().empty()) << log.text();
    EXPECT_FALSE(fs::exists(tmp / "none.properties.bad"));
}

// Every file the reader cannot take is kept beside the registry before the next write replaces it, a number
// beyond the range of double (which the JSON library reports as out of range, not as a syntax error) included.
TEST(ReadSettingsFileTest, DamagedFileGivesEmptyMapAndBadCopy)
{
    // A cut-off object, numbers too large for a double both as a plain value and inside a list,
    // and a thousand open brackets closed by the wrong one. In the second and third text "/a"
    // could be read, but nothing of a damaged file is kept.
    const std::string damaged[] = {
        "{",
        R"({"lib": {"samples": ["/a"]}, "n": 1e400})",
        R"({"lib": {"samples": ["/a"], "n": [-1e400]}})",
        R"({"lib": )" + std::string(1000, '[') + "}",
    };
    for (const auto& text : damaged)
    {
        // Shortened, because the last text has over a thousand characters.
        SCOPED_TRACE(text.substr(0, 60));
        TempFolder tmp;
        const auto properties = tmp / "Veltrane.properties";
        writeFile(properties, text);
        // An older copy is already there and must be replaced by the present damaged text.
        writeFile(tmp / "Veltrane.properties.bad", "older copy");
        LogCapture log("%L %v");
        auto map = qwcore::readSettingsFile(file(properties));
        EXPECT_TRUE(map.entries().empty());
        EXPECT_EQ(readFile(tmp / "Veltrane.properties.bad"), text);
        // The damaged file itself stays in place unchanged; reading copies it and does not move
        // it.
        EXPECT_EQ(readFile(properties), text);
        // The whole list is compared, so the order of the two lines and the absence of others are
        // fixed too.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{ "E settings file invalid, creating a new one",
                                                          "E invalid settings file saved at "
                                                              + (tmp / "Veltrane.properties.bad").string() }));
    }
}

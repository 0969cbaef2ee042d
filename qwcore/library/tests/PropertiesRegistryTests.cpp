/*
 * Exercises the settings folder's properties file: writing, concurrent updates, merging, change
 * detection and the folder warnings computed from it. The fixture points three environment
 * variables into a temporary folder, so library calls that take no path still land on the file the
 * tests write by hand. A test typically puts a file in place, calls one function, then compares
 * the bytes on disk, the returned value or the captured log lines. Change detection remembers what
 * it saw between calls, so the order of calls in those tests is part of what they check.
 */
#include "qwcore/library/CatalogueFiles.h"
#include "qwcore/library/Filesystem.h"
#include "qwcore/library/PropertiesMap.h"
#include "qwcore/library/PropertiesRegistry.h"
#include "qwcore/library/SettingsFolder.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

namespace fs = std::filesystem;
using qwcore::PropertiesMap;
using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::ScopedEnvironment;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace
{
juce::File registryFile(const fs::path& p) { return juce::File(juce::String(p.string())); }

// The settings folder, the application data folder and the external-drive mount folder, all inside a
// temporary folder.
class RegistryTest : public ::testing::Test
{
protected:
    // Declaration order matters: settings is built from tmp and properties from settings.
    // Destruction runs in reverse, so environment goes before the temporary folder it points into.
    TempFolder tmp;
    ScopedEnvironment environment;
    fs::path settings = tmp / "settings";
    fs::path properties = settings / "Veltrane.properties";

    void SetUp() override
    {
        environment.set("VA_SETTINGS_DIR", settings.string())
            .set("VA_APP_SUPPORT_DIR", (tmp / "support").string())
            .set("VA_VOLUME_ROOTS", (tmp / "media").string());
    }
};
} // namespace

TEST_F(RegistryTest, SettingsFolderFilesAndReveal)
{
    EXPECT_EQ(qwcore::getPropertiesFile(), registryFile(properties));
    EXPECT_EQ(qwcore::getProductsManifestFile(), registryFile(settings / "Products.manifest"));

    writeFile(settings / "qw.log", "log");
    std::vector<juce::File> shown;
    const auto reveal = [&](const juce::File& f) { shown.push_back(f); };
    qwcore::revealSettingsFile("./qw.log", reveal);
    qwcore::revealSettingsFile("./qw.conf", reveal); // missing: nothing
    EXPECT_EQ(shown, (std::vector<juce::File>{ registryFile(settings / "qw.log") }));
}

TEST_F(RegistryTest, WritesGoThroughARenameInCrLfAndFailuresAreReported)
{
    // The call writes the given text to the file, whatever its name suggests. The fixture does not
    // create the settings folder, so the write has to make it first, and both "\n" must come out
    // as "\r\n".
    ASSERT_TRUE(qwcore::createParentFolder(registryFile(properties), "{\n    \"a\": {}\n}"));
    EXPECT_EQ(readFile(properties), "{\r\n    \"a\": {}\r\n}");
    ::chmod(properties.c_str(), 0640);
    ASSERT_TRUE(qwcore::createParentFolder(registryFile(properties), "{}"));
    // Zeroed, so a failed stat leaves the mode at 0 and the check below fails instead of reading
    // an undefined value.
    struct stat st = {};
    ::stat(properties.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a rewritten file keeps its mode";
    EXPECT_EQ(std::distance(fs::directory_iterator(settings), fs::directory_iterator()), 1) << "no temporary left";

    // A plain file in the parent's place makes creating the folder fail for every user, whereas
    // withdrawn permissions would not stop root.
    writeFile(tmp / "blocked", "a file where a folder should be");
    LogCapture log("%L %v");
    EXPECT_FALSE(qwcore::createParentFolder(registryFile(tmp / "blocked" / "Veltrane.properties"), "{}"));
    EXPECT_TRUE(log.contains("E Unable to save " + (tmp / "blocked" / "Veltrane.properties").string())) << log.text();
}

TEST_F(RegistryTest, ConcurrentCyclesLoseNoChange)
{
    // Six threads of 15 read-change-write cycles each compete for one file. A thread adds only to
    // its own key, so a cycle that overwrote another's result would leave some key with fewer than
    // 15 paths.
    constexpr int threads = 6;
    constexpr int changes = 15;
    std::vector<std::thread> workers;
    std::atomic<int> failures{ 0 };
    // t is captured by value because the loop goes on changing it; failures can be a reference
    // because the workers are joined before it goes out of scope.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &failures] {
            for (int i = 0; i < changes; ++i)
                if (!qwcore::updatePropertiesFile([&](PropertiesMap& map) {
                        map.addPath("lib" + std::to_string(t), "samples", "/f" + std::to_string(i));
                    }))
                    ++failures;
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    auto map = qwcore::readSettingsFile(registryFile(properties));
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(map.getPaths("lib" + std::to_string(t), "samples").size(), size_t(changes)) << t;
}

TEST_F(RegistryTest, MergeCopiesIntoAMissingFileAndKeepsTheDestinationsKeys)
{
    const auto source = tmp / "old" / "Veltrane.properties";
    // The uneven spacing, the bare "\n" and the null would not survive parsing and rewriting, so
    // equality below proves the text was copied without being reformatted.
    const std::string sourceText =
        "{\"a\": {\"samples\": [\"/src/a\"]},\n \"b\": {\"samples\": [\"/src/b\"]}, \"c\": null}";
    writeFile(source, sourceText);

    ASSERT_TRUE(qwcore::mergePropertiesFile(registryFile(source), registryFile(properties)));
    EXPECT_EQ(readFile(properties), sourceText) << "a missing destination is a byte-for-byte copy";

    writeFile(properties, R"({"b": {"presets": ["/dst/b"]}, "d": {"samples": ["/dst/d"]}})");
    ASSERT_TRUE(qwcore::mergePropertiesFile(registryFile(source), registryFile(properties)));
    // The merge works on whole top-level keys: "a" and "c" come from the source, "d" stays, and
    // "b" keeps its own presets without gaining the source's samples. The null under "c" is
    // written as an empty object.
    const PropertiesMap expected(R"({"a": {"samples": ["/src/a"]}, "b": {"presets": ["/dst/b"]}, "c": {},
                                     "d": {"samples": ["/dst/d"]}})");
    EXPECT_EQ(readFile(properties), qwcore::toCrLf(expected.toText()));

    // Broken JSON in the source must reach the caller as an exception, not as a false result, and
    // before the destination is touched.
    writeFile(source, "{");
    EXPECT_THROW(qwcore::mergePropertiesFile(registryFile(source), registryFile(properties)),
                 nlohmann::json::parse_error);
    EXPECT_EQ(readFile(properties), qwcore::toCrLf(expected.toText())) << "nothing written after a syntax error";
}

TEST_F(RegistryTest, ChangeWatchSeesEachLaterModification)
{
    EXPECT_FALSE(qwcore::hasPropertiesFileChanged()) << "no file";
    writeFile(properties, "{}");
    const auto file = qwcore::getPropertiesFile();
    const auto now = juce::Time::getCurrentTime();
    // Times set apart by whole seconds: the file system's own resolution does not matter then.
    file.setLastModificationTime(now + juce::RelativeTime::seconds(1000));
    // The first call reports the change and remembers the new time, so an identical second call
    // must answer false.
    EXPECT_TRUE(qwcore::hasPropertiesFileChanged());
    EXPECT_FALSE(qwcore::hasPropertiesFileChanged());
    // 500 seconds lies before the remembered 1000, so it does not count; 2000 further down lies
    // after it and does.
    file.setLastModificationTime(now + juce::RelativeTime::seconds(500));
    EXPECT_FALSE(qwcore::hasPropertiesFileChanged()) << "an earlier time is not a change";
    file.setLastModificationTime(now + juce::RelativeTime::seconds(2000));
    EXPECT_TRUE(qwcore::hasPropertiesFileChanged());
}

namespace
{
// Sets access and modification time alike, to the nanosecond. A failed ASSERT here returns from
// this helper only, so the calling test carries on with the failure recorded.
void setPropertiesModified(const fs::path& path, time_t seconds, long nanoseconds)
{
    const timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
} // namespace

TEST_F(RegistryTest, ChangeWatchSeesTwoRewritesWithinOneSecond)
{
    // A fixed second in the past, so that the plain write in the last step gets a later time from
    // the clock.
    const time_t second = 1700000000;
    writeFile(properties, "{\"a\": {}}");
    setPropertiesModified(properties, second, 100000000);
    // The first call takes in the initial state, at 0.1 s into the second; the next shows nothing
    // is pending before the steps begin.
    ASSERT_TRUE(qwcore::hasPropertiesFileChanged());
    ASSERT_FALSE(qwcore::hasPropertiesFileChanged());

    // Each step rewrites the file within the same second as the one before.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool seen;
    };
    // The steps run in order and each is judged against the state left by the ones before, so
    // moving or removing one changes what the later ones test.
    const Step steps[] = {
        { "same size, later in the same second",
          [&] {
              // Still 9 bytes like the text before, so only the move from 0.1 s to 0.6 s gives the
              // rewrite away.
              writeFile(properties, "{\"b\": {}}");
              setPropertiesModified(properties, second, 600000000);
          },
          true },
        { "nothing happened", [] {}, false },
        { "another size, same time",
          [&] {
              // 10 bytes instead of 9 at an unchanged 0.6 s, so here the size alone has to be
              // noticed.
              writeFile(properties, "{\"bb\": {}}");
              setPropertiesModified(properties, second, 600000000);
          },
          true },
        { "replaced by another file of the same size and time",
          [&] {
              const auto replacement = settings / "Veltrane.properties.new";
              writeFile(replacement, "{\"cc\": {}}");
              // Size (10 bytes) and time now equal those of the current file, and the rename keeps
              // both. What differs is the identity of the file, since the two exist side by side
              // until then.
              setPropertiesModified(replacement, second, 600000000);
              fs::rename(replacement, properties);
          },
          true },
        { "an earlier time only", [&] { setPropertiesModified(properties, second, 300000000); }, false },
        { "rewritten at once, without setting a time", [&] { writeFile(properties, "{\"d\": {}, \"e\": {}}"); }, true },
    };
    for (const auto& step : steps)
    {
        step.change();
        EXPECT_EQ(qwcore::hasPropertiesFileChanged(), step.seen) << step.what;
    }
}

namespace
{
// Builds a library that passes every condition for being checked; the skip cases further down
// spoil one of these fields at a time. The key "lib" must match the one the tests write into the
// properties file.
qwcore::OwnedLibrary checkedLibrary(const juce::StringArray& contentKeys)
{
    qwcore::OwnedLibrary library;
    library.sampler = 20;
    library.is_installed = true;
    library.download_library_map_id = 7;
    library.orvane_settings_key = "lib";
    library.contentKeys = contentKeys;
    return library;
}

// Returns a copy of the list, so a later update of the library does not alter what a test is
// holding.
qwcore::FolderWarningList warningsOf(const qwcore::OwnedLibrary& library, const juce::String& key)
{
    return (*library.folderWarnings)[key];
}
} // namespace

TEST_F(RegistryTest, FolderWarnings)
{
    const auto content = tmp / "content";
    const auto media = tmp / "media";
    writeFile(content / "Samples" / "deep" / "a.VELTRANE", "x");  // letter case ignored, found below
    writeFile(content / "Hidden" / ".inner" / "b.veltrane", "x"); // only in a hidden folder
    writeFile(content / "Presets" / "p.presets.zconfig", "x");
    writeFile(content / "NotAFolder", "x");
    // This makes "Mounted" exist below the volume root while "Unplugged" does not, which is the
    // difference the media cases rely on.
    writeFile(media / "Mounted" / "other.txt", "x");
    fs::create_directories(content / "Docs");
    writeFile(content / "Docs" / "a.veltrane", "x");

    struct Case
    {
        std::string key;
        fs::path path;
        std::string ending; // empty: no warning
    };
    // A missing folder is excused only when its volume is absent too: "Unplugged" gives no
    // warning, but a missing folder on "Mounted" does. The expected file types depend on the key,
    // so the same Presets folder passes for "presets" and fails for "patches", and a .veltrane
    // file does not satisfy "docs".
    const Case cases[] = {
        { "samples", content / "Samples", "" },
        { "samples", content / "Hidden", " does not contain any expected filetypes" },
        { "samples", content / "Missing", " does not exist" },
        { "samples", media / "Unplugged" / "Lib" / "Samples", "" },
        { "samples", media / "Mounted" / "Lib" / "Samples", " does not exist" },
        { "samples", content / "NotAFolder", " is not a directory" },
        // The literal drive folder of the original platform counts too; no such drive is plugged in here.
        { "samples", fs::path("/Volumes") / tmp.path().filename() / "Lib", "" },
        { "samples", fs::path("/") / tmp.path().filename() / "Lib", " does not exist" },
        { "presets", content / "Presets", "" },
        { "patches", content / "Presets", " does not contain any expected filetypes" },
        { "docs", content / "Docs", " does not contain any expected filetypes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key + " " + c.path.string());
        // The nested braces produce {"lib": {"samples": ["<path>"]}} for a samples case, replacing
        // the file of the previous case.
        writeFile(properties, nlohmann::json{ { "lib", { { c.key, { c.path.string() } } } } }.dump());
        auto library = checkedLibrary({ juce::String(c.key) });
        LogCapture log("%L %v");
        qwcore::updateLibraryWarnings(library);
        const auto list = warningsOf(library, c.key);
        // Even a folder without a warning has its entry, with an empty text. ASSERT is needed
        // because list[0] is read next.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].first, juce::String(c.path.string()));
        const auto expected =
            c.ending.empty() ? std::string() : "Warning: lib/" + c.key + ": \"" + c.path.string() + "\"" + c.ending;
        EXPECT_EQ(list[0].second.toStdString(), expected);
        // The pattern "%L %v" prints the level letter and then the message, so "I " also pins the
        // level to info. A case without a warning must log nothing at all.
        EXPECT_EQ(log.lines(),
                  expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{ "I " + expected });
        EXPECT_EQ(library.hasWarnings(), !expected.empty());
    }
}

TEST_F(RegistryTest, FolderWarningsPerContentKeyAndWhoIsChecked)
{
    const auto samples = tmp / "content" / "Samples";
    writeFile(samples / "a.db", "x");
    writeFile(properties, nlohmann::json{ { "lib", { { "samples", { samples.string() } } } } }.dump());

    auto library = checkedLibrary({ "samples", "patches" });
    EXPECT_FALSE(library.hasWarnings()) << "never computed";
    // "legacy" is not among the content keys, so the update below must leave this entry alone.
    library.folderWarnings->set("legacy", { { "/old", "" } });
    LogCapture log("%L %v");
    qwcore::updateLibraryWarnings(library);
    EXPECT_EQ(warningsOf(library, "samples").size(), 1u);
    // No folder is registered for "patches", so its list stays empty. hasWarnings has to treat
    // that as a warning even though there is no entry to carry a text.
    EXPECT_TRUE(warningsOf(library, "patches").empty());
    EXPECT_EQ(warningsOf(library, "legacy").size(), 1u) << "keys that are not content keys keep their lists";
    EXPECT_TRUE(log.hasLine("W Warning: lib/patches: No paths found")) << log.text();
    EXPECT_TRUE(library.hasWarnings()) << "a content key without a folder";

    struct Skip
    {
        const char* why;
        std::function<void(qwcore::OwnedLibrary&)> change;
    };
    const Skip skips[] = {
        { "sampler 10", [](qwcore::OwnedLibrary& l) { l.sampler = 10; } },
        { "not installed", [](qwcore::OwnedLibrary& l) { l.is_installed = false; } },
        { "no content keys", [](qwcore::OwnedLibrary& l) { l.contentKeys.clear(); } },
        { "no map id", [](qwcore::OwnedLibrary& l) { l.download_library_map_id = 0; } },
    };
    for (const auto& skip : skips)
    {
        SCOPED_TRACE(skip.why);
        auto other = checkedLibrary({ "samples", "patches" });
        skip.change(other);
        qwcore::updateLibraryWarnings(other);
        // The properties file still registers a samples folder, so a library that was checked
        // would have at least that entry; size 0 shows the update left early.
        EXPECT_EQ(other.folderWarnings->size(), 0);
    }
}
